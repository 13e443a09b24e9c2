// The details grid and the galleries grid of the main view: row texts,
// colours, widths, mouse and keys, in-place rename, menus, gallery deletion
// and drags, and the sort commands over the drawn lists and the grids.

// Local
#include "core/util/Texts.h"
#include "platform/registry/Profile.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/content/ItemSort.h"
#include "ui/frame/CommandRules.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/GalleriesGrid.h"
#include "ui/view/PopupMenu.h"

// Qt
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

// System
#include <functional>

using namespace zel::test;
using namespace zel::content;

namespace {

// The menu runners below return these numbers as the chosen entry, so they must equal the command
// ids the view dispatches on.
constexpr int ID_RENAME = 33047;
constexpr int ID_ROTATE_CW = 33048;
constexpr int ID_ROTATE_CCW = 33049;
constexpr int ID_DELETE = 33052;
constexpr int ID_PROPERTIES = 33053;

// Gives a point in viewport coordinates, fit for mouse events and for reading pixels from a grab
// of the viewport. Row 0 is the heading.
QPoint cellCentre(CTableCtrl& grid, int row, int col)
{
    RECT r;
    EXPECT_TRUE(grid.GetCellRect(row, col, r));
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Starts at row 1, so the result holds data rows only and its size is one less than the grid's row
// count.
QStringList column(const CTableCtrl& grid, int col)
{
    QStringList texts;
    for (int row = 1; row < grid.GetRowCount(); ++row)
        texts.append(grid.GetItemText(row, col));
    return texts;
}

// What the replaced openers and item operations were asked to do, in call order. renameResult goes
// the other way: a test sets it to choose what the next rename answers.
struct Recorded
{
    std::vector<std::pair<QString, QStringList>> launched;
    QStringList opened;
    std::vector<std::pair<CThumbItem*, QString>> renamed;
    std::vector<std::pair<int, CThumbItem*>> operations;
    bool renameResult = true;
};

// Replaces the actions that would reach outside the view, such as starting programs, opening
// images or changing files, with recorders, and starts each test from an empty registry.
class GridFixture : public ViewFixture
{
protected:
    void SetUp() override
    {
        // Done before the view exists: widths left by an earlier test would otherwise be applied
        // when a grid is created and change the measured columns.
        TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        ViewFixture::SetUp();
        // The first function receives a program with its arguments, the second a path to open
        // without a chosen viewer. Both report success, so no failure message appears.
        zel::view::setImageOpeners(
            [this](const QString& program, const QStringList& args) {
                m_rec.launched.emplace_back(program, args);
                return true;
            },
            [this](const QString& path) {
                m_rec.opened.append(path);
                return true;
            });
        // The operations belong to this one view object. A test that closes the view and makes
        // another doesn't get these recorders on the new one.
        CMainForm::ItemOperations& ops = m_view->itemOperations();
        ops.rename = [this](CThumbItem* item, const QString& name) {
            m_rec.renamed.emplace_back(item, name);
            // As a rename does, the item takes the new name and its extension.
            if (m_rec.renameResult) {
                // The old suffix is put back behind the new base name: b.jpg renamed to "sunset"
                // becomes sunset.jpg in the same folder. The grid can then show the item's new
                // path.
                const QFileInfo old(item->m_path);
                item->m_path = old.path() + QLatin1Char('/') + name + QLatin1Char('.') + old.suffix();
            }
            return m_rec.renameResult;
        };
        // Recorded under the menu command that asks for this direction, so a test can compare the
        // record directly with the command it chose.
        ops.rotate = [this](CThumbItem* item, bool cw) {
            m_rec.operations.emplace_back(cw ? ID_ROTATE_CW : ID_ROTATE_CCW, item);
        };
        ops.remove = [this](CThumbItem* item) { m_rec.operations.emplace_back(ID_DELETE, item); };
        ops.properties = [this](CThumbItem* item) { m_rec.operations.emplace_back(ID_PROPERTIES, item); };
    }
    void TearDown() override
    {
        // The view is closed first, while the hooks and m_items still exist. The runners are then
        // cleared because they may hold references to locals of the test body, which has already
        // returned.
        ViewFixture::TearDown();
        zel::view::setImageOpeners(nullptr, nullptr);
        zel::view::setMenuRunner(nullptr);
        zel::view::setGalleryDragRunner(nullptr);
    }

    // Three items of known facts; b.jpg first, as a folder scan might give.
    void makeItems()
    {
        struct Row
        {
            const char* name;
            qint64 size;
            quint32 w, h, bpp;
            int server;
            quint32 time;
            int state;
        };
        // The values separate the sort keys. b.jpg and c.jpeg share the width 640, so the
        // properties sort has to go on to the heights. A time of 86400 * 40 is forty days after
        // the epoch, February 10 1970. The state selects the row's colour. No files are written;
        // the items only carry these facts.
        const Row rows[] = {
            {"b.jpg", 1234567, 640, 480, 24, 0, 0, 0},
            {"a.JPG", 10, 100, 200, 8, 77, 86400 * 40, 1},
            {"c.jpeg", 5000, 640, 100, 24, 0, 1700000000u, 2},
        };
        std::uint32_t id = 199;
        for (const Row& r : rows) {
            auto item = std::make_unique<CThumbItem>(id++);
            item->m_path = m_dir.file(QString::fromLatin1(r.name));
            item->m_fileSize = r.size;
            // The details grid joins these three as width x height x bits, for example 640x480x24.
            item->m_fileInfo[2] = r.w;
            item->m_fileInfo[3] = r.h;
            item->m_fileInfo[4] = r.bpp;
            item->m_serverImageId = r.server;
            item->m_fileTime = r.time;
            item->m_state = r.state;
            m_items.push_back(std::move(item));
        }
    }

    // Call it once per test: makeItems appends to m_items. The grid refers to these items by
    // pointer, so the fixture has to keep them for as long as the grid shows them.
    CReportGrid& showDetails()
    {
        makeItems();
        m_app.m_ViewMode = 2;
        m_view->FillDetails(m_items);
        CReportGrid& grid = *m_view->detailsGrid();
        // The grid is placed and shown by hand, because FillDetails is called directly here;
        // processing the events then brings the layout up to date before cells are measured or
        // clicked.
        grid.setGeometry(0, 0, 780, 580);
        grid.show();
        QCoreApplication::processEvents();
        return grid;
    }

    // Kind 4 is the list of galleries. Calling this again asks for the list again and returns the
    // view's current grid.
    CGalleriesGrid& showGalleries()
    {
        m_app.SetContentKind(4);
        QCoreApplication::processEvents();
        return *m_view->galleriesGrid();
    }

    ThumbItems m_items;
    Recorded m_rec;
};

} // namespace

TEST_F(GridFixture, DetailsRowsTextsColoursAndSelection)
{
    // Colours are stored with blue in the high byte and red in the low one, the reverse of the
    // usual RGB notation.
    m_app.m_Settings.ClrBkGround = 0x00FF0000;     // blue
    m_app.m_Settings.ClrWaitingOrder = 0x000000FF; // red
    m_app.m_Settings.ClrDoneOrder = 0x0000FF00;    // green
    makeItems();
    // Selected before the grid is filled, to check that FillDetails takes the selection over from
    // the items.
    m_items[2]->m_selected = true;
    m_app.m_ViewMode = 2;
    m_view->FillDetails(m_items);
    CReportGrid& grid = *m_view->detailsGrid();
    // Three items and the heading row.
    ASSERT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetDlgCtrlID(), 10003);
    EXPECT_EQ(column(grid, 0).size(), 3);
    const QStringList expected[] = {
        {"Name", "Size", "Image Properties", "Image Tag", "Creation Date"},
        {"b.jpg", "1,234,567", "640x480x24", "", "Jan 01 1970 00:00:00"},
        {"a.JPG", "10", "100x200x8", "77", "Feb 10 1970 00:00:00"},
        {"c.jpeg", "5,000", "640x100x24", "", "Nov 14 2023 22:13:20"},
    };
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(grid.GetItemText(row, col), expected[row][col]) << row << "," << col;
    // Rows are shifted by one against the list because of the heading: row 2 shows m_items[1].
    EXPECT_EQ(grid.ItemOfRow(2), m_items[1].get());
    EXPECT_EQ(grid.GetItemData(2, 1), reinterpret_cast<LPARAM>(m_items[1].get()));
    EXPECT_EQ(grid.GetItemData(2, 0), 0); // the name cell keeps no item
    EXPECT_TRUE(grid.IsCellSelected(3, 0) || (grid.GetItemState(3, 4) & GVIS_SELECTED));
    EXPECT_FALSE(grid.GetItemState(1, 4) & GVIS_SELECTED);

