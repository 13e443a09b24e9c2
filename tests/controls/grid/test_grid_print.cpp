// Grid printing: the page arithmetic and a real print to PDF.
#include "controls/grid/PrintLayout.h"
#include "tests/controls/grid/GridTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// Qt
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

using namespace zel::grid;

TEST(GridPrintLayout, PageTable)
{
    struct Case {
        const char* what;
        std::vector<int> sizes;
        int page;
        int pages;
        std::vector<int> firsts; // first index of pages 1, 2, ...
    };
    // For sizes 10, 10, 10 on a page of 25, two rows take 20 and a third would need 30, so page 2
    // starts at index 2. An exact fit of 30 stays on one page, and an empty list still counts as
    // one page.
    const Case cases[] = {
        {"nothing to print", {}, 100, 1, {0}},
        {"all on one page", {10, 10, 10}, 30, 1, {0}},
        {"the row that does not fit starts the next page", {10, 10, 10}, 25, 2, {0, 2}},
        {"three pages", {10, 10, 10, 10, 10}, 20, 3, {0, 2, 4}},
        // A row taller than the page starts a page of its own and is never
        // printed whole; the next row starts another page.
        {"a row taller than a page", {10, 50, 10}, 25, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageCount(c.sizes, c.page), c.pages) << c.what;
        // Pages are numbered from 1 while p counts from 0.
        for (size_t p = 0; p < c.firsts.size(); ++p)
            EXPECT_EQ(firstOfPage(c.sizes, c.page, static_cast<int>(p) + 1), c.firsts[p]) << c.what << " page " << p + 1;
        // The page after the last one answers the number of rows, so the start of the next page
        // can serve as the end of the current one, even for the last page.
        EXPECT_EQ(firstOfPage(c.sizes, c.page, c.pages + 1), static_cast<int>(c.sizes.size())) << c.what;
    }
}

TEST(GridPrintLayout, PagesRunAcrossThePageColumnsFirst)
{
    const int rows[] = {1, 1, 2, 2, 3};
    const int columns[] = {0, 1, 0, 1, 0};
    // Page rows count from 1 but page columns from 0: with two page columns, page 3 is row 2,
    // column 0.
    for (int page = 1; page <= 5; ++page) {
        EXPECT_EQ(pageRow(page, 2), rows[page - 1]) << page;
        EXPECT_EQ(pageColumn(page, 2), columns[page - 1]) << page;
        EXPECT_EQ(pageRow(page, 1), page);
        EXPECT_EQ(pageColumn(page, 1), 0);
    }
}

namespace {

int pdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF"))
        return -1;
    // The pattern counts page objects, and [^s] leaves out the /Pages tree node. Latin-1 maps each
    // byte to one character, so binary content does not upset the search. It relies on page
    // objects being written as plain text.
    return static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

TEST(GridPrint, PrintsEveryPageToPdf)
{
    zel::test::TempFolder folder;
    zel::test::GridOwner owner;
    owner.setWindowTitle("Upload list");
    // One of the 201 rows and one of the 4 columns are headings.
    CTableCtrl grid(201, 4, 1, 1, &owner);
    for (int r = 0; r < 201; ++r)
        for (int c = 0; c < 4; ++c)
            grid.SetItemText(r, c, QStringLiteral("%1.%2").arg(r).arg(c));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.file("grid.pdf"));
    ASSERT_TRUE(grid.Print(printer));
    // More than one page is required, so that the run really crosses a page break.
    EXPECT_GT(grid.GetPrintPageCount(), 1);
    EXPECT_EQ(pdfPages(folder.file("grid.pdf")), grid.GetPrintPageCount());

    // Printed at screen scale the wide columns split over page columns.
    for (int c = 0; c < 4; ++c)
        grid.SetColumnWidth(c, 600);
    grid.SetResolutionScaledPrinting(true);
    printer.setOutputFileName(folder.file("wide.pdf"));
    ASSERT_TRUE(grid.Print(printer));
    // Two page columns double the number of page rows, so the total must be even.
    EXPECT_EQ(grid.GetPrintPageCount() % 2, 0);
    EXPECT_EQ(pdfPages(folder.file("wide.pdf")), grid.GetPrintPageCount());
}

TEST(GridPrint, HeadingsOnlyPrintOnePage)
{
    zel::test::TempFolder folder;
    // The only row is a heading, leaving no data rows; one page is still printed, as in the empty
    // case of the page table.
    CTableCtrl grid(1, 3, 1, 0);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.file("headings.pdf"));
    ASSERT_TRUE(grid.Print(printer));
    EXPECT_EQ(grid.GetPrintPageCount(), 1);
    EXPECT_EQ(pdfPages(folder.file("headings.pdf")), 1);
}
