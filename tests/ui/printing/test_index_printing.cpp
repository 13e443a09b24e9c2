// Printing the index sheets onto recorded pages.

#include "platform/imaging/Imaging.h"
#include "tests/support/TestEnvironment.h"
#include "ui/printing/IndexPrinter.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <list>

using namespace zel::print;

namespace {

// 3937 dots per metre times 0.0254 metres per inch gives 100 dots per inch, so pixel counts below
// convert easily: 600 x 400 pixels are a page of 6 x 4 inches.
constexpr int DotsPerMetre = 3937; // 100 dpi

// Both the probe that SetUp measures and the pages that ImageJob hands out are made here. The
// rectangles in the fixture's layout match the printed pages only while size and resolution are
// the same for both.
QImage blankPage()
{
    QImage page(600, 400, QImage::Format_RGB32);
    page.setDotsPerMeterX(DotsPerMetre);
    page.setDotsPerMeterY(DotsPerMetre);
    page.fill(Qt::white);
    return page;
}

// A target whose pages are images; it records what the printing asked of it.
class ImageJob : public IPrintJob
{
public:
    QString name = "Test printer";
    // Makes device() hand out a null QImage, on which a QPainter can't begin.
    bool failStart = false;
    int failPageBreak = 0; // the page break that fails (1: the first), 0: none
    // A list, because push_back leaves existing elements where they are: the pointer that device()
    // returned and the image a painter is working on stay valid while pages are added.
    std::list<QImage> pages;
    QString docName;
    int aborts = 0;

    QString printerName() const override { return name; }
    QPaintDevice* device() override
    {
        // The first page comes into being when the device is first asked for, and later calls
        // return that same page. Merely asking therefore leaves one blank page behind, even if
        // nothing is printed.
        if (pages.empty())
            pages.push_back(failStart ? QImage() : blankPage());
        return &pages.front();
    }
    bool newPage(QPainter& painter) override
    {
        // Before the new page is added, the number of pages equals the number of this break. With
        // failPageBreak at 2, the first break sees 1 and passes, the second sees 2 and is refused.
        // Once device() has made a page, 0 matches no break.
        if (int(pages.size()) == failPageBreak)
            return false; // as a printer that refuses the next sheet
        // A painter can be active on one device at a time, so it has to leave the old image before
        // it begins on the new one. Beginning again also resets its font, pen and other state.
        painter.end();
        pages.push_back(blankPage());
        return painter.begin(&pages.back());
    }
    void setDocName(const QString& n) override { docName = n; }
    void abort() override { ++aborts; }
    // Walks the list from its start, so i must be below pages.size().
    const QImage& page(int i) const { return *std::next(pages.begin(), i); }
};

class Progress : public IPrintProgress
{
public:
    // Negative means the run is not cancelled. Otherwise cancelled() turns true once that many
    // files have been stepped, and 0 would cancel before the first.
    int cancelAfter = -1;
    int steps = 0;
    // Stays at -1 until start() is called, which tells a run that never started from one with no
    // files.
    int total = -1;
    QStringList shown;
    bool finished = false;
    void start(int files) override { total = files; }
    void showFile(const QString& name) override { shown << name; }
    void step() override { ++steps; }
    bool cancelled() const override { return cancelAfter >= 0 && steps >= cancelAfter; }
    void finish() override { finished = true; }
};

// Counts the pixels that aren't pure white, so the faint edges of smoothed text count too. The
// rectangle must lie within the page. QRect's bottom() and right() are the last row and column
// inside it, hence the <= in both loops.
int ink(const QImage& page, const QRect& rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                ++n;
    return n;
}

class IndexPrinting : public ::testing::Test
{
protected:
    zel::test::TempFolder folder;
    PrintSettings settings;
    IndexLayout layout;

    void SetUp() override
    {
        settings.TNWidth = CLengthValue(120, CLengthValue::Pixel);
        settings.TNHeight = CLengthValue(80, CLengthValue::Pixel);
        settings.LineSpacing = CLengthValue(4, CLengthValue::Pixel);
        settings.TNColumns = 3;
        settings.Header = "&N page &P";
        settings.Footer = "Footer &P";
        for (LOGFONT* lf : {&settings.HeaderFont, &settings.FooterFont, &settings.TNFont})
            lf->lfFaceName = "DejaVu Sans";
        // The tests take their cell positions from this layout. They also build on six files a
        // page: 7 files need two pages and 13 need three. If the check fails, the test body
        // doesn't run.
        QImage probe = blankPage();
        layout = layoutFor(settings, &probe);
        ASSERT_EQ(layout.filesPerPage, 6) << "the page holds two rows of three";
    }

