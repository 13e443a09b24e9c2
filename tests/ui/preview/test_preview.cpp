// The preview bar's content, the image buttons and the thumbnail fit.

// Local
#include "app/ZELApp.h"
#include "controls/imageview/BitmapWindow.h"
#include "controls/layout/SizeDockBar.h"
#include "store/thumbs/ImageSettings.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "ui/frame/MainFrame.h"
#include "ui/preview/LeadButtons.h"
#include "ui/preview/PreviewForm.h"
#include "ui/preview/PreviewImage.h"

// Qt
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

// System
#include <gtest/gtest.h>

using namespace zel::test;
using zel::preview::fitPicture;
using zel::preview::MulDiv;

namespace {

// Gives each test its own temporary folder and points the thumbnail database into it. The path is
// a setting outside the fixture, so TearDown puts it back before the folder goes away. The
// watermark pictures are written to the same folder, where the form has to find them.
class Preview : public ::testing::Test
{
protected:
    void SetUp() override { zel::thumbs::setDatabasePath(folder.file("ZEL.MDB")); }
    void TearDown() override { zel::thumbs::setDatabasePath(QString()); }
    QString jpeg(const QString& name, const QImage& image)
    {
        const QString path = folder.file(name);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a string.
        EXPECT_TRUE(writeFile(path, jpegBytes(image)));
        return path;
    }
    // The mark darkens the left half of whatever lies over it.
    void writeWatermark(int kind)
    {
        // PNG data under a .jpg name: the halves stay exactly black and white, without JPEG blur
        // at the seam, and the reader must go by content instead of extension.
        ASSERT_TRUE(halvesImage(64, 64, Qt::black, Qt::white)
                        .save(folder.file(QStringLiteral("zel_proof%1.jpg").arg(kind)), "PNG"));
    }
    TempFolder folder;
};

// Takes the position as fractions from 0 to 1, so a test need not know the decoded size. Scaling
// by size - 1 keeps 1.0 on the last pixel; 0.25 of a 100 pixel width is column 24.
int grey(const QImage& image, double fx, double fy)
{
    return qGray(image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1))));
}

} // namespace

TEST_F(Preview, SmallImageAtNaturalSizeLargeOneFittedModeKeptOnResize)
{
    CPreviewForm form;
    form.setBackground([] { return QColor(Qt::blue); });
    form.setProofFlag([] { return false; });
    form.resize(200, 150);
    form.show();

    form.SetImage(jpeg("small.jpg", solidImage(40, 30, Qt::red)), -1);
    CBitmapWindow* window = form.imageWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->zoomMode(), CBitmapWindow::ZoomNatural);
    // Centred in the 200x150 form: (200 - 40) / 2 = 80 and (150 - 30) / 2 = 60.
    EXPECT_EQ(window->imageRect(), QRect(80, 60, 40, 30));
    EXPECT_EQ(window->patternBackColor(), QColor(Qt::blue));

    // Larger than the screen: decoded reduced, shown fitted at the file's proportions.
    form.SetImage(jpeg("large.jpg", solidImage(2400, 1200, Qt::green)), -1);
    EXPECT_EQ(window->zoomMode(), CBitmapWindow::ZoomFit);
    // The natural size is that of the file, even though the decoded image may be smaller. Zoom and
    // proportions have to be worked out from this one.
    EXPECT_EQ(window->naturalSize(), QSize(2400, 1200));
    EXPECT_GE(window->image().width(), 800);
    // The width limits the fit: 2400 to 200 is a twelfth, giving a height of 100, and (150 - 100)
    // / 2 = 25 is left above.
    EXPECT_EQ(window->imageRect(), QRect(0, 25, 200, 100));

    // The form is now larger than the 2400x1200 picture, so a fresh choice would be natural size.
    // Resizing alone must not make that choice; SetProof does, as it shows the picture again.
    form.resize(3000, 2000);
    EXPECT_EQ(window->geometry(), form.rect()) << "the window covers the bar";
    EXPECT_EQ(window->zoomMode(), CBitmapWindow::ZoomFit) << "kept on resize";
    form.SetProof(-1);
    EXPECT_EQ(window->zoomMode(), CBitmapWindow::ZoomNatural) << "chosen again when shown again";
}