    grid.setGeometry(0, 0, 780, 580);
    grid.show();
    QCoreApplication::processEvents();
    const QImage shot = grid.viewport()->grab().toImage();
    // Row 1 has state 0 and is painted in the background colour; row 2 has state 1 and takes the
    // waiting colour. Row 3 is selected, so its own colour would be hidden.
    EXPECT_EQ(QColor(shot.pixel(cellCentre(grid, 1, 3))), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shot.pixel(cellCentre(grid, 2, 3))), QColor(255, 0, 0));

    // A click selects the row's item and shows it in the preview.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 2));
    // The click replaces the earlier selection in the items too, not just in the grid's cells.
    EXPECT_TRUE(m_items[0]->m_selected);
    EXPECT_FALSE(m_items[2]->m_selected);
    EXPECT_EQ(m_host.preview, m_items[0]->m_path);
}

// A folder or gallery first listed in the details view, before any
// thumbnail or store record: each row shows its file's size at once and
// blank properties, and the total counts the listed sizes. After a drawn
// view made the thumbnails the properties show and the sizes stay.
TEST_F(GridFixture, DetailsOfAFreshListShowFileSizesAtOnce)
{
    // Three different shapes give three different property texts, so a mixed-up row can't pass
    // unnoticed.
    const QSize shapes[] = {{64, 48}, {200, 150}, {640, 480}};
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        TempFolder plain;
        // The gallery starts without images and the files are written straight into its folder
        // below, so nothing has recorded their sizes beforehand.
        const int gallery = kind == 2 ? addGallery(QStringLiteral("G%1").arg(kind)) : -1;
        const QString folder = kind == 1 ? plain.path() : db().GetGalleryPath(gallery);
        QStringList sizes, properties;
        qint64 total = 0;
        for (int i = 0; i < 3; ++i) {
            const QString path = folder + QStringLiteral("/p%1.jpg").arg(i);
            ASSERT_TRUE(writeFile(path, jpegBytes(halvesImage(shapes[i].width(), shapes[i].height(), Qt::red,
                                                              Qt::blue))));
            const qint64 size = QFileInfo(path).size();
            total += size;
            sizes << FormatThousands(quint64(size));
            properties << QStringLiteral("%1x%2x24").arg(shapes[i].width()).arg(shapes[i].height());
        }
        // The total is in units of 1024 bytes with one decimal, computed from the sizes on disk.
        const QString totalText = QString::asprintf("  Total 3 files (%.1f KB)", double(total) / 1024.0);

        // Details is chosen before the folder or gallery, so no drawn view gets the chance to make
        // thumbnails first.
        m_view->OnViewCommand(33028); // Details
        if (kind == 1) {
            m_app.SetCurrentFolder(folder);
        } else {
            m_app.SetContentKind(2);
            m_app.SetCurrentGallery(gallery, -1);
        }
        // There is no settle here on purpose: the sizes must be in the grid as soon as the list is
        // chosen.
        CReportGrid* grid = m_view->detailsGrid();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(column(*grid, 1), sizes);
        EXPECT_EQ(column(*grid, 2), (QStringList{"", "", ""})) << "unknown until a thumbnail tells them";
        EXPECT_EQ(m_host.total, totalText);

        // The drawn view makes the thumbnails, and settle waits for them. Only then are the image
        // dimensions known to the details view.
        m_view->OnViewCommand(33081); // Thumbnail
        settle();
        m_view->OnViewCommand(33028);
        EXPECT_EQ(column(*grid, 1), sizes);
        EXPECT_EQ(column(*grid, 2), properties);
        EXPECT_EQ(m_host.total, totalText);

        // Takes the view off the folder before the loop's temporary folder goes out of scope.
        m_app.SetContentKind(1);
        m_app.SetCurrentFolder(QStringLiteral("."));
        m_view->ForgetGallery(-1);
    }
}

