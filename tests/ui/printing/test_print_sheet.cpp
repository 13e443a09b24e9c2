// The print wizard and the application printer, on PDF targets.

#include "controls/picker/SwatchButton.h"
#include "controls/picker/SwatchPopup.h"
#include "core/ui/SkinHost.h"
#include "core/util/Printing.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DesktopPalettes.h"
#include "ui/printing/PrintSheet.h"
#include "ui/view/PopupMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

using namespace zel::print;

namespace {

// A6 is 105 mm wide, so margins of 5 mm leave 95 mm. At 100 dpi that is about 374 pixels, the
// width from which the column checks below follow.
std::unique_ptr<QPrinter> pdfTarget(const QString& file, int dpi = 100)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(dpi);
    printer->setPageSize(QPageSize(QPageSize::A6));
    printer->setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    printer->setOutputFileName(file);
    return printer;
}

class PrintSheetTest : public ::testing::Test
{
protected:
    zel::test::TempFolder folder;
    // Records the message boxes a test raises, so that a test can check their texts as well as
    // their absence.
    zel::test::MessageBoxRecorder boxes;

    void SetUp() override { installPrinter(pdfTarget(folder.file("out.pdf")), "PDF Target"); }
    void TearDown() override
    {
        // The printer and both runners are set for the whole program, and the runners capture a
        // test's locals or its fixture. None of them may stay installed for the next test.
        setPrintSetupRunner(nullptr);
        zel::view::setMenuRunner(nullptr);
        installPrinter(nullptr);
    }

    // QLineEdit emits textEdited for a user's typing but not for setText, so the signal is sent by
    // hand to reach the page's edit handling.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->textEdited(text);
    }

    QString image(const QString& name, QColor colour)
    {
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = folder.file(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
};

TEST_F(PrintSheetTest, FirstPageShowsTheTargetAndConvertsOnAUnitChange)
{
    EXPECT_EQ(GetDefaultPrinterName(), "PDF Target");
    PrintSettings settings;
    CPrintSheet sheet(settings, 1);
    CPrintPage1* page = sheet.page1();
    EXPECT_EQ(page->m_name->text(), "PDF Target");
    EXPECT_EQ(page->m_width->text(), "120.0");
    // The combo box lists the units in the order of the CLengthValue constants, so a constant
    // serves as its index. The 120 pixels become 120 / 100 dpi = 1.2 inches.
    page->m_units->setCurrentIndex(CLengthValue::Inch);
    EXPECT_EQ(page->m_width->text(), "1.2");
    EXPECT_EQ(page->m_spacing->text(), "0.0");
    // An edit holds its value in the page's unit.
    type(page->m_height, "0.5");
    EXPECT_EQ(sheet.settings().TNHeight.m_unit, CLengthValue::Inch);
    EXPECT_DOUBLE_EQ(sheet.settings().TNHeight.m_value, 0.5);
    EXPECT_EQ(sheet.settings().Units, CLengthValue::Inch);
}

TEST_F(PrintSheetTest, FirstPageChecks)
{
    PrintSettings settings;
    CPrintSheet sheet(settings, 1);
    CPrintPage1* page = sheet.page1();
    EXPECT_TRUE(page->validatePage());

    // A width of zero is refused without a message, while one too wide for the page is refused
    // with one.
    type(page->m_width, "0");
    EXPECT_FALSE(page->validatePage());
    EXPECT_TRUE(boxes.calls().isEmpty());
    type(page->m_width, "5000");
    EXPECT_FALSE(page->validatePage());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts().last(), "With this thumbnail width you can't place thumbnail on page");

    // The columns that fit come from the target's printable width.
    type(page->m_width, "120");
    page->m_columns->setValue(10);
    // Whole columns only: about 374 / 120 gives 3. The check after it makes sure that the 10
    // columns asked for are really too many.
    const int fit = applicationPrinter().width() / 120;
    ASSERT_LT(fit, 10);
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(boxes.texts().last(),
              QString("Selected thumbnail size allows to print only %1 columns per page.").arg(fit));
    // Exactly the number that fits must pass, so the refusal that follows is due to the negative
    // spacing alone. That one shows no message, and the count of texts stays at 2.
    page->m_columns->setValue(fit);
    type(page->m_spacing, "-1");
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(boxes.texts().size(), 2);
    type(page->m_spacing, "2");
    EXPECT_TRUE(page->validatePage());

    // The target itself could print, but an empty name stands for having no printer.
    installPrinter(pdfTarget(folder.file("none.pdf")), QString());
    CPrintSheet noPrinter(settings, 1);
    EXPECT_FALSE(noPrinter.page1()->validatePage());
    EXPECT_EQ(boxes.texts().last(), "Please specify printer");
}

