// The image window, printing at a place and size, and the open dialog with
// its image preview.

// Local
#include "controls/imageview/BitmapWindow.h"
#include "controls/imageview/ImageOpenDialog.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>

// System
#include <gtest/gtest.h>

using namespace zel::test;

namespace {

// Renders the widget without needing it on screen. The fixed format drops alpha, so pixels can be
// compared directly with plain colours.
QImage grab(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(BitmapWindow, FitsOrShowsAtNaturalSizeCentredOnThePatternColour)
{
    CBitmapWindow window;
    window.resize(200, 100);
    window.SetPatternBackColor(Qt::blue);
    struct Case
    {
        // The size of the decoded image, then that of the file it stands for. Left as {}, the
        // second makes the image's own size count as the natural one.
        QSize image, natural;
        int mode;
        QRect expected;
    } cases[] = {
        {{40, 20}, {}, CBitmapWindow::ZoomNatural, {80, 40, 40, 20}},
        {{400, 400}, {}, CBitmapWindow::ZoomFit, {50, 0, 100, 100}},
        {{800, 200}, {}, CBitmapWindow::ZoomFit, {0, 25, 200, 50}},
        // A reduced decode stands for the file's own size.
        {{100, 50}, {400, 200}, CBitmapWindow::ZoomFit, {0, 0, 200, 100}},
    };
    // Fitting keeps the proportions and centres the rest: 800 x 200 in 200 x 100 is scaled by a
    // quarter to 200 x 50, which leaves 25 above and below. The last image is only 100 x 50 and
    // would fit as it is, but its natural 400 x 200 would not, so it is fitted and fills the
    // window.
    for (const Case& c : cases) {
        window.setImage(solidImage(c.image.width(), c.image.height(), Qt::red), c.natural);
        // The choice of mode is checked on its own first; the window is then told the mode
        // explicitly.
        EXPECT_EQ(CBitmapWindow::zoomModeFor(window.naturalSize(), window.size()), c.mode) << c.image.width();
        window.SetZoomMode(c.mode);
        EXPECT_EQ(window.imageRect(), c.expected) << c.image.width();
    }
    window.setImage(solidImage(40, 20, Qt::red));
    window.SetZoomMode(CBitmapWindow::ZoomNatural);
    const QImage shot = grab(window);
    EXPECT_EQ(QColor(shot.pixel(100, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::blue));
    // The image starts at x = (200 - 40) / 2 = 80, so 79 is the last background pixel before it.
    EXPECT_EQ(QColor(shot.pixel(79, 50)), QColor(Qt::blue));

    EXPECT_EQ(window.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(window.acceptDrops());
}

TEST(BitmapWindow, PressHookSeesPressesFirst)
{
    CBitmapWindow window;
    window.resize(50, 50);
    int seen = 0;
    window.setPressHook([&](QMouseEvent& e) {
        ++seen;
        return e.button() == Qt::LeftButton;
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the count can be read straight away.
    QApplication::sendEvent(&window, &press);
    EXPECT_EQ(seen, 1);
}

TEST(ImagePrinting, PixelsLandInThePlaceGiven)
{
    QImage page(300, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The painter lives in its own block, so that it has finished with the page before pixels
        // are read.
        QPainter painter(&page);
        PaintImageAt(painter, halvesImage(20, 10, Qt::red, Qt::green), QRect(100, 50, 80, 40));
    }
    // The 20 x 10 image is enlarged four times to cover x 100 to 179 and y 50 to 89. Two samples
    // lie inside, one in each colour, and three just past the left, right and bottom edges.
    EXPECT_EQ(QColor(page.pixel(110, 60)), QColor(Qt::red));
    EXPECT_EQ(QColor(page.pixel(170, 85)), QColor(Qt::green));
    EXPECT_EQ(QColor(page.pixel(99, 60)), QColor(Qt::white));
    EXPECT_EQ(QColor(page.pixel(181, 60)), QColor(Qt::white));
    EXPECT_EQ(QColor(page.pixel(110, 91)), QColor(Qt::white));

    // On a PDF printer the image goes out whole, at its own pixel size.
    TempFolder folder;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.file("out.pdf"));
    // The place is 20 times the image each way, 740 x 460 for 37 x 23. An image resized before
    // printing would thus not carry the widths and heights searched for below.
    ASSERT_TRUE(PrintImageAt(printer, halvesImage(37, 23, Qt::red, Qt::green), QRect(300, 400, 740, 460)));
    QFile pdf(folder.file("out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("/Width 37")) << "the image object";
    EXPECT_TRUE(bytes.contains("/Height 23"));
}

TEST(ImageOpenDialog, HookReceivesTheDialogAndThePreviewShowsTheCurrentFile)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file("small.jpg"), jpegBytes(solidImage(40, 30, Qt::red))));
    ASSERT_TRUE(writeFile(folder.file("large.jpg"), jpegBytes(solidImage(800, 400, Qt::green))));

    CImageOpenDialog dialog(folder.file("small.jpg"), QStringLiteral("JPEG files|*.jpg|All files|*.*"));
    QFileDialog* seen = nullptr;
    struct Seen
    {
        QString file;
        int mode;
        QRect rect;
    };
    std::vector<Seen> shown;
    // Runs while DoModal is waiting, the only time the preview exists, so what it shows is copied
    // into shown and checked afterwards. The value returned closes the dialog.
    DialogAnswerer answer([&](QDialog& d) {
        seen = qobject_cast<QFileDialog*>(&d);
        // Leaves early without recording anything, so the checks on seen and on the number of
        // entries fail after DoModal instead of the hook using a null pointer.
        if (!seen || !dialog.previewWindow())
            return int(QDialog::Rejected);
        for (const char* name : {"small.jpg", "large.jpg"}) {
            // Emitting the file dialog's own signal stands for the user moving to a file in the
            // list.
            emit seen->currentChanged(folder.file(QString::fromLatin1(name)));
            shown.push_back({dialog.previewedFile(), dialog.previewWindow()->zoomMode(),
                             dialog.previewWindow()->imageRect()});
        }
        emit seen->currentChanged(folder.path());
        shown.push_back({dialog.previewedFile(), 0, QRect()});
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(dialog.DoModal(), zel::ui::IDCANCEL);
    ASSERT_NE(seen, nullptr);
    // Fatal, because the entries are read by index from here on.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].file, folder.file("small.jpg"));
    EXPECT_EQ(shown[0].mode, CBitmapWindow::ZoomNatural);
    // The preview area is 160 x 160: the small picture is centred at (160 - 40) / 2 = 60 and (160
    // - 30) / 2 = 65. The large one, 800 x 400, is scaled by a fifth to 160 x 80 and starts at y =
    // 40.
    EXPECT_EQ(shown[0].rect, QRect(60, 65, 40, 30));
    EXPECT_EQ(shown[1].file, folder.file("large.jpg"));
    EXPECT_EQ(shown[1].mode, CBitmapWindow::ZoomFit);
    EXPECT_EQ(shown[1].rect, QRect(0, 40, 160, 80));
    EXPECT_TRUE(shown[2].file.isEmpty()) << "a folder shows nothing";
    EXPECT_EQ(dialog.previewWindow(), nullptr) << "gone with the dialog";
}