TEST_F(GridFixture, StoredWidths)
{
    using zel::profile::WriteProfileInt;
    const QString s = QStringLiteral("WorkingSettings");
    struct Case
    {
        const char* name;
        std::vector<int> stored; // ReportView_column_0.. ; empty: none
        std::vector<int> expectChanged;
    };
    // A heading's width in the font in use, margins included.
    const auto headingWidth = [](CTableCtrl& grid, int col) {
        // Measured through the cell itself, because the width depends on the font in use and a
        // fixed number would fail on another system.
        CTableCellBase* cell = grid.GetCell(0, col);
        return cell->GetTextExtent(cell->GetText()).width();
    };
    const auto textWidth = [](CTableCtrl& grid, const char* text) {
        return grid.GetCell(0, 0)->GetTextExtent(QString::fromLatin1(text)).width();
    };
    // Kept from the first view and compared at the end with a later one, which must arrive at the
    // same fitted width.
    int statusWidth = 0;
    {
        // None stored: the galleries grid gets its defaults, widened where
        // a heading, a date with its time or a status needs more; every
        // details heading and date shows whole.
        CGalleriesGrid& g = showGalleries();
        EXPECT_EQ(g.GetDlgCtrlID(), 10004);
        for (int col = 0; col < 6; ++col) {
            // A default width gives way to the heading when the heading needs more: a default of
            // 80 with a heading of 95 gives 95.
            const int width = std::max((std::array{140, 100, 80, 120, 120, 80})[size_t(col)], headingWidth(g, col));
            // Columns 1 and 2 must also hold a long date and the longest status text, so only a
            // lower bound is checked for them; the others must match exactly.
            if (col == 1)
                EXPECT_GE(g.GetColumnWidth(col), std::max(width, textWidth(g, "September 30 2026 23:59:59")));
            else if (col == 2)
                EXPECT_GE(g.GetColumnWidth(col), std::max(width, textWidth(g, "not published,not synched")));
            else
                EXPECT_EQ(g.GetColumnWidth(col), width) << col;
        }
        statusWidth = g.GetColumnWidth(2);
        m_view->CreateReportGrid();
        CReportGrid& d = *m_view->detailsGrid();
        for (int col = 0; col < 5; ++col)
            EXPECT_LE(headingWidth(d, col), d.GetColumnWidth(col)) << d.GetItemText(0, col).toStdString();
        // The grid has no rows here, so room for a date has to come from the column setup and not
        // from fitting the contents.
        EXPECT_GE(d.GetColumnWidth(4), textWidth(d, "Sep 30 2026 23:59:59"));
    }
    m_view.reset(); // writes the widths of the grids that exist
    // A 0 is written for a fitted column in place of its pixels. The next start then reads it as
    // "not stored" and fits again.
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("GalleriesView_column_0"), -1), 0) << "left to fit";

    // Column 0 stored: every stored width above 0 applies.
    WriteProfileInt(s, QStringLiteral("ReportView_column_0"), 210);
    // A stored 0 among valid widths is skipped, so this column keeps the control's own width while
    // columns 0 and 3 take theirs.
    WriteProfileInt(s, QStringLiteral("ReportView_column_1"), 0);
    WriteProfileInt(s, QStringLiteral("ReportView_column_3"), 95);
    m_view = std::make_unique<CMainForm>(m_app, &m_host);
    m_view->CreateReportGrid();
    // A plain grid that never saw the profile, used to learn the control's own column widths.
    CTableCtrl defaults(1, 5, 1, 0);
    EXPECT_EQ(m_view->detailsGrid()->GetColumnWidth(0), 210);
    EXPECT_EQ(m_view->detailsGrid()->GetColumnWidth(1), defaults.GetColumnWidth(1));
    EXPECT_EQ(m_view->detailsGrid()->GetColumnWidth(3), 95);
    // Changed as a user would by dragging the divider; closing the view must write it, which the
    // check after the reset reads back.
    m_view->detailsGrid()->SetColumnWidth(4, 77);
    m_view.reset();
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("ReportView_column_4"), -1), 77);

    // Column 0 zero: nothing stored applies, the galleries take the defaults.
    WriteProfileInt(s, QStringLiteral("ReportView_column_0"), 0);
    WriteProfileInt(s, QStringLiteral("GalleriesView_column_0"), 0);
    // Column 0 decides for the whole grid. As it is 0, this 300 must be ignored, and column 2
    // comes out at statusWidth below.
    WriteProfileInt(s, QStringLiteral("GalleriesView_column_2"), 300);
    m_view = std::make_unique<CMainForm>(m_app, &m_host);
    m_view->CreateReportGrid();
    m_view->CreateGalleriesGrid();
    // ReportView_column_3 still holds 95 from before, but with column 0 at zero it no longer
    // counts.
    EXPECT_EQ(m_view->detailsGrid()->GetColumnWidth(3),
              std::max(defaults.GetColumnWidth(3), headingWidth(*m_view->detailsGrid(), 3)));
    EXPECT_EQ(m_view->galleriesGrid()->GetColumnWidth(2), statusWidth);
}

// A folder of 2,000 long, alike names in details view: without stored
// widths every column fits its heading and the first screen of rows, so
// each name shows whole; what is fitted is left to fit again at the next
// start, and a stored width stays as it was.
TEST_F(GridFixture, DetailsColumnsFitTheirRowsUnlessAWidthIsStored)
{
    // Fills the details grid with 2,000 items that differ in the four digits of their names. The
    // grid is filled before the items move to m_items; moving the list leaves the items themselves
    // in place, so the grid's pointers stay valid.
    const auto fillFolder = [&] {
        ThumbItems items;
        for (int i = 0; i < 2000; ++i) {
            auto item = std::make_unique<CThumbItem>(std::uint32_t(200 + i));
            item->m_path = m_dir.file(QString::asprintf("IMG_%04d_s1_wedding_ceremony.jpg", i + 1));
            item->m_fileSize = 5123456;
            item->m_fileTime = 1700000000u;
            items.push_back(std::move(item));
        }
        m_app.m_ViewMode = 2;
        m_view->FillDetails(items);
        // On the second call this destroys the first 2,000 items. By then the view that pointed at
        // them is closed.
        m_items = std::move(items);
        return m_view->detailsGrid();
    };
    // The first text of the first 40 rows (a screen's worth) that the column cuts.
    const auto cut = [](CTableCtrl& grid) {
        // Row 0 is included, so a cut heading is found as well as a cut text.
        for (int row = 0; row <= 40; ++row)
            for (int col = 0; col < 5; ++col)
                if (grid.GetCell(row, col)->GetCellExtent(nullptr).width() > grid.GetColumnWidth(col))
                    return grid.GetItemText(row, col);
        // An empty text means that nothing is cut; otherwise the returned text names the culprit
        // in the failure message.
        return QString();
    };
    const QString s = QStringLiteral("WorkingSettings");
    CReportGrid* grid = fillFolder();
    EXPECT_EQ(cut(*grid), QString());
    const int nameWidth = grid->GetColumnWidth(0);
    // One row can stand for the widest because the names have the same length and differ in digits
    // only. This relies on a font whose digits share one width.
    EXPECT_EQ(nameWidth, grid->GetCell(1, 0)->GetCellExtent(nullptr).width()) << "the names, not more";

    m_view.reset();
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("ReportView_column_0"), -1), 0);
    // Checked for a second column too, since fitted columns other than the name must also be left
    // to fit again.
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("ReportView_column_1"), -1), 0);

    // Stored by the user: the name column keeps its 120 pixels, the others fit.
    zel::profile::WriteProfileInt(s, QStringLiteral("ReportView_column_0"), 120);
    m_view = std::make_unique<CMainForm>(m_app, &m_host);
    grid = fillFolder();
    // Far too narrow for these names, and still kept: a stored width wins over fitting.
    EXPECT_EQ(grid->GetColumnWidth(0), 120);
    const auto extent = [&](int row, int col) { return grid->GetCell(row, col)->GetCellExtent(nullptr).width(); };
    // The sizes are identical, so the first data row gives the width of them all; the column takes
    // the wider of that and the heading.
    EXPECT_EQ(grid->GetColumnWidth(1), std::max(extent(0, 1), extent(1, 1)));
    m_view.reset();
    // The stored width is written back unchanged on closing and is not replaced by the 0 of a
    // fitted column.
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("ReportView_column_0"), -1), 120);
}