    // A 200 x 100 image of one colour, in a sub-folder.
    QString image(const QString& name, QColor colour, const QString& sub = "a")
    {
        // mkpath also succeeds for a folder that exists, so several images can share one
        // sub-folder.
        QDir().mkpath(folder.file(sub));
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = folder.file(sub + "/" + name);
        EXPECT_TRUE(img.save(path));
        return path;
    }

    // The cell is counted within its page, from 0. Images are centred in their box, so the middle
    // pixel has the image's colour, or white where nothing was drawn.
    QRgb centreOf(const QImage& page, int cell) const
    {
        const QRect box = layout.imageBox(layout.cell(cell));
        return page.pixel(box.center());
    }
};

TEST_F(IndexPrinting, NoPrinterPrintsNothing)
{
    ImageJob job;
    job.name.clear();
    IndexSource source{"Folder", {image("1.png", Qt::red)}, {}, 0};
    EXPECT_EQ(PrintIndex(settings, source, job, nullptr), PrintResult::NoPrinter);
    EXPECT_EQ(resultMessage(PrintResult::NoPrinter), "Please install your printer.");
    // The missing printer is found before the job is named, and a job that never began isn't
    // aborted either.
    EXPECT_TRUE(job.docName.isEmpty());
    EXPECT_EQ(job.aborts, 0);
}

TEST_F(IndexPrinting, FailedStartAbortsAndReports)
{
    ImageJob job;
    job.failStart = true;
    Progress progress;
    IndexSource source{"Folder", {image("1.png", Qt::red)}, {}, 0};
    EXPECT_EQ(PrintIndex(settings, source, job, &progress), PrintResult::StartFailed);
    EXPECT_EQ(job.docName, "ZEL Printing");
    EXPECT_EQ(job.aborts, 1);
    // The painter fails before the progress is started, although the document name is already set
    // by then.
    EXPECT_EQ(progress.total, -1);
    EXPECT_EQ(resultMessage(PrintResult::StartFailed), "Failure to print Folder Index. Contact Velmora support.");
}

TEST_F(IndexPrinting, EmptyListStartsNoJob)
{
    ImageJob job;
    EXPECT_EQ(PrintIndex(settings, IndexSource{"Folder", {}, {}, 0}, job, nullptr), PrintResult::Empty);
    EXPECT_TRUE(job.docName.isEmpty());
    // Measuring the page may ask for the device, which creates a page. No page or one untouched
    // page are both accepted, but nothing may be drawn.
    EXPECT_TRUE(job.pages.empty() || ink(job.pages.front(), job.pages.front().rect()) == 0);
    EXPECT_EQ(job.pages.size(), job.pages.empty() ? 0u : 1u);
    EXPECT_TRUE(resultMessage(PrintResult::Empty).isEmpty());
}

TEST_F(IndexPrinting, SevenFilesOnTwoPagesInTheViewsOrder)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::darkRed};
    IndexSource source{"Holiday", {}, {}, 0};
    // The names run from 7.png down to 1.png, so printing sorted by name would reverse the colours
    // and fail the checks below.
    for (int i = 0; i < 7; ++i)
        source.files << image(QString("%1.png").arg(7 - i), colours[i]);
    ImageJob job;
    Progress progress;
    ASSERT_EQ(PrintIndex(settings, source, job, &progress), PrintResult::Printed);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.aborts, 0);
    EXPECT_EQ(progress.total, 7);
    EXPECT_EQ(progress.steps, 7);
    EXPECT_EQ(progress.shown.first(), "7.png");
    EXPECT_TRUE(progress.finished);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(centreOf(job.page(0), i), colours[i].rgb()) << i;
    // The seventh file opens the second page, and the cell after it stays blank.
    EXPECT_EQ(centreOf(job.page(1), 0), colours[6].rgb());
    EXPECT_EQ(ink(job.page(1), layout.cell(1)), 0);
    // The 200 x 100 image fits the 120 x 80 box at 120 x 60, centred.
    const QRect box = layout.imageBox(layout.cell(0));
    const QRect placed = imageRect(box, QSize(120, 60));
    EXPECT_EQ(job.page(0).pixel(placed.topLeft()), colours[0].rgb());
    // The image fills the box's width, so this point is left of the box. The point checked next is
    // inside the box, in the 10 rows left free above the image: (80 - 60) / 2.
    EXPECT_EQ(job.page(0).pixel(placed.left() - 2, placed.center().y()), qRgb(255, 255, 255));
    EXPECT_EQ(job.page(0).pixel(placed.center().x(), placed.top() - 2), qRgb(255, 255, 255));
    for (const QImage& page : job.pages) {
        EXPECT_GT(ink(page, layout.header), 0);
        EXPECT_GT(ink(page, layout.footer), 0);
        EXPECT_GT(ink(page, layout.captionLine(layout.cell(0), 0)), 0);
        EXPECT_GT(ink(page, layout.captionLine(layout.cell(0), 1)), 0);
    }
}