TEST_F(PrintSheetTest, PrintSetupToAnotherTargetChangesTheName)
{
    // Takes the place of the set-up dialog: it installs another target and returns true, as if the
    // user had accepted.
    setPrintSetupRunner([this](QWidget*) {
        installPrinter(pdfTarget(folder.file("second.pdf"), 200), "Second Target");
        return true;
    });
    CPrintSheet sheet(PrintSettings(), 1);
    sheet.page1()->m_setup->click();
    EXPECT_EQ(sheet.page1()->m_name->text(), "Second Target");
    EXPECT_EQ(sheet.buttonText(QWizard::CancelButton), "Close");
    // 200 / 25.4 is about 7.87 pixels per millimetre. The first target's 100 dpi would give 3.94,
    // far outside the tolerance, so this shows that lengths now follow the new target.
    EXPECT_NEAR(CLengthValue::printerPixelsPerMillimetre(), 200 / 25.4, 0.2);
}

TEST_F(PrintSheetTest, InsertMenusAppendTheCodes)
{
    QStringList offered;
    // The number of the entry the menu returns: 1 inserts &N, 2 inserts &P and 0 means that
    // nothing was chosen. The runner captures it by reference, so it can be changed between
    // clicks.
    int answer = 1;
    zel::view::setMenuRunner([&](int, const zel::view::MenuEntries& entries, QPoint) {
        for (const auto& e : entries)
            offered << e.text;
        return answer;
    });
    PrintSettings settings;
    settings.Header = "Index ";
    // The second argument selects the wording of the menu: 1 offers the folder's name, 2 the
    // gallery's.
    CPrintSheet folderSheet(settings, 1);
    folderSheet.page2()->m_insertHeader->click();
    answer = 2;
    folderSheet.page2()->m_insertFooter->click();
    EXPECT_EQ(folderSheet.settings().Header, "Index &N");
    EXPECT_EQ(folderSheet.settings().Footer, "&P");
    // Each menu that opens adds its entries to the list, so the first two belong to the header's
    // menu.
    EXPECT_EQ(offered.mid(0, 2), QStringList({"Folder &Name", "Page Number"}));

    offered.clear();
    answer = 0;
    CPrintSheet gallerySheet(settings, 2);
    gallerySheet.page2()->m_insertHeader->click();
    EXPECT_EQ(offered.first(), "Gallery &Name");
    // The first sheet's insertion didn't reach the settings passed to it: a sheet edits its own
    // copy, which settings() returns.
    EXPECT_EQ(gallerySheet.settings().Header, "Index ");
}

