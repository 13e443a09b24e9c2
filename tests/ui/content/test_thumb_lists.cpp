// The main view's lists without widgets: placement, hit tests, selection,
// keys, the size summary, list ids, the order-check list and the transfer
// lock.

// Local
#include "store/db/OrderItem.h"
#include "store/thumbs/TNStorage.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/store/db/CatalogueFixture.h"
#include "tests/support/TestEnvironment.h"
#include "ui/content/ThumbLists.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <gtest/gtest.h>
#include <set>

using namespace zel::content;
using namespace zel::test;

namespace {

// Runs the main view's list functions on plain vectors of items, mostly through tables of cases,
// and then on real files. The layout tests give positions that IndexFromPoint and
// DropTargetFromPoint must invert; the selection and key tests set flags on the items, call one
// function and read the flags back as indices. The tests on disk fill a store or catalogue first,
// then build a folder, gallery or order list from it and compare ids and facts. The helper here
// gives consecutive ids from kFirstItemId, so an item's id is its index plus a constant, and
// results can be matched to items by id.
ThumbItems makeItems(int n)
{
    ThumbItems items;
    for (int i = 0; i < n; ++i) {
        items.push_back(std::make_unique<CThumbItem>(kFirstItemId + std::uint32_t(i)));
        items.back()->m_path = QStringLiteral("/f/img%1.jpg").arg(i);
        items.back()->m_fileSize = 2048;
    }
    return items;
}

// The indices come out in ascending order whatever the order of selecting, so the expected lists
// have to be written in ascending order too.
std::vector<int> selection(const ThumbItems& items)
{
    std::vector<int> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->m_selected)
            out.push_back(int(i));
    }
    return out;
}

// A tile metric with easy numbers: cells 10 x 10, gaps 1 (pitch 11).
CellMetrics smallTiles()
{
    return CellMetrics::tiles(8, 8);
}

} // namespace

TEST(ThumbLayout, ColumnsRowsAndScrollBarRoom)
{
    const CellMetrics m = smallTiles(); // cell 10, gap 1: pitch 11
    constexpr int Bar = 15;
    struct Row
    {
        const char* what;
        int count;
        QSize available;
        // n columns need 11 * n - 1 units, as the last one has no gap after it. With 90 items in
        // 98 x 40, nine columns would need ten rows, 109 high. The bar then takes 15, and the 83
        // units left hold seven columns: (83 + 1) / 11 = 7.
        int columns;
        int rows;
        // Follows from the columns that fit, not from the items present: a single item in a width
        // of 100 still gives 98. A view narrower than a cell keeps one column, so the extent can
        // be wider than the view.
        QSize extent;
    } rows[] = {
        {"one item", 1, {100, 100}, 9, 1, {98, 10}},
        {"exactly nine cells wide", 9, {98, 100}, 9, 1, {98, 10}},
        {"one unit short of nine", 9, {97, 100}, 8, 2, {87, 21}},
        {"too high: room for the bar", 90, {98, 40}, 7, 13, {76, 142}},
        {"a bar's worth wider", 90, {113, 40}, 9, 10, {98, 109}},
        {"four rows overflow by two", 30, {98, 40}, 7, 5, {76, 54}},
        {"narrower than one cell", 3, {5, 100}, 1, 3, {10, 32}},
    };
    for (const Row& r : rows) {
        ThumbItems items = makeItems(r.count);
        ThumbLayout layout;
        LayoutThumbItems(layout, items, m, r.available, Bar);
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(layout.valid);
        EXPECT_EQ(layout.columns, r.columns);
        EXPECT_EQ(layout.rows, r.rows);
        EXPECT_EQ(layout.extent, r.extent);
        const auto& last = items.back();
        // Items run row by row. For 90 items in seven columns the last index is 89, column 5 and
        // row 12, so it sits at (55, 132).
        EXPECT_EQ(last->m_x, 11 * ((r.count - 1) % r.columns));
        EXPECT_EQ(last->m_y, 11 * ((r.count - 1) / r.columns));
    }
    ThumbItems none;
    ThumbLayout layout;
    layout.scroll = QPoint(0, 40);
    LayoutThumbItems(layout, none, m, QSize(100, 100), Bar);
    // With no items the column count is 0, so code that divides by it has to look at valid first.
    EXPECT_FALSE(layout.valid);
    EXPECT_EQ(layout.extent, kEmptyExtent);
    EXPECT_EQ(layout.columns, 0);
}