// Hiding leaves the path in place, so ShowImage can bring the picture back without being given a
// file. After Clear there is no path, yet SetProof still stores the kind for later.
TEST_F(Preview, ClearForgetsTheFileHideKeepsIt)
{
    CPreviewForm form;
    form.setProofFlag([] { return false; });
    form.resize(100, 100);
    form.show();
    const QString path = jpeg("a.jpg", solidImage(20, 20, Qt::red));
    form.SetImage(path, 2);
    form.HideImage();
    EXPECT_FALSE(form.imageWindow()->isVisible());
    EXPECT_EQ(form.file(), path);
    form.ShowImage();
    EXPECT_TRUE(form.imageWindow()->isVisible());

    form.Clear();
    EXPECT_TRUE(form.file().isEmpty());
    EXPECT_FALSE(form.imageWindow()->hasImage());
    form.SetProof(1);
    EXPECT_FALSE(form.imageWindow()->isVisible()) << "nothing to show after a clear";
    EXPECT_EQ(form.proofKind(), 1);

    // An unreadable file shows nothing rather than the previous image.
    form.SetImage(path, -1);
    // The good picture must be visible first, or the checks after the unreadable file would pass
    // without proving that the old image was dropped.
    ASSERT_TRUE(form.imageWindow()->isVisible());
    ASSERT_TRUE(writeFile(folder.file("bad.jpg"), "not an image"));
    form.ShowFile(folder.file("bad.jpg"));
    EXPECT_FALSE(form.imageWindow()->isVisible());
    EXPECT_FALSE(form.imageWindow()->hasImage());
}

TEST_F(Preview, ProofToggleChangesTheWatermarkRegion)
{
    writeWatermark(2);
    bool withProof = false;
    CPreviewForm form;
    // The flag is captured by reference, so the test can flip it later. SetProof then has the
    // picture made again with the new value.
    form.setProofFlag([&] { return withProof; });
    form.resize(200, 200);
    form.show();
    form.SetImage(jpeg("white.jpg", solidImage(100, 100, Qt::white)), 2);
    EXPECT_FALSE(form.isMarked());
    EXPECT_GT(grey(form.imageWindow()->image(), 0.25, 0.5), 240);

    withProof = true;
    // Only the picture for kind 2 exists in the folder, so a mark appearing here shows that -1
    // leaves the kind given to SetImage in force.
    form.SetProof(-1);
    EXPECT_TRUE(form.isMarked());
    // The samples at a quarter and three quarters lie well away from the seam, and the limits
    // leave room for JPEG rounding.
    EXPECT_LT(grey(form.imageWindow()->image(), 0.25, 0.5), 30) << "the mark's dark half";
    EXPECT_GT(grey(form.imageWindow()->image(), 0.75, 0.5), 240) << "its white half leaves the image";

    // A kind without a picture here shows the image unmarked.
    form.SetProof(3);
    EXPECT_FALSE(form.isMarked());
    EXPECT_GT(grey(form.imageWindow()->image(), 0.25, 0.5), 240);
}

TEST_F(Preview, PreviewWithProofCommandShowsThePictureAgain)
{
    writeWatermark(1);
    CZELApp app;
    auto owned = std::make_unique<CMainFrame>();
    // The raw pointer is taken before the move, which leaves the unique_ptr empty while the
    // application owns the frame.
    CMainFrame* frame = owned.get();
    app.SetMainFrame(std::move(owned));
    auto* form = new CPreviewForm(frame->previewBar()); // owned by the bar
    frame->setPreviewWidget(form);
    frame->resize(800, 600);
    frame->show();
    // No proof flag callback is set in this test, so the flag has to reach the form through the
    // program's own wiring.
    form->SetImage(jpeg("white.jpg", solidImage(100, 100, Qt::white)), 1);
    ASSERT_FALSE(form->isMarked());

    ASSERT_TRUE(frame->OnCommand(zel::frame::ID_PREVIEW_PROOF));
    EXPECT_TRUE(app.m_bPreviewWithProof);
    EXPECT_TRUE(form->isMarked());
    frame->OnCommand(zel::frame::ID_PREVIEW_PROOF);
    EXPECT_FALSE(form->isMarked());
}