TEST_F(PrintSheetTest, PrintsToThePdfTargetAndACancelLeavesNoFile)
{
    PrintSettings settings;
    settings.TNColumns = 2;
    IndexSource source{"Folder", {image("a.png", Qt::red), image("b.png", Qt::blue)}, {}, 0};
    PrinterJob job(applicationPrinter());
    EXPECT_EQ(PrintIndex(settings, source, job, nullptr), PrintResult::Printed);
    QFile pdf(folder.file("out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    pdf.close();
    EXPECT_EQ(applicationPrinter().docName(), "ZEL Printing");

    // Cancels after the first of the two files, when the job has already begun drawing.
    struct CancelAtOnce : IPrintProgress
    {
        int steps = 0;
        void start(int) override {}
        void showFile(const QString&) override {}
        void step() override { ++steps; }
        bool cancelled() const override { return steps >= 1; }
        void finish() override {}
    } progress;
    // The job is built on the printer installed at that moment, so the new target has to be in
    // place before the second job is made.
    installPrinter(pdfTarget(folder.file("cancelled.pdf")), "PDF Target");
    PrinterJob cancelled(applicationPrinter());
    EXPECT_EQ(PrintIndex(settings, source, cancelled, &progress), PrintResult::Cancelled);
    EXPECT_FALSE(QFile::exists(folder.file("cancelled.pdf")));
}

// Print to File's save dialog starts in the documents folder (the home
// folder while there is none) with the sheet's own name, wherever the program
// was started from.
TEST_F(PrintSheetTest, PrintToFileAsksInTheDocumentsFolderWithAnAbsoluteName)
{
    const QString documents = QDir::homePath() + "/Documents";
    struct Case
    {
        const char* what;
        bool documentsExists;
        QString name; // a gallery's name or a folder's path
        QString folder;
        QString file;
    };
    const Case cases[] = {
        {"gallery", true, "Kill Test", documents, "Kill Test.pdf"},
        {"folder", true, folder.file("Studio"), documents, "Studio.pdf"},
        {"no documents folder", false, "Kill Test", QDir::homePath(), "Kill Test.pdf"},
    };
    const QString workingFolder = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // mkpath accepts a folder that exists and removeRecursively one that doesn't, so each case
        // sets up its own state and their order doesn't matter.
        if (c.documentsExists)
            ASSERT_TRUE(QDir().mkpath(documents));
        else
            ASSERT_TRUE(QDir(documents).removeRecursively());
        // From the root folder, a name given without its path would resolve to a file directly
        // under /, and the comparisons below would show it.
        ASSERT_TRUE(QDir::setCurrent("/"));
        QString shownFolder, shownName, chosen;
        const zel::test::DialogAnswerer answers([&](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            shownFolder = files.directory().absolutePath();
            // fileNameEdit is the object name of the name field in Qt's own file dialog. A native
            // dialog has no such child, and the shown name would stay empty.
            if (auto* name = files.findChild<QLineEdit*>("fileNameEdit"))
                shownName = name->text();
            // selectedFiles returns absolute paths, so this holds the complete name that accepting
            // the dialog would have used.
            chosen = files.selectedFiles().value(0);
            return int(zel::ui::IDCANCEL);
        });
        IndexSource source{c.name, {}, {}, 0};
        // The source lists no files, yet the result is Cancelled and not Empty: the dialog comes
        // before the list is looked at.
        EXPECT_EQ(printSheets(PrintSettings(), source, true, nullptr, nullptr), PrintResult::Cancelled);
        ASSERT_TRUE(QDir::setCurrent(workingFolder));
        EXPECT_EQ(shownFolder, c.folder);
        EXPECT_EQ(shownName, c.file);
        EXPECT_EQ(chosen, c.folder + "/" + c.file);
    }
}

// With no printer, Print to File writes the sheets into the PDF file named
// in the save dialog, the header in the bold italic face and the colour the
// font button and swatch chose.
TEST_F(PrintSheetTest, PrintToFileWithoutAPrinterWritesThePdfInTheChosenHeaderFont)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdffonts = QStandardPaths::findExecutable("pdffonts");
    // Both tools are required, and the test fails without them: pdffonts lists the faces in the
    // file and pdftoppm renders its page.
    ASSERT_FALSE(pdftoppm.isEmpty() || pdffonts.isEmpty()) << "poppler-utils";
    installPrinter(pdfTarget(folder.file("unused.pdf")), QString());
    const QString target = folder.file("index.pdf");
    const zel::test::DialogAnswerer answers([&](QDialog& dialog) {
        // One answerer serves both dialogs and tells them apart by type. Any other dialog is
        // cancelled.
        if (auto* fonts = qobject_cast<QFontDialog*>(&dialog))
            fonts->setCurrentFont(QFont("DejaVu Sans", 20, QFont::Bold, true));
        else if (auto* files = qobject_cast<QFileDialog*>(&dialog))
            files->selectFile(target);
        else
            return int(zel::ui::IDCANCEL);
        return int(zel::ui::IDOK);
    });

    PrintSettings stored;
    stored.Header = "INDEX &N";
    CPrintSheet sheet(stored, 1);
    sheet.page1()->m_toFile->setChecked(true);
    // Ticking Print to File lifts the demand for a printer, which FirstPageChecks sees refused
    // with a message.
    EXPECT_TRUE(sheet.page1()->validatePage());
    EXPECT_TRUE(boxes.calls().isEmpty());
    sheet.page2()->m_headerFont->click();
    // The colour has red in its lowest byte, as a Windows COLORREF does.
    sheet.page2()->m_headerColour->SetColor(0x0000FF); // red
    const PrintSettings settings = sheet.settings();
    EXPECT_EQ(settings.HeaderFont.lfWeight, 700);
    EXPECT_TRUE(settings.HeaderFont.lfItalic);
    // The height is kept in tenths of a point, so the 20 points chosen become 200. The weight of
    // 700 is bold.
    EXPECT_EQ(settings.HeaderFont.lfHeight, 200);
    ASSERT_TRUE(sheet.printToFile());

    IndexSource source{"Folder", {image("a.png", Qt::green)}, {}, 0};
    ASSERT_EQ(printSheets(settings, source, true, nullptr, nullptr), PrintResult::Printed);
    ASSERT_TRUE(QFile::exists(target));
    // The installed target must stay untouched, since the sheets go to the file named in the
    // dialog.
    EXPECT_FALSE(QFile::exists(folder.file("unused.pdf")));

    QProcess fonts;
    fonts.start(pdffonts, {target});
    ASSERT_TRUE(fonts.waitForFinished(30000));
    const QString faces = QString::fromUtf8(fonts.readAllStandardOutput());
    // Font families name their slanted bold face differently: DejaVu Sans says Oblique, others
    // Italic.
    EXPECT_TRUE(faces.contains("BoldOblique") || faces.contains("BoldItalic")) << faces.toStdString();

    // The header band: every row above the first thumbnail row.
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "100", "-png", "-singlefile", target, folder.file("page")}), 0);
    // With -singlefile, pdftoppm adds .png to the name it's given but no page number.
    const QImage page(folder.file("page.png"));
    ASSERT_FALSE(page.isNull());
    int red = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        bool thumbnail = false;
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The image is pure green, so one such pixel marks the row as part of the thumbnail.
            // The loop ends after that row, before the captions, whose text would spoil the count
            // of dark pixels.
            thumbnail = thumbnail || (c.green() > 150 && c.red() < 100);
            red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            dark += c.red() < 80 && c.green() < 80 && c.blue() < 80;
        }
        if (thumbnail)
            break;
    }
    EXPECT_GT(red, 20);
    // Text left in black would show up here. Smoothed edges of red on white are too light to count
    // as dark.
    EXPECT_EQ(dark, 0);
}

} // namespace