TEST(ThumbLayout, NearAScrollBarsWorthOfWidth)
{
    const CellMetrics m = smallTiles();
    constexpr int Bar = 15;
    // 9 columns need 98; 50 items then need 6 rows (65 high) in a 40-high view.
    struct Row
    {
        int width;
        // At width 112 the bar leaves 97, one short of nine columns, hence 8. At 113 it leaves
        // exactly 98 and nine fit. Ten more units are not enough for a tenth.
        int columns;
    } rows[] = {{98, 7}, {98 + Bar - 1, 8}, {98 + Bar, 9}, {98 + Bar + 10, 9}};
    for (const Row& r : rows) {
        ThumbItems items = makeItems(50);
        ThumbLayout layout;
        LayoutThumbItems(layout, items, m, QSize(r.width, 40), Bar);
        EXPECT_EQ(layout.columns, r.columns) << "width " << r.width;
    }
}

TEST(ThumbLayout, PositionsStayWhileTheColumnCountHolds)
{
    const CellMetrics m = smallTiles();
    ThumbItems items = makeItems(5);
    ThumbLayout layout;
    LayoutThumbItems(layout, items, m, QSize(50, 500), 15);
    items[4]->m_x = 777; // a stale position would survive a skipped pass
    // Widths 50 and 52 both hold four columns (51 / 11 and 53 / 11), so the positions are not
    // written again and the planted value stays.
    LayoutThumbItems(layout, items, m, QSize(52, 500), 15);
    EXPECT_EQ(items[4]->m_x, 777);
    // Width 30 holds two columns. The changed count forces a new pass, which puts index 4 in
    // column 0 of row 2, at y = 22.
    LayoutThumbItems(layout, items, m, QSize(30, 500), 15);
    EXPECT_EQ(layout.columns, 2);
    EXPECT_EQ(items[4]->m_x, 0);
    EXPECT_EQ(items[4]->m_y, 22);
}