TEST(LeadButton, MarkedIsRedAndAPressOnTheImageClicksOnce)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file("p.jpg"), jpegBytes(solidImage(40, 30, Qt::green))));
    CLeadButton button;
    button.resize(64, 48);
    button.SetImage(folder.file("p.jpg"));
    button.show();
    ASSERT_NE(button.imageWindow(), nullptr);
    // A border of 2 pixels on each side leaves 60x44 of the 64x48 button. The 40x30 picture fits
    // in that, hence the natural size.
    EXPECT_EQ(button.imageWindow()->geometry(), QRect(2, 2, 60, 44));
    EXPECT_EQ(button.imageWindow()->zoomMode(), CBitmapWindow::ZoomNatural);

    // Pixel (0, 0) lies in the border, outside the image window, so it shows the frame colour.
    // Every call grabs again and so sees the latest state.
    const auto edge = [&] { return QColor(button.grab().toImage().pixel(0, 0)); };
    EXPECT_NE(edge(), QColor(Qt::red));
    button.setMarked(true);
    EXPECT_EQ(edge(), QColor(Qt::red));
    button.setMarked(false);
    EXPECT_EQ(edge(), button.background());

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // The click goes to the child window covering the button, which has to pass it on, and exactly
    // once.
    QTest::mouseClick(button.imageWindow(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(button.imageWindow(), Qt::RightButton, {}, QPoint(30, 20));
    EXPECT_EQ(clicked.count(), 1) << "only the left button clicks";
}

TEST(ThumbnailFit, RoundsToNearestAndCentres)
{
    struct Case
    {
        QRect item;
        QSize picture;
        QRect expected;
    } cases[] = {
        {{0, 0, 120, 120}, {120, 90}, {0, 15, 120, 90}}, // landscape: full width
        {{0, 0, 120, 120}, {90, 120}, {15, 0, 90, 120}}, // portrait: full height
        {{0, 0, 100, 50}, {100, 50}, {0, 0, 100, 50}},   // same shape
        {{10, 20, 100, 100}, {3, 2}, {10, 36, 100, 67}}, // 66.67 rounds up
        {{0, 0, 100, 100}, {2, 3}, {16, 0, 67, 100}},    {{0, 0, 100, 100}, {0, 10}, {}},
    };
    // Small pictures are enlarged too: 3x2 in the 100x100 item at (10, 20) becomes 100 wide and 67
    // high, with 33 / 2 = 16 above it, so its top is 36. A picture with a zero side gives an empty
    // rectangle instead of a division by zero.
    for (const Case& c : cases)
        EXPECT_EQ(fitPicture(c.item, c.picture), c.expected)
            << c.picture.width() << "x" << c.picture.height();
    EXPECT_EQ(MulDiv(10, 2, 3), 7);
    EXPECT_EQ(MulDiv(10, 1, 4), 3) << "a half goes away from zero";
    EXPECT_EQ(MulDiv(-10, 1, 4), -3);
    // A zero divisor returns -1, which can also be an ordinary result, so callers have to rule out
    // zero beforehand.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(LeadTNButton, ThumbnailOfAPortraitImageIsFittedUpright)
{
    // The image settings are shared by the whole process; resetting them keeps the expected
    // thumbnail size independent of tests run earlier.
    zel::thumbs::setImageSettings({});
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file("portrait.jpg"), jpegBytes(halvesImage(60, 240, Qt::red, Qt::blue))));
    CLeadTNButton button;
    button.resize(100, 100);
    button.SetFile(folder.file("portrait.jpg"));
    EXPECT_FALSE(button.isLoaded()) << "made when first painted";
    // Grabbing paints the button, and that first paint makes the thumbnail.
    const QImage shot = button.grab().toImage();
    ASSERT_TRUE(button.isLoaded());
    EXPECT_EQ(button.thumbnail().size(), QSize(30, 120));
    // Two fits follow each other: 60x240 is halved to the 30x120 thumbnail, which is then scaled
    // by 100/120 to 25x100. The 75 spare pixels put its left edge at 37.
    EXPECT_EQ(button.pictureRect(), QRect(37, 0, 25, 100));
    // The picture covers columns 37 to 61 with its seam near 49, so 42 lies in the red half and 58
    // in the blue. A picture turned on its side would not keep them left and right.
    EXPECT_EQ(QColor(shot.pixel(42, 50)).red() > 200, true);
    EXPECT_EQ(QColor(shot.pixel(58, 50)).blue() > 200, true);
}