// Under the shipped skin the unticked "Print to File" box stands out from the
// page (3:1) on a light and on a dark desktop.
TEST_F(PrintSheetTest, PrintToFileBoxShowsOnALightAndADarkDesktop)
{
    CSkinDlg host;
    ASSERT_TRUE(zel::ui::initSkinHost(host, qEnvironmentVariable("ZEL_SOURCE_DIR") + "/zunt"));
    const QPalette desktop = QApplication::palette();
    // The style sheet and palette belong to the whole application and would change the look of
    // later tests. The guard puts them back even when a failed ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(desktop);
    });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        // Built after the palette is set, so that the sheet starts out with the colours of this
        // round.
        CPrintSheet sheet(PrintSettings(), 1);
        sheet.show();
        auto* box = sheet.page1()->findChild<QCheckBox*>(QStringLiteral("2589"));
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->isChecked());
        const QImage shot = sheet.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        const QPoint at = box->mapTo(&sheet, QPoint(0, 0));
        // The style gives the indicator's place relative to the check box, while the picture
        // covers the whole sheet, so it is moved by the box's position. The sheet has to be shown
        // first for that position to be settled.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(at);
        // An empty rectangle would leave no pixels to compare.
        ASSERT_FALSE(indicator.isEmpty());
        // The page beside the box, past its text.
        const QColor page = shot.pixelColor(at + QPoint(box->width() - 2, box->height() / 2));
        EXPECT_GE(zel::test::mostContrast(shot, indicator, page), 3.0) << page.name().toStdString();
    }
}