TEST(ThumbHitTest, ItemFromPoint)
{
    const CellMetrics m = smallTiles();
    ThumbItems items = makeItems(7);
    ThumbLayout layout;
    LayoutThumbItems(layout, items, m, QSize(32, 500), 15); // 3 columns
    ASSERT_EQ(layout.columns, 3);
    struct Row
    {
        // An index is the row times the columns plus the column, each coordinate divided by the
        // pitch of 11: (0, 22) is row 2, so 2 * 3 + 0 = 6. Negative points need a test of their
        // own, because -1 / 11 is 0 in C++ and would hit the first item.
        QPoint p;
        int index;
    } rows[] = {
        {{0, 0}, 0},    {{9, 9}, 0},     {{10, 5}, 0}, // the gap belongs to the cell's pitch
        {{11, 0}, 1},   {{32, 0}, 2},    {{33, 0}, -1}, // right of the last column
        {{0, 22}, 6},   {{11, 22}, -1},  // past the end
        {{-1, 0}, -1},  {{5, 400}, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IndexFromPoint(layout, 7, m, r.p, true), r.index) << r.p.x() << "," << r.p.y();
    // Without the column test a point right of the last column runs on.
    EXPECT_EQ(IndexFromPoint(layout, 7, m, QPoint(33, 0), false), 3);
}

TEST(ThumbHitTest, DropTargetFromPoint)
{
    const CellMetrics m = CellMetrics::tiles(60, 60); // cell 62, pitch 63
    ThumbItems items = makeItems(5);
    // Only the size matters here, so the pixels are never set. A 60 x 60 picture fills the picture
    // area, which puts its centre 31 units into the cell.
    const QImage wide(60, 60, QImage::Format_RGB32);
    for (auto& item : items)
        item->SetBitmap(wide);
    ThumbLayout layout;
    LayoutThumbItems(layout, items, m, QSize(3 * 63 - 1, 1000), 15);
    ASSERT_EQ(layout.columns, 3);
    // Centre of a cell's picture: x + 1 + 30.
    items[4]->m_selected = true;
    struct Row
    {
        const char* what;
        QPoint p;
        // The index to insert before, or -1 for no drop. Less than 10 units from a centre gives no
        // target. From 10 units to the right the target is the next index, even when that item
        // starts the next row, as with 3 here.
        int target;
        // Five items have no index 5 to insert before, so the place behind the last one is
        // reported as index 4 with this flag set.
        bool atEnd;
    } rows[] = {
        {"left of the first centre", {5, 5}, 0, false},
        {"within 10 of a centre", {31 + 9, 5}, -1, false},
        {"exactly 10 right of it", {31 + 10, 5}, 1, false},
        {"right of the centre goes before the next", {60, 5}, 1, false},
        {"the gap after a row's last cell", {3 * 63 - 1, 5}, 3, false},
        {"right of the last column clamps to it", {3 * 63 + 40, 5}, 3, false},
        {"a selected cell", {63 + 5, 63 + 5}, -1, false},
        {"before a selected next cell", {60, 63 + 5}, -1, false},
        {"the cell after the last item", {2 * 63 + 5, 63 + 5}, 4, true},
        {"further past the end", {5, 2 * 63 + 5}, -1, false},
    };
    for (const Row& r : rows) {
        // Starts with the opposite of what nearly all the rows expect, so a path that forgot to
        // write the flag would fail.
        bool atEnd = true;
        EXPECT_EQ(DropTargetFromPoint(layout, items, m, r.p, atEnd), r.target) << r.what;
        EXPECT_EQ(atEnd, r.atEnd) << r.what;
    }
    // Right of the last item's centre: after it.
    items[4]->m_selected = false;
    bool atEnd = false;
    // The last item's centre is at 63 + 31 = 94. The point at 113 is 19 units to its right, so the
    // target would be index 5, which is past the end and becomes 4 with the flag set.
    EXPECT_EQ(DropTargetFromPoint(layout, items, m, QPoint(63 + 50, 63 + 5), atEnd), 4);
    EXPECT_TRUE(atEnd);
}

TEST(ThumbSelection, ClickSelect)
{
    struct Row
    {
        const char* what;
        std::vector<int> selected;
        int anchor;
        int click;
        // hot swaps the plain click and the ctrl click: with it a plain click toggles, and ctrl
        // selects the one item alone.
        bool ctrl, shift, hot;
        std::vector<int> expected;
        // Plain and ctrl clicks move the anchor to the clicked item, even when ctrl has just
        // deselected it. A shift click leaves it in place, so the next shift click ranges from the
        // same start. With no anchor the range starts at index 0, but no anchor is set.
        int expectedAnchor;
    } rows[] = {
        {"plain click selects only it", {0, 2}, -1, 3, false, false, false, {3}, 3},
        {"plain click on a selected item keeps all", {0, 2}, 0, 2, false, false, false, {0, 2}, 2},
        {"ctrl toggles on", {0}, 0, 3, true, false, false, {0, 3}, 3},
        {"ctrl toggles off", {0, 3}, 0, 3, true, false, false, {0}, 3},
        {"hot select: plain click toggles", {1}, 1, 4, false, false, true, {1, 4}, 4},
        {"hot select: ctrl selects only it", {1}, 1, 4, true, false, true, {4}, 4},
        {"shift from the anchor", {2}, 2, 5, false, true, false, {2, 3, 4, 5}, 2},
        {"shift backwards", {5}, 5, 1, false, true, false, {1, 2, 3, 4, 5}, 5},
        {"shift with no anchor starts at the first", {}, -1, 2, false, true, false, {0, 1, 2}, -1},
        {"clicking the anchor keeps it the anchor", {3}, 3, 3, false, false, false, {3}, 3},
    };
    for (const Row& r : rows) {
        ThumbItems items = makeItems(7);
        for (int i : r.selected)
            items[size_t(i)]->m_selected = true;
        if (r.anchor >= 0)
            items[size_t(r.anchor)]->m_anchor = true;
        ClickSelect(items, r.click, r.ctrl, r.shift, r.hot, -1);
        EXPECT_EQ(selection(items), r.expected) << r.what;
        EXPECT_EQ(anchorIndex(items), r.expectedAnchor) << r.what;
    }
}

TEST(ThumbSelection, ClickRedrawsChangesAndThePreviewPair)
{
    ThumbItems items = makeItems(5);
    items[1]->m_selected = true;
    ClickOutcome out = ClickSelect(items, 3, false, false, false, 0);
    // Item 1 loses the selection, 3 gains it, and 0 gives up the preview. Item 3 is both newly
    // selected and newly previewed, yet is listed once.
    EXPECT_EQ(out.redraw, (std::vector<int>{0, 1, 3}));
    EXPECT_TRUE(out.showPreview);
    // Item 3 is now the only one selected and already in the preview, so the same click changes
    // nothing.
    out = ClickSelect(items, 3, false, false, false, 3);
    EXPECT_TRUE(out.redraw.empty());
    EXPECT_FALSE(out.showPreview);
}

TEST(ThumbKeys, TargetsAtTheEdges)
{
    struct Row
    {
        int key;
        int current;
        int columns;
        bool ctrl;
        // Up and PageUp stay put when the full step would leave the list: PageUp from 2 with three
        // rows per page stays at 2. Down and PageDown go to the last item instead: Down from 5 in
        // seven columns would reach 12 and stops at 9. Home and End work within the row unless
        // ctrl is held, so in a single column they do not move.
        int target;
    } rows[] = {
        // 1 column, 10 items, 3 rows per page
        {Qt::Key_Up, 0, 1, false, 0},       {Qt::Key_Down, 9, 1, false, 9},    {Qt::Key_Down, 4, 1, false, 5},
        {Qt::Key_PageUp, 2, 1, false, 2},   {Qt::Key_PageUp, 3, 1, false, 0},  {Qt::Key_PageDown, 8, 1, false, 9},
        {Qt::Key_Home, 5, 1, false, 5},     {Qt::Key_End, 5, 1, false, 5},     {Qt::Key_Left, 0, 1, false, 0},
        {Qt::Key_Right, 9, 1, false, 9},
        // 7 columns, 10 items
        {Qt::Key_Up, 6, 7, false, 6},       {Qt::Key_Up, 8, 7, false, 1},      {Qt::Key_Down, 5, 7, false, 9},
        {Qt::Key_Down, 2, 7, false, 9},     {Qt::Key_Home, 9, 7, false, 7},    {Qt::Key_End, 2, 7, false, 6},
        {Qt::Key_End, 8, 7, false, 9},      {Qt::Key_Home, 9, 7, true, 0},     {Qt::Key_End, 2, 7, true, 9},
        {Qt::Key_Left, 7, 7, false, 6},     {Qt::Key_PageDown, 0, 7, false, 9}, {Qt::Key_PageUp, 9, 7, false, 9},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KeyTarget(r.key, r.current, r.columns, 10, 3, r.ctrl), r.target)
            << "key " << std::hex << r.key << std::dec << " from " << r.current << " with " << r.columns << " columns";
}

TEST(ThumbKeys, RangeAnchorIsTheKeyboardsOwn)
{
    ThumbItems items = makeItems(10);
    // -1 means that the keys have not started a range yet. KeySelect takes this by reference and
    // fills it in, so the caller has to keep it from one key to the next.
    int rangeAnchor = -1;
    items[2]->m_anchor = true;
    // Shift+Right from 2: the range starts where the keys began.
    KeySelect(items, 2, 3, true, rangeAnchor);
    EXPECT_EQ(rangeAnchor, 2);
    EXPECT_EQ(selection(items), (std::vector<int>{2, 3}));
    // The item anchor follows the key's target, while the range anchor stays at 2. They are two
    // separate things.
    EXPECT_EQ(anchorIndex(items), 3);
    // Plain arrow: only the new item; the range anchor follows.
    KeySelect(items, 3, 4, false, rangeAnchor);
    EXPECT_EQ(selection(items), (std::vector<int>{4}));
    EXPECT_EQ(rangeAnchor, 4);
    // A click elsewhere does not move the range anchor; Shift+arrow ranges from it.
    ClickSelect(items, 8, false, false, false, -1);
    KeySelect(items, 8, 7, true, rangeAnchor);
    // The range runs from 4, where the last plain arrow ended, to 7. Item 8 loses the selection
    // that the click gave it, as it is outside the range.
    EXPECT_EQ(selection(items), (std::vector<int>{4, 5, 6, 7}));
}

TEST(ThumbSummary, SizesAndUnknownSizes)
{
    ThumbItems items = makeItems(3);
    items[0]->m_fileSize = 1024;
    items[1]->m_fileSize = 512;
    items[2]->m_fileSize = 3072;
    items[2]->m_selected = true;
    SizeSummary s = summarize(items);
    // 1024 + 512 + 3072 bytes make 4608, which is 4.5 KB.
    EXPECT_EQ(totalText(s), QStringLiteral("  Total 3 files (4.5 KB)"));
    EXPECT_EQ(selectedText(s), QStringLiteral("Selected 1 files (3.0 KB)"));
    items[1]->m_fileSize = -1;
    s = summarize(items);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.selectedCount, 1);
    EXPECT_EQ(totalText(s), QStringLiteral("  Total 3 files (size unknown)"));
    // The selected item's own size is known, 3072, yet one unknown size in the list makes the
    // selected total unknown as well.
    EXPECT_EQ(selectedText(s), QStringLiteral("Selected 1 files (size unknown)"));
    // Nothing shown, or nothing selected, says nothing; a size not above 0
    // is unknown.
    struct Case
    {
        // The sizes are kept in KB, as 8.0 here prints as 8.0 KB. A total count of 0 also silences
        // the selected text, even with a selected count of 3.
        SizeSummary summary;
        QString total, selected;
    };
    const std::vector<Case> cases = {
        {{0, 0.0, 0, 0.0}, "", ""},
        {{0, 120.0, 3, 4.0}, "", ""},
        {{4, 8.0, 0, 0.0}, "  Total 4 files (8.0 KB)", ""},
        {{2, 0.0, 1, 0.0}, "  Total 2 files (size unknown)", "Selected 1 files (size unknown)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(totalText(c.summary), c.total);
        EXPECT_EQ(selectedText(c.summary), c.selected);
    }
}

TEST(TransferLock, GalleryFolderPrefixes)
{
    struct Row
    {
        const char* what;
        QStringList paths;
        QString folder;
        bool inTransfer;
    } rows[] = {
        {"an image inside", {"/g/a/x.jpg"}, "/g/a", true},
        {"the gallery's folder itself", {"/g/a"}, "/g/a", true},
        {"a trailing '/' on the folder", {"/g/a/x.jpg"}, "/g/a/", true},
        {"a trailing '/' on the path", {"/g/a/"}, "/g/a", true},
        {"a sibling with a common prefix", {"/g/ab/x"}, "/g/a", false},
        {"case differs", {"/g/A/x.jpg"}, "/g/a", false},
        {"an empty list", {}, "/g/a", false},
        {"one of several", {"/h/1.jpg", "/g/a/deep/2.jpg"}, "/g/a", true},
    };
    for (const Row& r : rows) {
        TransferList list;
        for (const QString& p : r.paths)
            list.add(p);
        // The prefix must end at a '/' or at the end of the path, so "/g/ab/x" is not inside
        // "/g/a". The comparison is case-sensitive.
        EXPECT_EQ(list.containsInFolder(r.folder), r.inTransfer) << r.what;
    }
    TransferList list;
    list.add("/g/a/x.jpg");
    list.add("/g/a/x.jpg");
    list.remove("/g/a/x.jpg");
    EXPECT_FALSE(list.contains("/g/a/x.jpg")) << "added twice, held once";
    EXPECT_FALSE(list.contains("x.jpg")) << "exact equality";
}

TEST(ThumbResults, StaleBatchesAndForeignIdsAreDropped)
{
    ThumbItems folder = makeItems(3), gallery;
    TNResult r;
    r.kind = 2;
    r.batch = 7;
    r.item.id = kFirstItemId + 1;
    r.item.fileSize = 4096;
    r.item.info[2] = 120;
    r.thumbnail = QImage(8, 8, QImage::Format_RGB32);
    CThumbItem* item = nullptr;
    // The result carries batch 7 while the list is at 8. It has to be refused before the lookup,
    // since its id does exist in the folder list and would match a picture from an earlier
    // listing.
    EXPECT_EQ(applyResult(r, 8, folder, gallery, item), ResultAction::Dropped);
    EXPECT_FALSE(folder[1]->m_hasThumbnail);
    EXPECT_EQ(applyResult(r, 7, folder, gallery, item), ResultAction::Applied);
    EXPECT_EQ(item, folder[1].get());
    EXPECT_TRUE(item->m_hasThumbnail);
    EXPECT_EQ(item->m_fileSize, 4096);
    // The gallery id decides which list is searched. The item's id still exists in the folder
    // list, so looking there would wrongly apply the result.
    r.item.galleryId = 3; // a gallery result: the gallery list has no such id
    EXPECT_EQ(applyResult(r, 7, folder, gallery, item), ResultAction::Dropped);
    TNResult end;
    end.kind = 5;
    // End markers pass the same batch test as pictures, so a late marker of an older batch cannot
    // end the current one.
    end.batch = 6;
    EXPECT_EQ(applyResult(end, 7, folder, gallery, item), ResultAction::Dropped) << "an older end marker";
    end.batch = 7;
    EXPECT_EQ(applyResult(end, 7, folder, gallery, item), ResultAction::Ended);
}

namespace {

// Adds a drive test that accepts any path to the catalogue fixture, so the stores do not depend on
// where the temporary folders lie. The test is set through a static function and outlives the
// object, so TearDown has to clear it for the tests that follow.
class ThumbListsOnDisk : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; });
    }
    void TearDown() override { CZEL_TN_Storage::setFixedDriveTest(nullptr); }

    static void writeJpeg(const QString& path, QColor colour = Qt::red, int w = 40, int h = 30)
    {
        // A failed ASSERT returns only from this helper; the calling test goes on without the
        // file.
        ASSERT_TRUE(writeFile(path, jpegBytes(solidImage(w, h, colour))));
    }
};