// Galleries with long names: without stored widths each column fits its
// heading and rows, so every name shows whole; what is fitted is left to
// fit again at the next start, and a stored width stays as it was.
TEST_F(GridFixture, GalleriesColumnsFitTheirRowsUnlessAWidthIsStored)
{
    const QStringList names = {QStringLiteral("Wedding Smith and Jones, June 2026, ceremony and reception"),
                               QStringLiteral("Portraits Johnson family autumn session in the park")};
    // Each gallery gets one image and is synchronised before the list is loaded again, so the grid
    // reads current facts about it.
    for (const QString& name : names)
        ASSERT_TRUE(db().LocalSync(addGallery(name, 1)));
    ASSERT_TRUE(db().LoadGalleries());
    const auto cut = [](CTableCtrl& grid) {
        // With only two galleries each row can be checked, heading included.
        for (int row = 0; row < grid.GetRowCount(); ++row)
            for (int col = 0; col < grid.GetColumnCount(); ++col)
                if (grid.GetCell(row, col)->GetCellExtent(nullptr).width() > grid.GetColumnWidth(col))
                    return grid.GetItemText(row, col);
        return QString();
    };
    const QString s = QStringLiteral("WorkingSettings");
    {
        // The reference lives in its own block because the view, which owns the grid, is closed
        // right after it.
        CGalleriesGrid& grid = showGalleries();
        ASSERT_EQ(grid.GetRowCount(), 3);
        EXPECT_EQ(cut(grid), QString());
        // The longer name was added first and stands in row 1, so this row's extent is the width
        // the whole column needs.
        EXPECT_EQ(grid.GetColumnWidth(0), grid.GetCell(1, 0)->GetCellExtent(nullptr).width()) << "the name, not more";
    }
    m_view.reset();
    // Untouched columns are stored as 0, not as the pixels they were fitted to.
    for (int col = 0; col < 6; ++col)
        EXPECT_EQ(zel::profile::GetProfileInt(s, QString::asprintf("GalleriesView_column_%d", col), -1), 0) << col;

    // Stored by the user: the name column keeps its 120 pixels, the others fit.
    zel::profile::WriteProfileInt(s, QStringLiteral("GalleriesView_column_0"), 120);
    m_view = std::make_unique<CMainForm>(m_app, &m_host);
    CGalleriesGrid& grid = showGalleries();
    EXPECT_EQ(grid.GetColumnWidth(0), 120);
    const auto extent = [&](int row, int col) { return grid.GetCell(row, col)->GetCellExtent(nullptr).width(); };
    // The widest of the heading and the two galleries decides, with no fixed minimum above it.
    EXPECT_EQ(grid.GetColumnWidth(3), std::max({extent(0, 3), extent(1, 3), extent(2, 3)}));
    m_view.reset();
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("GalleriesView_column_0"), -1), 120);
    // Fitted columns stay 0 although column 0 is stored: each column is written by its own
    // history.
    EXPECT_EQ(zel::profile::GetProfileInt(s, QStringLiteral("GalleriesView_column_3"), -1), 0);
}

TEST_F(GridFixture, DoubleClicksSortAndOpen)
{
    CReportGrid& grid = showDetails();
    // A double click on the Size heading sorts upwards: 10, 5,000, 1,234,567.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 0, 1));
    EXPECT_EQ(column(grid, 0), (QStringList{"a.JPG", "c.jpeg", "b.jpg"}));

    // Read after the sort, because row 2 now shows c.jpeg and no longer a.JPG.
    const QString path = grid.ItemOfRow(2)->m_path;
    m_app.m_Settings.ExternalViewer.clear();
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 2));
    EXPECT_EQ(m_rec.opened, QStringList{path});
    EXPECT_TRUE(m_rec.launched.empty());

    // The space in the path checks that the program is passed on as one piece and not split into a
    // name and an argument.
    m_app.m_Settings.ExternalViewer = QStringLiteral("/opt/view er/bin");
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 2));
    ASSERT_EQ(m_rec.launched.size(), 1u);
    EXPECT_EQ(m_rec.launched[0].first, m_app.m_Settings.ExternalViewer);
    EXPECT_EQ(m_rec.launched[0].second, QStringList{path});
    // Still one: with a viewer set, the image isn't also given to the desktop's opener.
    EXPECT_EQ(m_rec.opened.size(), 1);
}

TEST_F(GridFixture, DetailsMenuDispatch)
{
    CReportGrid& grid = showDetails();
    // Rename is left out because it opens an editor and records no operation; it is checked at the
    // end. The final 0 is a menu closed without a choice.
    for (int command : {ID_ROTATE_CW, ID_ROTATE_CCW, ID_DELETE, ID_PROPERTIES, 0}) {
        SCOPED_TRACE(command);
        int shown = 0;
        // Takes the place of the popup, which would wait for a user. It checks what would be shown
        // and returns the entry to act on.
        zel::view::setMenuRunner([&](int menu, const zel::view::MenuEntries& entries, QPoint) {
            EXPECT_EQ(menu, 456);
            EXPECT_EQ(entries.size(), 5u);
            ++shown;
            return command;
        });
        m_rec.operations.clear();
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 2, 1));
        EXPECT_EQ(shown, 1);
        if (command == 0) {
            EXPECT_TRUE(m_rec.operations.empty());
        } else {
            ASSERT_EQ(m_rec.operations.size(), 1u);
            EXPECT_EQ(m_rec.operations[0].first, command);
            // The operation must get the item under the pointer, here the one of row 2.
            EXPECT_EQ(m_rec.operations[0].second, grid.ItemOfRow(2));
        }
    }
    // The heading gives no menu.
    int shown = 0;
    // The comma operator counts the call and then returns 0, so nothing would be chosen if a menu
    // did appear.
    zel::view::setMenuRunner([&](int, const zel::view::MenuEntries&, QPoint) { return ++shown, 0; });
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 0, 1));
    EXPECT_EQ(shown, 0);

    // Rename from the menu opens the editor on the name.
    zel::view::setMenuRunner([](int, const zel::view::MenuEntries&, QPoint) { return ID_RENAME; });
    // The click is in column 3, yet the editor has to open in column 0, where the name is.
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 2, 3));
    auto* edit = qobject_cast<QLineEdit*>(grid.GetCell(2, 0)->GetEditWnd());
    ASSERT_NE(edit, nullptr);
    // The editor offers the base name alone; the extension .JPG is not up for change.
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}

