// The print wizard and the application printer, on PDF targets.

#include "core/util/Printing.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "ui/printing/PrintSheet.h"
#include "ui/view/PopupMenu.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace zel::print;

namespace {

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
    zel::test::MessageBoxRecorder boxes;

    void SetUp() override { installPrinter(pdfTarget(folder.file("out.pdf")), "PDF Target"); }
    void TearDown() override
    {
        setPrintSetupRunner(nullptr);
        zel::view::setMenuRunner(nullptr);
        installPrinter(nullptr);
    }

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
    const int fit = applicationPrinter().width() / 120;
    ASSERT_LT(fit, 10);
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(boxes.texts().last(),
              QString("Selected thumbnail size allows to print only %1 columns per page.").arg(fit));
    page->m_columns->setValue(fit);
    type(page->m_spacing, "-1");
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(boxes.texts().size(), 2);
    type(page->m_spacing, "2");
    EXPECT_TRUE(page->validatePage());

    installPrinter(pdfTarget(folder.file("none.pdf")), QString());
    CPrintSheet noPrinter(settings, 1);
    EXPECT_FALSE(noPrinter.page1()->validatePage());
    EXPECT_EQ(boxes.texts().last(), "Please specify printer");
}

TEST_F(PrintSheetTest, PrintSetupToAnotherTargetChangesTheName)
{
    setPrintSetupRunner([this](QWidget*) {
        installPrinter(pdfTarget(folder.file("second.pdf"), 200), "Second Target");
        return true;
    });
    CPrintSheet sheet(PrintSettings(), 1);
    sheet.page1()->m_setup->click();
    EXPECT_EQ(sheet.page1()->m_name->text(), "Second Target");
    EXPECT_EQ(sheet.buttonText(QWizard::CancelButton), "Close");
    EXPECT_NEAR(CLengthValue::printerPixelsPerMillimetre(), 200 / 25.4, 0.2);
}

TEST_F(PrintSheetTest, InsertMenusAppendTheCodes)
{
    QStringList offered;
    int answer = 1;
    zel::view::setMenuRunner([&](int, const zel::view::MenuEntries& entries, QPoint) {
        for (const auto& e : entries)
            offered << e.text;
        return answer;
    });
    PrintSettings settings;
    settings.Header = "Index ";
    CPrintSheet folderSheet(settings, 1);
    folderSheet.page2()->m_insertHeader->click();
    answer = 2;
    folderSheet.page2()->m_insertFooter->click();
    EXPECT_EQ(folderSheet.settings().Header, "Index &N");
    EXPECT_EQ(folderSheet.settings().Footer, "&P");
    EXPECT_EQ(offered.mid(0, 2), QStringList({"Folder &Name", "Page Number"}));

    offered.clear();
    answer = 0;
    CPrintSheet gallerySheet(settings, 2);
    gallerySheet.page2()->m_insertHeader->click();
    EXPECT_EQ(offered.first(), "Gallery &Name");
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

    struct CancelAtOnce : IPrintProgress
    {
        int steps = 0;
        void start(int) override {}
        void showFile(const QString&) override {}
        void step() override { ++steps; }
        bool cancelled() const override { return steps >= 1; }
        void finish() override {}
    } progress;
    installPrinter(pdfTarget(folder.file("cancelled.pdf")), "PDF Target");
    PrinterJob cancelled(applicationPrinter());
    EXPECT_EQ(PrintIndex(settings, source, cancelled, &progress), PrintResult::Cancelled);
    EXPECT_FALSE(QFile::exists(folder.file("cancelled.pdf")));
}

} // namespace