std::vector<std::pair<QString, std::uint32_t>> namesAndIds(const HeaderList& headers)
{
    std::vector<std::pair<QString, std::uint32_t>> out;
    for (const auto& h : headers)
        out.emplace_back(h.name, h.id);
    return out;
}

using NameIds = std::vector<std::pair<QString, std::uint32_t>>;

} // namespace

TEST_F(ThumbListsOnDisk, FolderIdsFollowTheNameOrderWithCaseTwinsAndStoreOnlyRecordsLast)
{
    TempFolder folder;
    // "A.jpg" and "a.jpg" have to be two files, which needs a case-sensitive file system.
    for (const char* name : {"b.jpg", "A.jpg", "a.jpg", "C.JPG"})
        writeJpeg(folder.file(name));
    {
        // The block ends this storage's life before the second one opens the folder, so the second
        // can know the record only from what Flush wrote.
        CZEL_TN_Storage old(1);
        old.EnterFolder(folder.path());
        TN_Header gone;
        // By name this would sort ahead of all the files. Its place at the end, with id 203, comes
        // from having no file.
        gone.name = "0gone.jpg";
        old.AddTN(gone.name, QImage(4, 4, QImage::Format_RGB32), gone);
        old.Flush();
    }
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    CreateEmptyFolderThumbnails(folder.path(), store, headers, items);
    EXPECT_EQ(namesAndIds(headers), (NameIds{{"A.jpg", 199}, {"a.jpg", 200}, {"b.jpg", 201}, {"C.JPG", 202},
                                             {"0gone.jpg", 203}}));
    // State 4 marks a record without a file. It gets a header and an id but no item, hence five
    // headers and four items.
    EXPECT_EQ(headers.back().state, 4);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1]->m_path, folder.file("a.jpg"));
    EXPECT_EQ(items[1]->m_galleryId, 0);
    EXPECT_EQ(items[1]->m_fileSize, QFileInfo(folder.file("a.jpg")).size()) << "from the listing, before any thumbnail";
    EXPECT_EQ(items[1]->m_fileInfo[2], 0u) << "the picture's facts come with the thumbnail";
}