TEST_F(IndexPrinting, CancelFinishesThePageAndAborts)
{
    IndexSource source{"Holiday", {}, {}, 0};
    for (int i = 0; i < 7; ++i)
        source.files << image(QString("%1.png").arg(i), Qt::blue);
    ImageJob job;
    Progress progress;
    // The third step triggers the cancel: cells 0 to 2 are filled, cell 3 stays blank, and the
    // footer is still drawn before the job is aborted.
    progress.cancelAfter = 3;
    EXPECT_EQ(PrintIndex(settings, source, job, &progress), PrintResult::Cancelled);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.aborts, 1);
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(centreOf(job.page(0), 2), QColor(Qt::blue).rgb());
    EXPECT_EQ(ink(job.page(0), layout.cell(3)), 0);
    EXPECT_GT(ink(job.page(0), layout.footer), 0);
}

// A page break the printer refuses ends the run as a failure, reported as the
// failed start is, and the job is aborted, never counted as printed.
TEST_F(IndexPrinting, FailedPageBreakAbortsAndReports)
{
    IndexSource source{"Holiday", {}, {}, 0};
    for (int i = 0; i < 13; ++i)
        source.files << image(QString("%1.png").arg(i), Qt::blue);
    // Thirteen files fill pages of 6, 6 and 1, which takes two page breaks. Refusing the first
    // leaves 6 files stepped, refusing the second 12.
    for (const int failing : {1, 2}) {
        ImageJob job;
        job.failPageBreak = failing;
        Progress progress;
        EXPECT_EQ(PrintIndex(settings, source, job, &progress), PrintResult::Failed) << failing;
        EXPECT_EQ(job.aborts, 1) << failing;
        EXPECT_EQ(progress.steps, 6 * failing) << failing;
        EXPECT_TRUE(progress.finished) << failing;
    }
    EXPECT_EQ(resultMessage(PrintResult::Failed), "Failure to print Folder Index. Contact Velmora support.");
}

TEST_F(IndexPrinting, EachFileIsItsOwnPathAndAnUnreadableOneKeepsItsName)
{
    // An order check lists files of several galleries under the same names.
    IndexSource source{"Order", {}, {}, 0};
    source.files << image("same.png", Qt::red, "gallery1");
    QFile empty(folder.file("gallery1/empty.jpg"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    source.files << empty.fileName();
    source.files << image("same.png", Qt::blue, "gallery2");
    ImageJob job;
    ASSERT_EQ(PrintIndex(settings, source, job, nullptr), PrintResult::Printed);
    const QImage& page = job.page(0);
    EXPECT_EQ(centreOf(page, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(centreOf(page, 2), QColor(Qt::blue).rgb());
    // The zero-byte file: a blank box, its name, no properties; the job goes on.
    const QRect cell = layout.cell(1);
    EXPECT_EQ(ink(page, layout.imageBox(cell)), 0);
    EXPECT_GT(ink(page, layout.captionLine(cell, 0)), 0);
    EXPECT_EQ(ink(page, layout.captionLine(cell, 1)), 0);
}

TEST_F(IndexPrinting, AWarmStoreDecodesNothingAColdOneEachImageOnce)
{
    IndexSource source{"Holiday", {}, {}, 0};
    for (int i = 0; i < 4; ++i)
        source.files << image(QString("%1.png").arg(i), Qt::red);
    int asked = 0;
    // The store answers in green while the files are red, so the printed colour tells which of the
    // two was used.
    source.thumbnail = [&](const QString&, QSize atLeast, QImage& out) {
        ++asked;
        out = QImage(atLeast.width() * 2, atLeast.height() * 2, QImage::Format_RGB32);
        out.fill(Qt::green);
        return true;
    };
    ImageJob warm;
    // The counter keeps running through the program, so only the difference across a run means
    // anything.
    quint64 before = zel::imaging::decodeCount();
    ASSERT_EQ(PrintIndex(settings, source, warm, nullptr), PrintResult::Printed);
    EXPECT_EQ(zel::imaging::decodeCount(), before);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(centreOf(warm.page(0), 3), QColor(Qt::green).rgb());

    // A store whose thumbnail is smaller than the printed size isn't used.
    source.thumbnail = [](const QString&, QSize, QImage& out) {
        // The store still reports success here, so the printing has to compare the size itself
        // before it falls back to the file.
        out = QImage(8, 8, QImage::Format_RGB32);
        out.fill(Qt::green);
        return true;
    };
    ImageJob cold;
    before = zel::imaging::decodeCount();
    ASSERT_EQ(PrintIndex(settings, source, cold, nullptr), PrintResult::Printed);
    // One decode for each of the four files: reading the caption's properties must not add a
    // second.
    EXPECT_EQ(zel::imaging::decodeCount(), before + 4);
    EXPECT_EQ(centreOf(cold.page(0), 3), QColor(Qt::red).rgb());
}

} // namespace