TEST_F(GridFixture, RenameFromTheMenuRefusedWhileTheGalleryUploads)
{
    const int id = addGallery(QStringLiteral("Trip"), 2);
    m_app.m_ViewMode = 2;
    m_app.SetCurrentGallery(id, -1);
    // The kind is set as a plain field here, and the UpdateContent call below is what brings the
    // details grid up to date.
    m_app.m_ContentKind = 2;
    m_view->UpdateContent(true);
    CReportGrid& grid = *m_view->detailsGrid();
    ASSERT_EQ(grid.GetRowCount(), 3);
    ASSERT_TRUE(grid.isVisible());
    // One file in transfer is enough to lock the whole gallery, whichever of its images is to be
    // renamed.
    m_view->AddFileInTransfer(db().GetGalleryPath(id) + QStringLiteral("/g001.jpg"));
    zel::view::setMenuRunner([](int, const zel::view::MenuEntries&, QPoint) { return ID_RENAME; });
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 1));
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, QStringLiteral("There is running uploading process for gallery Trip. It is "
                                                      "locked untill the process ended."));
    // After the message no editor may remain open, or the name could still be changed through it.
    EXPECT_EQ(grid.GetCell(1, 0)->GetEditWnd(), nullptr);
}

TEST_F(GridFixture, InPlaceRenameOfTheBaseName)
{
    CReportGrid& grid = showDetails();
    // Only column 0 of data rows edits.
    for (auto [row, col] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 4}}) {
        grid.SetFocusCell(row, col);
        // Calls the edit handler directly, so the refusal is tested in the handler itself and not
        // in the key or mouse code before it.
        grid.OnEditCell(row, col, QPoint(-1, -1), VK_LBUTTON);
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid.GetCell(row, c)->GetEditWnd(), nullptr) << row << "," << col;
    }

    // Opens the editor with F2 and fetches its pointer anew. Finishing an edit closes the editor,
    // so an earlier pointer must not be used again; the result is null when no editor opened.
    auto startEdit = [&](int row) -> QLineEdit* {
        grid.SetFocusCell(row, 0);
        QTest::keyClick(grid.viewport(), Qt::Key_F2);
        return qobject_cast<QLineEdit*>(grid.GetCell(row, 0)->GetEditWnd());
    };
    // Unchanged: nothing reaches the rename, the extension is back.
    QLineEdit* edit = startEdit(1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("b"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Return on an unchanged name must not count as a rename, or a file would be renamed to the
    // name it already has.
    EXPECT_TRUE(m_rec.renamed.empty());
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("b.jpg"));

    // Changed: the rename gets the base name, the cell keeps the extension.
    edit = startEdit(1);
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("sunset"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(m_rec.renamed.size(), 1u);
    EXPECT_EQ(m_rec.renamed[0].first, m_items[0].get());
    // The operation gets "sunset" without an extension; the one who carries out the rename adds
    // it.
    EXPECT_EQ(m_rec.renamed[0].second, QStringLiteral("sunset"));
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("sunset.jpg"));

    // Refused (-1): the old text comes back.
    m_rec.renameResult = false;
    edit = startEdit(2);
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The request did reach the operation, as the second entry. It was the answer that made the
    // cell go back to a.JPG.
    EXPECT_EQ(m_rec.renamed.size(), 2u);
    EXPECT_EQ(grid.GetItemText(2, 0), QStringLiteral("a.JPG"));
}

TEST_F(GridFixture, ClipboardAndDropsRenameNothing)
{
    CReportGrid& grid = showDetails();
    grid.setFocus();
    grid.SetFocusCell(1, 0);
    grid.SetSelectedRange(1, 0, 1, 4);
    // Two lines and a tab, a text that a pasting grid would spread over several cells and so over
    // several names.
    QApplication::clipboard()->setText(QStringLiteral("Smith, Jane\nDoe\tJohn"));
    // As the frame asks: through the base.
    const CTableCtrl& asBase = grid;
    EXPECT_FALSE(asBase.IsCommandEnabled(ID_EDIT_CUT));
    EXPECT_FALSE(asBase.IsCommandEnabled(ID_EDIT_PASTE));
    EXPECT_TRUE(asBase.IsCommandEnabled(ID_EDIT_COPY));

    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
        {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_Delete, Qt::NoModifier},
    };
    for (auto [key, mods] : keys) {
        // Each key goes to the viewport and to the grid itself, as either of them may be the
        // widget that handles it.
        QTest::keyClick(grid.viewport(), key, mods);
        QTest::keyClick(&grid, key, mods);
    }
    // Sent directly, past the disabled state checked above: the handler has to ignore the commands
    // by itself.
    grid.OnCommand(ID_EDIT_PASTE);
    grid.OnCommand(ID_EDIT_CUT);
    QMimeData drop;
    drop.setText(QStringLiteral("dropped"));
    // Turned on explicitly, so that it is the grid that rejects the drop and not a switch that was
    // off.
    grid.EnableDragAndDrop(true);
    grid.OnDragEnter(&drop, Qt::NoModifier, cellCentre(grid, 2, 0));
    grid.OnDragOver(&drop, Qt::NoModifier, cellCentre(grid, 2, 0));
    grid.OnDrop(&drop, Qt::CopyAction, cellCentre(grid, 2, 0));
    EXPECT_TRUE(m_rec.renamed.empty());
    // The row texts are checked beside the recorder, since a cell could change without any rename
    // being asked for.
    EXPECT_EQ(column(grid, 0), (QStringList{"b.jpg", "a.JPG", "c.jpeg"}));

    // Emptied first: the name found afterwards can only have come from Ctrl+C, which must go on
    // working while cut and paste don't.
    QApplication::clipboard()->clear();
    QTest::keyClick(grid.viewport(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("b.jpg")));

    // An item about to go takes its row with it first.
    m_view->RemoveDetailsRow(m_items[1].get());
    EXPECT_EQ(column(grid, 0), (QStringList{"b.jpg", "c.jpeg"}));
}