TEST_F(ThumbListsOnDisk, UpToDateItemsTakeTheirFactsFromTheStore)
{
    TempFolder folder;
    writeJpeg(folder.file("x.jpg"));
    time_t time = 0;
    quint32 size = 0;
    ASSERT_TRUE(GetFileTimeAndSize(folder.file("x.jpg"), time, size));
    {
        CZEL_TN_Storage old(1);
        old.EnterFolder(folder.path());
        TN_Header h;
        h.name = "x.jpg";
        // The record takes the time and size of the file itself, so that it counts as up to date.
        h.fileTime = std::uint32_t(time);
        h.fileSize = size;
        h.info = {1, 0, 40, 30, 24, 72, 72};
        old.AddTN(h.name, QImage(4, 3, QImage::Format_RGB32), h);
        old.Flush();
    }
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    CreateEmptyFolderThumbnails(folder.path(), store, headers, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(headers[0].state, 1);
    EXPECT_EQ(items[0]->m_fileSize, qint64(size));
    // The text is there without a thumbnail having been applied, so the width, height and depth
    // come from the stored record.
    EXPECT_EQ(items[0]->m_infoText, QString::asprintf("40x30x24bit %.0fKB", size / 1024.0));
}

TEST_F(ThumbListsOnDisk, GalleryIdsFromSequenceNumbersWithTwinsAndRowsWithoutFiles)
{
    const int gallery = addGallery("Twins");
    const QString folder = m_db.GetGalleryPath(gallery);
    for (const char* name : {"P.jpg", "p.jpg", "q.jpg"})
        writeJpeg(folder + "/" + name);
    ASSERT_TRUE(m_db.LocalSync(gallery));
    // The catalogue keeps names case-insensitively: one twin gets the row.
    std::vector<GalleryImageEntry> rows;
    ASSERT_TRUE(m_db.LoadGalleryImages(gallery, rows));
    // Three files make two rows, because the catalogue takes "P.jpg" and "p.jpg" as one name.
    ASSERT_EQ(rows.size(), 2u);
    // Deleted after the sync, so that its row is still there when the list is built. The call
    // below drops it, which leaves one row.
    QFile::remove(folder + "/q.jpg"); // a row whose file went

    CZEL_TN_Storage store(2);
    store.setMemoryOnly(true); // left from an order check
    QString shownFolder;
    HeaderList headers;
    ThumbItems items;
    QStringList leftOut;
    CreateEmptyGalleryThumbnails(m_db, gallery, store, shownFolder, headers, items, &leftOut);
    EXPECT_FALSE(store.isMemoryOnly());
    EXPECT_EQ(shownFolder, folder);
    ASSERT_TRUE(m_db.LoadGalleryImages(gallery, rows));
    ASSERT_EQ(rows.size(), 1u);
    // Which twin got the row is not fixed, so the test reads the name back and derives the
    // left-out one from it.
    const QString rowName = rows[0].FileName;
    // The row meets the file of exactly its name; the other twin would take
    // its row and is left out of the gallery.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->fileName(), rowName);
    // Gallery ids come from the sequence number: a row numbered 1 gives id 200.
    EXPECT_EQ(items[0]->m_id, std::uint32_t(rows[0].SeqNumber + 199));
    EXPECT_EQ(items[0]->m_imageId, rows[0].ImageID);
    EXPECT_EQ(items[0]->m_galleryId, gallery);
    EXPECT_EQ(leftOut, QStringList{rowName == "P.jpg" ? "p.jpg" : "P.jpg"});
}

TEST_F(ThumbListsOnDisk, GalleryItemsWithoutRowsAndRecordsWithoutFilesHaveIdsOfTheirOwn)
{
    const int gallery = addGallery("Refused");
    const QString folder = m_db.GetGalleryPath(gallery);
    writeJpeg(folder + "/a.jpg");
    // Has to run before the trigger exists and before the other files are written, so that a.jpg
    // is the only file with a row.
    ASSERT_TRUE(m_db.LocalSync(gallery)); // a.jpg has a row
    {
        CZEL_TN_Storage old(2);
        old.EnterFolder(folder);
        TN_Header gone;
        gone.name = "gone.jpg";
        old.AddTN(gone.name, QImage(4, 4, QImage::Format_RGB32), gone);
        old.Flush();
    }
    // The catalogue refuses new rows: the files that came since have none.
    ASSERT_TRUE(raw()->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON GalleryImages BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    for (const char* name : {"b.jpg", "c.jpg", "d.jpg"})
        writeJpeg(folder + "/" + name);

    CZEL_TN_Storage store(2);
    QString shownFolder;
    HeaderList headers;
    ThumbItems items;
    CreateEmptyGalleryThumbnails(m_db, gallery, store, shownFolder, headers, items);
    ASSERT_EQ(items.size(), 4u);
    // Four files and the stored record of gone.jpg make five headers, while only the files become
    // items.
    ASSERT_EQ(headers.size(), 5u);
    std::set<std::uint32_t> ids;
    for (const auto& h : headers)
        ids.insert(h.id);
    EXPECT_EQ(ids.size(), headers.size()) << "every item and record has an id of its own";
    for (const auto& item : items) {
        EXPECT_GE(item->m_id, 199u);
        // With a shared id the lookup would return the same item for both, and results for one
        // would land on the other.
        EXPECT_EQ(findById(items, item->m_id), item.get()) << item->fileName().toStdString();
    }
    EXPECT_EQ(items[0]->fileName(), "a.jpg") << "the row's item first";
}

TEST_F(ThumbListsOnDisk, CheckOrderListMissingFileCaseOnlyNameAndAStoreNeverWritten)
{
    const int gallery = addGallery("Orders");
    const QString folder = m_db.GetGalleryPath(gallery);
    writeJpeg(folder + "/one.jpg", Qt::blue, 200, 100);
    writeJpeg(folder + "/Two.jpg", Qt::green);
    std::vector<OrderItem> order(3);
    // The last number is the order's image id, which comes back as m_orderImageId. The item's own
    // id is counted from 199 independently of it.
    order[0] = {gallery, 1, "one.jpg", 501};
    order[1] = {gallery, 2, "missing.jpg", 502};
    order[2] = {gallery, 3, "two.jpg", 503}; // only "Two.jpg" exists
    CZEL_TN_Storage store(2);
    store.EnterFolder(folder);
    ThumbItems items;
    CreateCheckOrderThumbnails(m_db, order, store, items);
    // Entries without a file of exactly that name are passed over and leave no empty item behind.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_id, 199u);
    EXPECT_EQ(items[0]->m_path, folder + "/one.jpg");
    EXPECT_EQ(items[0]->m_state, 1);
    EXPECT_EQ(items[0]->m_orderImageId, 501);
    // Order items have their thumbnail when the call returns, with no result to apply later. 200 x
    // 100 is scaled by 0.6 to 120 x 60.
    ASSERT_TRUE(items[0]->m_hasThumbnail);
    EXPECT_EQ(items[0]->m_thumbnail.size(), QSize(120, 60));
    EXPECT_TRUE(store.isMemoryOnly());
    // Flush is what writes the store in the other tests, so both it and Close run before the check
    // that no file exists.
    store.Flush();
    store.Close();
    EXPECT_FALSE(QFile::exists(CZEL_TN_Storage::storeFilePath(folder))) << "the order store is never written";
}