TEST_F(GridFixture, GalleriesGridRowsMenuDragAndNoEditing)
{
    const int a = addGallery(QStringLiteral("Alpha"), 1);
    const int b = addGallery(QStringLiteral("Beta"), 2);
    ASSERT_TRUE(db().LocalSync(a));
    ASSERT_TRUE(db().LocalSync(b));
    // The galleries are synchronised first and loaded again afterwards, so the grid shows the
    // image counts and sizes found on disk.
    ASSERT_TRUE(db().LoadGalleries());
    CGalleriesGrid& grid = showGalleries();
    ASSERT_TRUE(grid.isVisible());
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(column(grid, 0), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(grid.GetItemText(1, 3), QStringLiteral("1 image"));
    EXPECT_EQ(grid.GetItemText(2, 3), QStringLiteral("2 images"));
    EXPECT_TRUE(grid.GetItemText(1, 5).endsWith(QStringLiteral("Kb")));
    // Unlike the details grid, which keeps an item pointer outside the name column, this grid
    // keeps the gallery's id in the name cell.
    EXPECT_EQ(grid.GetItemData(2, 0), b);

    // Select all and deselect all act on the grid; one row makes its gallery
    // current.
    m_view->SelectAll();
    EXPECT_EQ(m_view->SelectedCount(4), 2);
    m_view->DeselectAll();
    EXPECT_EQ(m_view->SelectedCount(4), 0);
    // The range is set by code, so the handler for a changed selection is called by hand on the
    // next line.
    grid.SetSelectedRange(2, 0, 2, 5);
    m_view->OnGalleriesSelChanged();
    EXPECT_EQ(m_app.m_CurrentGalleryID, b);

    // Neither F2 nor typing starts an editor.
    grid.setFocus();
    grid.SetFocusCell(1, 0);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    // A plain letter starts an editor in an editable grid, so typing is tried as well as F2.
    QTest::keyClick(grid.viewport(), Qt::Key_Q);
    for (int col = 0; col < 6; ++col)
        EXPECT_EQ(grid.GetCell(1, col)->GetEditWnd(), nullptr);
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("Alpha"));

    // An unselected row gives no menu.
    int shown = 0;
    zel::view::setMenuRunner([&](int menu, const zel::view::MenuEntries&, QPoint) {
        EXPECT_EQ(menu, 479);
        ++shown;
        return 0;
    });
    // Only row 1 is selected while the right click goes to row 2, so no menu may open.
    grid.SetSelectedRange(1, 0, 1, 5);
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 2, 1));
    EXPECT_EQ(shown, 0);
    // Selected again, because the right click on the other row may have changed the selection.
    grid.SetSelectedRange(1, 0, 1, 5);
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 1));
    EXPECT_EQ(shown, 1);

    // Pressing on a selected row and moving drags the selected folders.
    grid.SetSelectedRange(1, 0, 2, 5);
    QStringList dragged;
    // The runner replaces the real drag loop. It owns the data, so the paths are copied out before
    // it returns.
    zel::view::setGalleryDragRunner([&](QWidget*, std::unique_ptr<QMimeData> data) {
        for (const QUrl& url : data->urls())
            dragged.append(url.toLocalFile());
        return Qt::CopyAction;
    });
    const QPoint from = cellCentre(grid, 2, 1);
    // Pressed on one of two selected rows: the press must not reduce the selection to that row, or
    // only one folder would be dragged.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
    // Three times the platform's drag distance, so the move counts as a drag whatever the system
    // setting.
    QTest::mouseMove(grid.viewport(), from + QPoint(0, 3 * QApplication::startDragDistance()));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, from + QPoint(0, 3 * QApplication::startDragDistance()));
    EXPECT_EQ(dragged, (QStringList{db().GetGalleryPath(a), db().GetGalleryPath(b)}));
    // The grid must be out of its mouse modes after the drag, or the next move would go on
    // selecting or dragging.
    EXPECT_EQ(grid.GetMouseMode(), MOUSE_NOTHING);
    EXPECT_EQ(column(grid, 0), (QStringList{"Alpha", "Beta"}));
}

TEST_F(GridFixture, TheGalleriesGridIsReadAgainWhenShownAgain)
{
    addGallery(QStringLiteral("Alpha"), 1);
    ASSERT_TRUE(db().LoadGalleries());
    CGalleriesGrid& grid = showGalleries();
    ASSERT_EQ(column(grid, 0), QStringList{"Alpha"});

    // A gallery made meanwhile elsewhere shows when the list is asked for again.
    addGallery(QStringLiteral("Beta"), 0);
    // Loads the database's list only; the grid changes when it is asked for again.
    ASSERT_TRUE(db().LoadGalleries());
    // The content kind is already 4, so this checks that asking for the same kind reads the list
    // again. The reference stays usable because the grid object is kept.
    showGalleries();
    EXPECT_EQ(column(grid, 0), (QStringList{"Alpha", "Beta"}));
}

TEST_F(GridFixture, DeletingSelectedGalleries)
{
    const int ids[] = {addGallery(QStringLiteral("One"), 1), addGallery(QStringLiteral("Two"), 1),
                       addGallery(QStringLiteral("Three"), 1)};
    ASSERT_TRUE(db().LoadGalleries());
    CGalleriesGrid& grid = showGalleries();
    ASSERT_EQ(grid.GetRowCount(), 4);
    // Files in the galleries Two and Three. Locking a gallery takes the path of one of its files,
    // not the gallery's id.
    const QString lockOne = db().GetGalleryPath(ids[1]) + QStringLiteral("/g000.jpg");
    const QString lockTwo = db().GetGalleryPath(ids[2]) + QStringLiteral("/g000.jpg");

    // One of three locked: none goes (5100 with its name).
    m_view->AddFileInTransfer(lockOne);
    // All three rows are selected but only Two is locked: the deletion is refused as a whole and
    // not carried out for the free ones.
    grid.SetSelectedRange(1, 0, 3, 5);
    m_view->Delete_Selected_Galleries();
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, QStringLiteral("There is running uploading process for gallery Two. It is "
                                                      "locked untill the process ended."));
    // Two locked: 5101.
    m_view->AddFileInTransfer(lockTwo);
    // The selection is still in place because the first attempt deleted nothing. With two
    // galleries locked the message names neither.
    m_view->Delete_Selected_Galleries();
    ASSERT_EQ(m_boxes.calls().size(), 2);
    EXPECT_EQ(m_boxes.calls()[1].text, QStringLiteral("There is running uploading process for a gallery. It is "
                                                      "locked untill the process ended."));
    EXPECT_EQ(db().Galleries().size(), 3u);
    // The locks have to go before the next steps, or those would be stopped before the question is
    // asked.
    m_view->RemoveFileInTransfer(lockOne);
    m_view->RemoveFileInTransfer(lockTwo);

    // No and Cancel keep everything; one from an original folder warns.
    db().GetGallery(ids[0])->CreationType = 1;
    for (int answer : {zel::ui::IDNO, zel::ui::IDCANCEL}) {
        m_boxes.clear();
        // The answer is set before the call, as the recorder replies on the user's behalf at once.
        m_boxes.answer(answer);
        grid.SetSelectedRange(1, 0, 3, 5);
        m_view->Delete_Selected_Galleries();
        ASSERT_EQ(m_boxes.calls().size(), 1);
        // Only the beginning is compared, as this variant of the text goes on after it.
        EXPECT_TRUE(m_boxes.calls()[0].text.startsWith(QStringLiteral("You are about to delete selected galleries.")));
        EXPECT_EQ(m_boxes.calls()[0].caption, QStringLiteral("Question"));
        EXPECT_EQ(db().Galleries().size(), 3u);
    }
    // Set back so that the last question is the plain one without the warning.
    db().GetGallery(ids[0])->CreationType = 0;

    // Yes deletes the selected ones.
    m_boxes.clear();
    m_boxes.answer(zel::ui::IDYES);
    // Two of three rows, so that the deletion can be seen to spare the unselected gallery.
    grid.SetSelectedRange(2, 0, 3, 5);
    m_view->Delete_Selected_Galleries();
    ASSERT_GE(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, QStringLiteral("Are you sure you want to delete selected gallery?"));
    ASSERT_EQ(db().Galleries().size(), 1u);
    EXPECT_EQ(db().Galleries()[0].GalleryID, ids[0]);
    EXPECT_EQ(column(grid, 0), QStringList{"One"}); // the rows went with them
}

TEST_F(GridFixture, GallerySortIsStoredAndSurvivesAReopen)
{
    const int id = addGallery(QStringLiteral("Sorted"), 0);
    const QString folder = db().GetGalleryPath(id);
    // The first letter becomes the file prefix, which makes b000.jpg, C000.jpg and a000.jpg.
    for (const char* name : {"b.jpg", "C.jpg", "a.jpg"})
        writeJpegs(folder, QString::fromLatin1(name).left(1), 1);
    m_app.SetCurrentGallery(id, -1);
    m_app.SetContentKind(2);
    settle();
    auto names = [&] {
        QStringList n;
        m_view->GetGalleryNames(n);
        return n;
    };
    const QStringList before = names();
    m_view->Sort(SORT_BY_NAME, true);
    // Descending without regard to case: C, b, a. A byte-wise sort would put the capital last, as
    // b, a, C.
    EXPECT_EQ(names(), (QStringList{"C000.jpg", "b000.jpg", "a000.jpg"}));

    // The order was written: a fresh load of the gallery shows it.
    settle();
    // Asking for the gallery again builds the list from what was stored. The order on screen alone
    // would not prove that the sort was written.
    m_app.SetContentKind(2);
    settle();
    EXPECT_EQ(names(), (QStringList{"C000.jpg", "b000.jpg", "a000.jpg"}));
    // Guards the test itself: had the first order been the sorted one already, the checks above
    // would prove nothing.
    EXPECT_NE(before, names());
}

TEST_F(GridFixture, DropReorderingIgnoresDescendingAndKeepsTheScroll)
{
    // Enough images to make the view taller than its window; otherwise there would be no scroll
    // position to keep.
    const int id = addGallery(QStringLiteral("Many"), 60);
    m_app.SetCurrentGallery(id, -1);
    m_app.SetContentKind(2);
    settle();
    m_view->scrollTo(QPoint(0, 300));
    const QPoint scroll = m_view->scrollPosition();
    ASSERT_GT(scroll.y(), 0);
    const auto& items = m_view->galleryItems();
    // Move the first item behind the third.
    items[0]->m_dropGroup = 1;
    items[1]->m_dropGroup = 0;
    items[2]->m_dropGroup = 0;
    for (size_t i = 3; i < items.size(); ++i)
        items[i]->m_dropGroup = 2;
    const QString first = items[0]->fileName(), second = items[1]->fileName();
    // Descending is asked for on purpose. If it were obeyed, group 2 would come first and the
    // dropped item would land near the end.
    m_view->SortItems(SORT_BY_DROP, true);
    EXPECT_EQ(items[0]->fileName(), second);
    EXPECT_EQ(items[2]->fileName(), first);
    EXPECT_EQ(m_view->scrollPosition(), scroll);
}

TEST_F(GridFixture, DetailsSortByCommandAndByTypeChangesNothing)
{
    CReportGrid& grid = showDetails();
    // Sorting by type leaves the details rows in the order they were filled.
    m_view->Sort(SORT_BY_TYPE, false);
    EXPECT_EQ(column(grid, 0), (QStringList{"b.jpg", "a.JPG", "c.jpeg"}));
    // Here true means descending: 1,234,567, then 5,000, then 10.
    m_view->Sort(SORT_BY_SIZE, true);
    EXPECT_EQ(column(grid, 0), (QStringList{"b.jpg", "c.jpeg", "a.JPG"}));
    m_view->Sort(SORT_BY_DATE, false);
    EXPECT_EQ(column(grid, 0), (QStringList{"b.jpg", "a.JPG", "c.jpeg"}));
    m_view->Sort(SORT_BY_NAME, false); // by text, byte-wise
    EXPECT_EQ(column(grid, 0), (QStringList{"a.JPG", "b.jpg", "c.jpeg"}));
    // Image properties: widths, then heights.
    grid.SortItems(2, true);
    EXPECT_EQ(column(grid, 2), (QStringList{"100x200x8", "640x100x24", "640x480x24"}));
}

TEST_F(GridFixture, GalleriesCompareOverLargeFolders)
{
    // The sizes are chosen to go wrong in 32 bits: 4 GiB + 4096 would wrap to 4096 and equal
    // Small, and 3 GiB would turn negative as a signed number.
    const qint64 gib = 1LL << 30;
    const struct
    {
        const char* name;
        qint64 bytes;
    } rows[] = {{"Huge", 4 * gib + 4096}, {"Small", 4096}, {"Big", 3 * gib}};
    for (const auto& r : rows) {
        const int id = addGallery(QString::fromLatin1(r.name), 0);
        QFile f(db().GetGalleryPath(id) + QStringLiteral("/blob.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the length is set and no data is written, so on a file system with sparse files
        // these gigabytes take hardly any space.
        ASSERT_TRUE(f.resize(r.bytes)); // sparse
    }
    ASSERT_TRUE(db().LoadGalleries());
    CGalleriesGrid& grid = showGalleries();
    ASSERT_EQ(grid.GetRowCount(), 4);
    grid.SortItems(5, true);
    EXPECT_EQ(column(grid, 0), (QStringList{"Small", "Big", "Huge"}));
    grid.SortItems(5, false);
    EXPECT_EQ(column(grid, 0), (QStringList{"Huge", "Big", "Small"}));
    grid.SortItems(0, true);
    // Sorting by name puts Big into row 1, the row the size check below reads.
    EXPECT_EQ(column(grid, 0), (QStringList{"Big", "Huge", "Small"}));
    // 3 GiB is 3 * 1,048,576 = 3,145,728 units of 1024 bytes, shown with thousands separators.
    EXPECT_EQ(grid.GetItemText(1, 5), QStringLiteral("3,145,728Kb"));
}

// A click on a heading of either grid of the view chooses no column: the
// rows chosen before stay, whole, and they are what the view counts.
TEST_F(GridFixture, AHeadingClickLeavesTheChosenRowsWholeInBothGrids)
{
    const int gallery = addGallery(QStringLiteral("Keys"), 3);
    addGallery(QStringLiteral("Other"));
    ASSERT_TRUE(db().LoadGalleries());
    m_view->OnViewCommand(33028); // Details
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    // Each grid is fetched by a function when its turn comes: showing the galleries changes the
    // content kind, which must not happen before the details grid has been tested.
    const struct
    {
        const char* name;
        std::function<CTableCtrl&()> show;
        int kind;
    } grids[] = {
        {"details", [&]() -> CTableCtrl& { return *m_view->detailsGrid(); }, 2},
        {"galleries", [&]() -> CTableCtrl& { return showGalleries(); }, 4},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(g.name);
        CTableCtrl& grid = g.show();
        // The heading and at least two data rows, since row 2 is clicked next and another row must
        // be there to stay unselected.
        ASSERT_GE(grid.GetRowCount(), 3);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 1));
        // Each heading is clicked in turn without choosing row 2 again, so damage done by one
        // click also shows in the checks after the next.
        for (int heading = 0; heading < grid.GetColumnCount(); ++heading) {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 0, heading));
            QCoreApplication::processEvents();
            for (int row = 1; row < grid.GetRowCount(); ++row)
                for (int col = 0; col < grid.GetColumnCount(); ++col)
                    EXPECT_EQ(grid.IsCellSelected(row, col), row == 2)
                        << "heading " << heading << ", cell " << row << "," << col;
            // The view's count is what its commands go by, so it must agree with the cells and
            // stay at one.
            EXPECT_EQ(m_view->SelectedCount(g.kind), 1) << "heading " << heading;
        }
    }
}

// A selection made with the keyboard is the selection the commands count:
// every cell of each chosen row is highlighted, the status bar tells the
// files and Upload Full Images is enabled, whichever column has the focus.
TEST_F(GridFixture, AKeyboardSelectionSelectsWholeRowsForTheCommands)
{
    const int gallery = addGallery(QStringLiteral("Keys"), 4);
    m_view->OnViewCommand(33028); // Details
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    CReportGrid& grid = *m_view->detailsGrid();
    ASSERT_EQ(grid.GetRowCount(), 5);
    // One size serves for the whole gallery, as the four images are written from the same bytes.
    const qint64 size = QFileInfo(db().GetGalleryPath(gallery) + QStringLiteral("/g000.jpg")).size();
    const QColor kSelection(0x85, 0xB4, 0xE3); // the details grid's own
    // Asks the command rules as the frame would, with the view as the source of the selection, so
    // the answer depends on what the view counts.
    const auto uploadEnabled = [&] {
        zel::frame::CommandState state;
        state.contentKind = 2;
        state.view = m_view.get();
        state.databaseOpen = true;
        return zel::frame::commandStatus(zel::frame::ID_UPLOAD_FULL_IMAGES, state).enabled;
    };
    // The rows chosen: each cell of them selected, no other cell, and what
    // the view counts.
    const auto expectRows = [&](const std::vector<int>& rows, const char* how) {
        SCOPED_TRACE(how);
        for (int row = 1; row < grid.GetRowCount(); ++row) {
            const bool chosen = std::find(rows.begin(), rows.end(), row) != rows.end();
            for (int col = 0; col < grid.GetColumnCount(); ++col)
                EXPECT_EQ(grid.IsCellSelected(row, col), chosen) << row << "," << col;
            EXPECT_EQ(grid.ItemOfRow(row)->m_selected, chosen) << row;
        }
        // What is highlighted is what is selected: each cell of a chosen row
        // drawn on the selection colour, no other.
        QCoreApplication::processEvents();
        const QImage shot = grid.viewport()->grab().toImage();
        for (int row = 1; row < grid.GetRowCount(); ++row) {
            const bool chosen = std::find(rows.begin(), rows.end(), row) != rows.end();
            for (int col = 0; col < grid.GetColumnCount(); ++col) {
                RECT r;
                ASSERT_TRUE(grid.GetCellRect(row, col, r));
                // Two pixels in from the top right corner, where the background shows and is
                // unlikely to be covered by text.
                EXPECT_EQ(QColor(shot.pixel(r.right - 2, r.top + 2)) == kSelection, chosen) << row << "," << col;
            }
        }
        EXPECT_EQ(grid.SelectedRows(), rows);
        EXPECT_EQ(m_view->SelectedCount(2), int(rows.size()));
        // An empty selection gives an empty text, not "0 files". Otherwise the size is that of one
        // file times the number of rows, in units of 1024 bytes.
        EXPECT_EQ(m_host.selected, rows.empty() ? QString()
                                                : QString::asprintf("Selected %d files (%.1f KB)", int(rows.size()),
                                                                    double(size) * double(rows.size()) / 1024.0));
        EXPECT_EQ(uploadEnabled(), !rows.empty());
    };
    // The state before any key: this shows that the helper can also report an unselected grid and
    // a disabled command.
    expectRows({}, "nothing chosen");
    const struct
    {
        int focusColumn;
        const char* name;
    } columns[] = {{0, "focus on the name"}, {1, "focus on the size"}, {4, "focus on the date"}};
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        grid.setFocus();
        // The focused column is varied because a cell-based grid could select just the focused
        // cell or its column, not the whole row.
        grid.SetFocusCell(1, c.focusColumn);
        QTest::keyClick(grid.viewport(), Qt::Key_A, Qt::ControlModifier);
        expectRows({1, 2, 3, 4}, "Ctrl+A");
        // The click chooses row 2 alone and makes it the fixed end for the Shift keys that follow.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, c.focusColumn));
        expectRows({2}, "a click");
        QTest::keyClick(grid.viewport(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid.viewport(), Qt::Key_Down, Qt::ShiftModifier);
        expectRows({2, 3, 4}, "Shift+Down twice");
        // Shift+Up moves the free end back from row 4 to row 3, so the range shrinks; the fixed
        // end stays at row 2.
        QTest::keyClick(grid.viewport(), Qt::Key_Up, Qt::ShiftModifier);
        expectRows({2, 3}, "then Shift+Up");
        // Without Shift the focus goes from row 3 to row 2, and the range collapses to that one
        // row.
        QTest::keyClick(grid.viewport(), Qt::Key_Up);
        expectRows({2}, "a plain Up");
        // The view's own commands come last in each round: they must reach the same state as the
        // keys, both for nothing and for everything selected.
        m_view->DeselectAll();
        expectRows({}, "Deselect All");
        m_view->SelectAll();
        expectRows({1, 2, 3, 4}, "Select All");
    }
}
