// The main view: what it shows as the requested state changes, its
// view-type commands, the provider's progress and status texts, the item
// menus, the transfer lock and the tooltip.

// Local
#include "core/thread/Thread.h"
#include "core/ui/Contrast.h"
#include "tests/ui/view/ViewFixture.h"
#include "core/trace/Trace.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/PopupMenu.h"

// Qt
#include <QFile>
#include <QScrollBar>
#include <QtEndian>
#include <QTest>

// System
#include <algorithm>
#include <thread>

using namespace zel::test;

namespace {

// One menu as the runner in ContextMenusByKindAndSelection saw it. The runner adds one of these
// per call, so the index in its list is the order in which the menus were asked for.
struct MenuCall
{
    int menuId = 0;
    // The ids of the enabled entries in menu order; an entry with id 0 is left out. The test
    // compares whole vectors, so a changed order fails as well as a missing id.
    std::vector<int> enabled;
};

} // namespace

TEST_F(ViewFixture, FolderShowsItsImagesWithThumbnailsAndStatusTexts)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 6);
    showFolder(folder.path());
    // The checks follow showFolder with no further wait: it is relied on to return when the
    // thumbnails have been made. Tests that need the provider still at work call SetCurrentFolder
    // themselves.
    ASSERT_EQ(m_view->ItemCount(1), 6);
    for (const auto& item : m_view->folderItems())
        EXPECT_TRUE(item->m_hasThumbnail);
    EXPECT_EQ(m_host.progressBegun, 1) << "six items show the progress";
    EXPECT_EQ(m_host.progressSteps, 6);
    // Being told of the end more than once is accepted; what matters is that a progress once begun
    // does not stay open.
    EXPECT_GE(m_host.progressEnded, 1);
    const QString folderName = QDir(folder.path()).dirName();
    // The files are numbered from 000, so f005.jpg is the last of the six. The text names the
    // folder without its path.
    EXPECT_TRUE(m_host.statusTexts.contains(QStringLiteral("Building TN for %1 f005.jpg").arg(folderName)));
    // The two leading blanks are part of the text. The check stops at the bracket, as the size
    // after it depends on how the pictures were encoded.
    EXPECT_TRUE(m_host.total.startsWith(QStringLiteral("  Total 6 files (")));
    EXPECT_EQ(m_host.selected, QString()) << "nothing selected says nothing";
}

// The system refusing a thread, for the provider or for one of its
// creation workers: the folder is shown without thumbnails, the refusal is
// told in the status, and the next folder gets its thumbnails again.
TEST_F(ViewFixture, ARefusedThreadLeavesTheFolderWithoutThumbnails)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 6);
    // The first creation worker, the second, and the provider's own thread
    // (made after one worker per core).
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // The numbers are 1-based counts of thread creations. With four cores they are 1, 2 and 5;
    // with one core they are 1, 2 and 2, so the last case just repeats the second.
    for (const int refused : {1, 2, cores + 1}) {
        SCOPED_TRACE(refused);
        // Showing an empty folder in between makes the later showFolder a real change of folder in
        // each round. It comes before the hook is set, so the creations it may cause are not
        // counted.
        TempFolder away;
        showFolder(away.path());
        int made = 0;
        // The hook counts every creation it is asked about and refuses just the one whose number
        // matches, so the others in the same batch succeed. It holds a reference to `made` and is
        // taken out again right after the folder is shown, before an ASSERT_ below can leave the
        // loop.
        zel::thread::setThreadCreationRefusal([&] { return ++made == refused; });
        m_host.statusTexts.clear();
        m_host.progressBegun = 0;
        showFolder(folder.path());
        zel::thread::setThreadCreationRefusal(nullptr);
        EXPECT_EQ(m_view->ItemCount(1), 6);
        EXPECT_FALSE(m_view->isProviderRunning());
        for (const auto& item : m_view->folderItems())
            EXPECT_FALSE(item->m_hasThumbnail);
        ASSERT_FALSE(m_host.statusTexts.isEmpty());
        EXPECT_TRUE(m_host.statusTexts.last().startsWith("Thumbnails can not be made for " + folder.path()))
            << m_host.statusTexts.last().toStdString();
        // Six items would show the progress otherwise, as the first test has it. A batch that
        // can't start must not open a progress that nothing would then close.
        EXPECT_EQ(m_host.progressBegun, 0);
    }
    // No hook is set any more, so this shows that a refusal leaves no lasting state behind in the
    // view or its provider.
    TempFolder next;
    writeJpegs(next.path(), "n", 2);
    showFolder(next.path());
    for (const auto& item : m_view->folderItems())
        EXPECT_TRUE(item->m_hasThumbnail);
}

// The lower side of the limit: five items stay silent while six, in the first test, begin a
// progress. Moving the limit means changing both tests.
TEST_F(ViewFixture, FiveItemsShowNoProgress)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 5);
    showFolder(folder.path());
    EXPECT_EQ(m_view->ItemCount(1), 5);
    EXPECT_EQ(m_host.progressBegun, 0);
}

TEST_F(ViewFixture, NoDatabaseNoChange)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    // The database goes before the folder is chosen, so the change is requested of a view that has
    // none. It has to leave both the empty list and the shown folder as they were, with "." as the
    // folder at the start.
    m_app.m_pDB.reset();
    m_app.SetCurrentFolder(folder.path());
    EXPECT_EQ(m_view->ItemCount(1), 0);
    EXPECT_EQ(m_view->shownFolder(), QStringLiteral("."));
}

TEST_F(ViewFixture, ScrollPositionsKeptAcrossKindsAndResetByTiles)
{
    TempFolder folder;
    // Eighty items in each list make both of them taller than the viewport, so there is something
    // to scroll. The positions run: folder 300, gallery 0 then 200, folder 300 again, gallery 200
    // again, and 0 after the tile command.
    writeJpegs(folder.path(), "f", 80);
    const int gallery = addGallery("G", 80);
    showFolder(folder.path());
    // A scroll bar can't go past its maximum, so with a shorter list the position 300 would not be
    // reached and the later comparisons would fail for the wrong reason.
    ASSERT_GT(m_view->verticalScrollBar()->maximum(), 300);
    m_view->scrollTo(QPoint(0, 300));

    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    EXPECT_EQ(m_view->shownKind(), 2);
    EXPECT_EQ(m_view->shownGallery(), gallery);
    EXPECT_EQ(m_view->ItemCount(2), 80);
    // The gallery has not been shown before, so it starts at the top and does not take over the
    // folder's 300.
    EXPECT_EQ(m_view->scrollPosition(), QPoint(0, 0));
    m_view->scrollTo(QPoint(0, 200));

    m_app.SetContentKind(1);
    settle();
    EXPECT_EQ(m_view->scrollPosition(), QPoint(0, 300)) << "the folder's own position back";
    m_app.SetContentKind(2);
    settle();
    EXPECT_EQ(m_view->scrollPosition(), QPoint(0, 200)) << "and the gallery's";

    m_view->OnViewCommand(33079); // Tile
    settle();
    EXPECT_TRUE(m_view->shownTile());
    EXPECT_EQ(m_view->scrollPosition(), QPoint(0, 0)) << "another cell size starts at the top";
    EXPECT_EQ(m_view->ItemCount(2), 80) << "the list is kept";
}

// Details and back to a drawn view of another cell size: the details tell
// the list's size, and every cell in view is laid out for the new size and
// painted with its thumbnail.
TEST_F(ViewFixture, DetailsThenTilesShowsEveryTile)
{
    const int gallery = addGallery("G", 80);
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    // Starting away from the top makes the layout and painting checks depend on the scroll
    // position too, not just on the first rows.
    m_view->scrollTo(QPoint(0, 400));
    // Each drawn view comes straight after the details and differs in cell size from the drawn
    // view before it, so a layout or thumbnail left over from that one would be noticed.
    for (int command : {33028, 33079, 33028, 33081}) { // Details, Tile, Details, Thumbnail
        SCOPED_TRACE(command);
        m_view->OnViewCommand(command);
        settle();
        if (command == 33028) {
            EXPECT_TRUE(m_host.total.startsWith(QStringLiteral("  Total 80 files ("))) << m_host.total.toStdString();
            continue;
        }
        const zel::content::CellMetrics m = m_view->metrics();
        const auto& items = m_view->galleryItems();
        ASSERT_EQ(items.size(), 80u);
        const QImage shot = m_view->viewport()->grab().toImage();
        // cellRect gives document coordinates, while the shot starts at the viewport's corner.
        // Moving the viewport's rectangle by the scroll position brings both into one system: with
        // a scroll of 400, a cell at y 500 is found at y 100 in the shot.
        const QRect seen = m_view->viewport()->rect().translated(m_view->scrollPosition());
        // The first row lies at y 0, so the number of items there is the number of columns. It is
        // counted rather than worked out from the width, so it follows the layout the view really
        // made.
        const int columns =
            int(std::count_if(items.begin(), items.end(), [](const auto& item) { return item->m_y == 0; }));
        ASSERT_GT(columns, 0);
        int painted = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const QRect cell = items[i]->cellRect(m);
            // Items fill the rows from left to right. With five columns, item 7 belongs at column
            // 7 % 5 = 2 and row 7 / 5 = 1, that is at twice the column pitch and once the row
            // pitch.
            ASSERT_EQ(cell.topLeft(), QPoint(int(i) % columns * m.columnPitch(), int(i) / columns * m.rowPitch()))
                << "item " << i << " placed for this cell size";
            // A cell cut by the edge is left out, since its middle may lie outside the shot and
            // could not be read there.
            if (!seen.contains(cell))
                continue;
            EXPECT_TRUE(items[i]->m_hasThumbnail) << i;
            // The middle of a cell is its picture's in both views.
            const QColor c(shot.pixel(cell.center() - m_view->scrollPosition()));
            // JPEG does not keep colours exactly, so red is tested with margins: a strong red
            // channel and hardly any green. A white or grey card fails on the green.
            EXPECT_GT(c.red(), 200) << "thumbnail of item " << i << " painted";
            EXPECT_LT(c.green(), 60) << i;
            ++painted;
        }
        // Without this the loop could skip all cells and the test would pass with nothing looked
        // at.
        EXPECT_GT(painted, 0);
    }
}

namespace {

// The cells of `items` the view shows whole, and how many of them show a
// red picture in their middle (the fixtures' photos are red).
std::pair<int, int> redCellsInView(CMainForm& view, const zel::content::ThumbItems& items)
{
    // Grabbing makes the viewport paint at once. Some tests call this function for that effect
    // alone and drop the result, as the first paint is what decodes thumbnails read from a store.
    const QImage shot = view.viewport()->grab().toImage();
    const QRect seen = view.viewport()->rect().translated(view.scrollPosition());
    const zel::content::CellMetrics m = view.metrics();
    int shown = 0, red = 0;
    for (const auto& item : items) {
        const QRect cell = item->cellRect(m);
        if (!seen.contains(cell))
            continue;
        ++shown;
        const QColor c(shot.pixel(cell.center() - view.scrollPosition()));
        if (c.red() > 200 && c.green() < 60)
            ++red;
    }
    // The order matters to callers, which unpack the pair as shown, then red. The two are equal
    // when no whole cell in view is blank, but that also holds for 0 and 0, so callers check
    // `shown` as well.
    return {shown, red};
}

// Points every scan component of one stored thumbnail at a Huffman table
// its JPEG never defines: the header still reads, the pixels can't be
// decoded (as after a torn write or a bad sector).
void damageStoredThumbnail(const QString& folder, const QByteArray& name)
{
    QFile file(CZEL_TN_Storage::storeFilePath(folder));
    // A failing ASSERT_ returns from the function it stands in, which is why the helpers using it
    // return void. The calling test goes on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The record's name stands in the file ahead of its picture, so the first start-of-image
    // marker (FF D8) after the name is that of the wanted thumbnail and not of a neighbour.
    qsizetype at = bytes.indexOf(name);
    ASSERT_GE(at, 0);
    at = bytes.indexOf(QByteArray("\xFF\xD8", 2), at);
    ASSERT_GE(at, 0);
    at += 2;
    // Walks the JPEG's segments up to the start of scan (FF DA). A segment is FF, a marker byte
    // and a big-endian length that counts its own two bytes but not the marker, so a length of 00
    // 43 (67) moves on by 69. Searching for FF DA directly could hit the same bytes inside a
    // segment's data.
    while (at + 4 < bytes.size() && quint8(bytes[at + 1]) != 0xDA)
        at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
    ASSERT_LT(at + 4, bytes.size());
    // In the scan header, byte 4 is the number of components, followed by two bytes for each: its
    // id and its table selectors. For three components the selectors are bytes 6, 8 and 10. In
    // 0x33 the high half picks DC table 3 and the low half AC table 3.
    for (int c = 0; c < quint8(bytes[at + 4]); ++c)
        bytes[at + 6 + 2 * c] = char(0x33);
    // Reading left the position at the end of the file. The damage changes bytes without changing
    // their number, so writing from the start replaces the content exactly and the file needs no
    // truncating.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every record of a folder's store file holds `picture` in place of its
// thumbnail; names and file facts stay.
void replaceStoredPictures(const QString& folder, const QByteArray& picture)
{
    // The layout relied on here: eight bytes up front with the record count at offset 4, then the
    // records. A record is a length, a header of that length whose last four bytes hold the
    // picture's size, and the picture. All numbers are little-endian and 32 bits wide.
    const QString path = CZEL_TN_Storage::storeFilePath(folder);
    const QByteArray bytes = readFile(path);
    ASSERT_GE(bytes.size(), 8);
    const auto u32At = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // Rounds up to a multiple of four: 1001 becomes 1004, and 1004 stays. The padded size is what
    // goes into the record, so a walk over the records steps over the zero bytes as well.
    const qsizetype padded = (picture.size() + 3) & ~qsizetype(3);
    char count[4];
    qToLittleEndian(quint32(padded), count);
    QByteArray out = bytes.left(8);
    qsizetype at = 8;
    for (quint32 i = 0; i < u32At(4); ++i) {
        ASSERT_LE(at + 4, bytes.size());
        const qsizetype header = u32At(at);
        // The picture's size is the last field of the header. With a header of 40 bytes it lies at
        // offset 40 of the record, after the length field and 36 bytes of header; with a picture
        // of 1000 bytes the next record starts 1044 further on.
        const qsizetype image = u32At(at + 4 + header - 4);
        // Copies the record up to, but not including, the old picture size, then adds the new
        // size, the picture and its padding. The length field stays right because the header keeps
        // its length.
        out += bytes.mid(at, 4 + header - 4) + QByteArray(count, 4) + picture +
               QByteArray(padded - picture.size(), '\0');
        at += 4 + header + image;
    }
    // Ending exactly at the end of the file confirms that the record count and all the sizes were
    // read as the store wrote them. Otherwise the file is left as it was.
    ASSERT_EQ(at, bytes.size());
    ASSERT_TRUE(writeFile(path, out));
}

} // namespace

// Thumbnails read from the store an earlier run wrote: after the details
// view the tiles show them again, not blank cards.
TEST_F(ViewFixture, StoredThumbnailsShowInTilesAfterDetails)
{
    const int gallery = addGallery("G", 15);
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    // The new view has made no thumbnails of its own, so what it shows for this gallery starts
    // from the store written before.
    restartView();
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    for (int command : {33079, 33028, 33079, 33028, 33081}) { // Tile, Details, Tile, Details, Thumbnail
        SCOPED_TRACE(command);
        m_view->OnViewCommand(command);
        settle();
        if (command == 33028)
            continue;
        ASSERT_EQ(m_view->galleryItems().size(), 15u);
        // How many cells fit depends on the view type's cell size, so the red ones are compared
        // with those in view and not with a fixed number.
        const auto [shown, red] = redCellsInView(*m_view, m_view->galleryItems());
        EXPECT_GT(shown, 0);
        EXPECT_EQ(red, shown) << "every cell shows its thumbnail";
    }
}

// A folder listed in the details only, left for a gallery that is then
// drawn, and opened again from the folders tab: its thumbnails are made.
TEST_F(ViewFixture, FolderListedInDetailsGetsThumbnailsWhenShownAgainDrawn)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 6);
    const int gallery = addGallery("G", 3);
    // Details are chosen before the folder is shown for the first time, so its list is built while
    // no thumbnails are needed. Showing it drawn first would make them and leave nothing to test.
    m_view->OnViewCommand(33028); // Details
    showFolder(folder.path());
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    // The view type changes while the gallery is shown, so the folder's list is not the one this
    // command works on. The folder meets the drawn view only at the switch of kind below.
    m_view->OnViewCommand(33081); // Thumbnail
    settle();
    m_app.SetContentKind(1); // the folders tab
    settle();
    ASSERT_EQ(m_view->shownKind(), 1);
    ASSERT_EQ(m_view->ItemCount(1), 6);
    for (const auto& item : m_view->folderItems())
        EXPECT_TRUE(item->m_hasThumbnail) << item->fileName().toStdString();
    const auto [shown, red] = redCellsInView(*m_view, m_view->folderItems());
    // Six cells fit in the viewport whole, so here the exact number can be asked for.
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(red, shown);
}

// A stored thumbnail whose bytes can't be decoded: its record is dropped
// and the thumbnail made again from the file, as for one never stored.
TEST_F(ViewFixture, ADamagedStoredThumbnailIsMadeAgainFromItsFile)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    showFolder(folder.path());
    // The restart comes first because it writes the store file that is then damaged. The damage in
    // turn has to be done before the folder is shown again, when the new view reads that file.
    restartView();
    damageStoredThumbnail(folder.path(), "f001.jpg");
    showFolder(folder.path());
    // The first paint decodes the stored thumbnails and finds the damage.
    redCellsInView(*m_view, m_view->folderItems());
    // Gives whatever the paint has queued its turn, before settle waits and the items are checked.
    QCoreApplication::processEvents();
    settle();
    for (const auto& item : m_view->folderItems())
        EXPECT_TRUE(item->m_hasThumbnail) << item->fileName().toStdString();
    const auto [shown, red] = redCellsInView(*m_view, m_view->folderItems());
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(red, 3) << "the damaged one made again from its file";

    restartView(); // writes the store
    // A reader of its own sees what is on disk and not what the view holds in memory. Three
    // records, and not four, mean that the new thumbnail took the damaged one's place.
    CZEL_TN_Storage reader(1);
    reader.EnterFolder(folder.path());
    EXPECT_EQ(reader.count(), 3);
    QImage thumbnail;
    EXPECT_TRUE(reader.GetTN(thumbnail, QStringLiteral("f001.jpg"))) << "a good record in its place";
}

// A store whose records hold large valid pictures (an older run's, another
// program's, a damaged disk's) is damage: the view never decodes one, draws
// thumbnails of its cell's size made from the files, and the store is made
// again of those.
TEST_F(ViewFixture, AStoreOfPicturesFarBeyondTheThumbnailSizeIsMadeAgain)
{
    TempFolder folder;
    // The size is chosen for its thumbnail: 640 by 480 scaled to a width of 120 gives a height of
    // 90, the size expected below both in the view and in the store.
    const QByteArray photo = jpegBytes(solidImage(640, 480, Qt::red));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(writeFile(folder.file(QStringLiteral("f%1.jpg").arg(i, 3, 10, QChar('0'))), photo));
    showFolder(folder.path());
    restartView(); // writes the store
    // Blue and 4096 pixels square, against red files: both the colour and the size of a thumbnail
    // then tell whether it came from the store or was made from its file.
    replaceStoredPictures(folder.path(), jpegBytes(solidImage(4096, 4096, Qt::blue), 75));

    // The counter runs on through the whole program, so just the difference counts. It is read
    // after the pictures have been prepared and the store rewritten, which keeps any decoding done
    // there out of the sum.
    const quint64 before = zel::imaging::decodeCount();
    showFolder(folder.path());
    redCellsInView(*m_view, m_view->folderItems());
    QCoreApplication::processEvents();
    settle();
    ASSERT_EQ(m_view->folderItems().size(), 20u);
    for (const auto& item : m_view->folderItems()) {
        ASSERT_TRUE(item->m_hasThumbnail) << item->fileName().toStdString();
        EXPECT_EQ(item->thumbnail().size(), QSize(120, 90)) << item->fileName().toStdString();
        EXPECT_TRUE(near(meanColour(item->thumbnail()), Qt::red)) << item->fileName().toStdString();
    }
    EXPECT_EQ(zel::imaging::decodeCount() - before, 20u) << "each file once, no stored picture";

    restartView(); // writes the store
    CZEL_TN_Storage reader(1);
    reader.EnterFolder(folder.path());
    const std::vector<TN_Record> records = reader.records();
    ASSERT_EQ(records.size(), 20u);
    for (const TN_Record& r : records) {
        EXPECT_EQ(r.thumbnail.size(), QSize(120, 90)) << r.name.toStdString();
        EXPECT_TRUE(near(meanColour(r.thumbnail), Qt::red)) << r.name.toStdString();
    }
}

// The captions stay readable on the light cards whatever the panel's light
// text colour.
TEST_F(ViewFixture, CaptionsContrastWithTheirCards)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    showFolder(folder.path());
    const auto& items = m_view->folderItems();
    // Selecting one of the two items puts both kinds of card, selected and plain, into each shot
    // below.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, items[1]->cellRect(m_view->metrics()).center());
    ASSERT_TRUE(items[1]->m_selected);
    // Two light settings and a dark one. All three are greys, so the order of the colour bytes
    // plays no part here.
    for (const std::uint32_t setting : {0xF0F0F0u, 0xFFFFFFu, 0x202020u}) {
        m_app.m_Settings.ClrSelTabText = setting;
        const QImage shot = m_view->viewport()->grab().toImage();
        const zel::content::CellMetrics m = m_view->metrics();
        for (const auto& item : items) {
            const QRect cell = item->cellRect(m);
            // The caption's line starts below the upper frame and the picture, and is as wide as
            // the picture. It is worked out from the same metrics as the cell.
            const QRect caption(cell.x() + m.frameWidth, cell.y() + m.frameHeight + m.imageHeight, m.imageWidth,
                                m.lineHeight);
            const QColor card(shot.pixel(caption.left() + 2, caption.center().y()));
            // 1.0 is the ratio of a colour with itself, the lowest there is. The best pixel
            // decides because smoothed letters have many pixels between the text and card colours,
            // and only the core of a stroke shows the text colour in full.
            double best = 1.0;
            for (int y = caption.top(); y <= caption.bottom(); ++y)
                for (int x = caption.left(); x <= caption.right(); ++x)
                    best = std::max(best, zel::ui::contrastRatio(QColor(shot.pixel(x, y)), card));
            // 4.5 to 1 is the contrast that the WCAG guidelines ask for text of normal size at
            // level AA.
            EXPECT_GE(best, 4.5) << std::hex << setting << " on " << card.name().toStdString()
                                 << (item->m_selected ? " (selected)" : "");
        }
    }
    // Settings keep blue in the highest of the three bytes: 0x200808 is blue 0x20, green 8 and red
    // 8. Dark blue on white is far above the needed contrast, so the colour comes back unchanged.
    const QColor dark = zel::content::settingsColour(0x200808); // dark blue
    EXPECT_EQ(zel::content::captionColour(dark, Qt::white), dark) << "a setting that reads well is kept";
}

TEST_F(ViewFixture, LeavingTheGalleriesList)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    const int gallery = addGallery("G", 3);
    showFolder(folder.path());
    // Written straight into the field, so the view is not told and keeps showing the folder. The
    // gallery becomes visible only through the view-type command further down.
    m_app.m_CurrentGalleryID = gallery;

    // Choosing a folder goes back to the kind shown before the list.
    m_app.SetContentKind(4);
    EXPECT_EQ(m_view->shownKind(), 4);
    // It is the same folder as before, so the path does not change; choosing it still has to leave
    // the list.
    showFolder(folder.path());
    EXPECT_EQ(m_app.m_ContentKind, 1);
    EXPECT_EQ(m_view->shownKind(), 1);
    EXPECT_EQ(m_view->ItemCount(1), 2);

    // A view-type command always goes to the gallery.
    m_app.SetContentKind(4);
    // The kind before the list was the folder's (1), yet the command leads to the gallery (2).
    // This is where it differs from choosing a folder above.
    m_view->OnViewCommand(33081); // Thumbnail
    settle();
    EXPECT_EQ(m_app.m_ContentKind, 2);
    EXPECT_EQ(m_view->shownKind(), 2);
    EXPECT_EQ(m_view->shownGallery(), gallery);
    EXPECT_EQ(m_view->ItemCount(2), 3);
}

TEST_F(ViewFixture, ViewTypeCommandRules)
{
    // The rules the rows spell out: the galleries command is enabled in kinds 2 and 4 only. In
    // kind 4 it alone is checked, whatever the mode. Elsewhere mode 2 checks Details and ignores
    // the tile flag, and mode 1 checks Tile or Thumbnail by that flag.
    struct Row
    {
        int kind, mode;
        bool tile;
        bool galleriesEnabled;
        std::vector<int> checked;
    } rows[] = {
        {1, 1, false, false, {33081}}, {2, 1, false, true, {33081}}, {2, 1, true, true, {33079}},
        {2, 2, false, true, {33028}},  {3, 2, true, false, {33028}}, {4, 1, true, true, {33068}},
        {4, 2, false, true, {33068}},
    };
    for (const Row& r : rows) {
        // The fields are set without SetContentKind, so the view shows nothing new. The state of
        // the commands has to come from these fields and not from what is on screen.
        m_app.m_ContentKind = r.kind;
        m_app.m_ViewMode = r.mode;
        m_app.m_bTileView = r.tile;
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " mode " << r.mode << " tile " << r.tile);
        EXPECT_EQ(m_view->IsViewCommandEnabled(33068), r.galleriesEnabled);
        for (int id : {33068, 33028, 33081, 33079}) {
            const bool want = std::find(r.checked.begin(), r.checked.end(), id) != r.checked.end();
            EXPECT_EQ(m_view->IsViewCommandChecked(id), want) << id;
            if (id != 33068) {
                EXPECT_TRUE(m_view->IsViewCommandEnabled(id)) << id;
            }
        }
    }
    // Galleries keeps the kind to return to; Details out of the list shows the gallery.
    m_app.m_ContentKind = 2;
    m_app.m_ViewMode = 1;
    m_view->OnViewCommand(33068);
    EXPECT_EQ(m_app.m_ContentKind, 4);
    EXPECT_EQ(m_app.m_PrevContentKind, 2);
    m_view->OnViewCommand(33028);
    EXPECT_EQ(m_app.m_ContentKind, 2);
    EXPECT_EQ(m_app.m_ViewMode, 2);
    EXPECT_EQ(m_view->shownViewType(), 2);
}

TEST_F(ViewFixture, SaveScrollPositionRefusedWhileThumbnailsAreMade)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 30);
    // Called directly because showFolder would return with the thumbnails done, and the refusal
    // can be seen only while the provider runs. No events are processed between here and the
    // checks.
    m_app.SetCurrentFolder(folder.path());
    ASSERT_TRUE(m_view->isProviderRunning());
    EXPECT_FALSE(m_app.SaveViewScrollPosition());
    EXPECT_FALSE(m_view->CanLeaveContent());
    settle();
    EXPECT_TRUE(m_app.SaveViewScrollPosition());
}

TEST_F(ViewFixture, ContextMenusByKindAndSelection)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    const int gallery = addGallery("G", 3);
    std::vector<MenuCall> calls;
    // What the user is taken to choose in the next menu. The runner refers to this variable, so
    // setting it before a call is enough; 0 stands for a menu closed without a choice.
    int answer = 0;
    // Takes the place of the popup, so no menu opens and waits for a click. It notes what it was
    // offered and answers at once.
    zel::view::setMenuRunner([&](int id, const zel::view::MenuEntries& entries, QPoint) {
        MenuCall call{id, {}};
        for (const auto& e : entries) {
            if (e.enabled && e.id)
                call.enabled.push_back(e.id);
        }
        calls.push_back(call);
        return answer;
    });
    showFolder(folder.path());
    CThumbItem* first = m_view->folderItems()[0].get();
    answer = 33046; // Select
    EXPECT_TRUE(m_view->ItemContextMenu(first, QPoint()));
    EXPECT_TRUE(first->m_selected);
    EXPECT_EQ(m_host.preview, first->m_path);
    EXPECT_EQ(m_host.selected.left(16), QStringLiteral("Selected 1 files"));
    answer = 32856; // Deselect All goes to the main window
    EXPECT_TRUE(m_view->ItemContextMenu(first, QPoint()));
    // The host just records the posted id and deselects nothing. The item therefore stays
    // selected, and the next call gets the menu of a selected item again, with Deselect in it.
    EXPECT_EQ(m_host.posted, std::vector<int>{32856});
    answer = 33045; // Deselect
    EXPECT_TRUE(m_view->ItemContextMenu(first, QPoint()));
    EXPECT_FALSE(first->m_selected);

    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    CThumbItem* image = m_view->galleryItems()[1].get();
    answer = 0;
    m_view->ItemContextMenu(image, QPoint());
    image->m_selected = true;
    m_view->ItemContextMenu(image, QPoint());
    ASSERT_EQ(calls.size(), 5u);
    // The menu follows from the kind and from whether the item is selected: 450 for a plain folder
    // item, 452 for a selected one, 451 for a plain gallery item and 453 for a selected one.
    EXPECT_EQ(calls[0].menuId, 450);
    EXPECT_EQ(calls[1].menuId, 452);
    EXPECT_EQ(calls[2].menuId, 452);
    EXPECT_EQ(calls[3].menuId, 451);
    EXPECT_EQ(calls[4].menuId, 453);
    // Five ids are enabled in both gallery menus. The plain item has 33046 and 32855 besides; the
    // selected one has 33045 and 32856 in their place, and 32845, 32844 and 32846 on top.
    EXPECT_EQ(calls[3].enabled, (std::vector<int>{33046, 32855, 33048, 33049, 33047, 33052, 33053}));
    EXPECT_EQ(calls[4].enabled,
              (std::vector<int>{33045, 32856, 33048, 33049, 32845, 32844, 33047, 33052, 32846, 33053}));
    EXPECT_TRUE(m_host.posted.size() == 1) << "a dismissed menu posts nothing";

    m_app.m_ContentKind = 3;
    m_view->UpdateContent(false);
    ASSERT_EQ(m_view->shownKind(), 3);
    CThumbItem ordered(199);
    EXPECT_FALSE(m_view->ItemContextMenu(&ordered, QPoint())) << "no menu in the order check";
    zel::view::setMenuRunner(nullptr);
}

TEST_F(ViewFixture, GalleryLockFollowsTransferPaths)
{
    const int a = addGallery("Alpha");
    // "Alphabet" begins with "Alpha", so a bare comparison of how the paths begin would lock this
    // gallery too. The match has to end at a folder boundary.
    const int ab = addGallery("Alphabet");
    const QString path = db().GetGalleryPath(a) + "/x.jpg";
    EXPECT_FALSE(m_view->IsGalleryInTransfer(a));
    // x.jpg is never created: the lock works on the registered path alone, and the gallery is free
    // again as soon as that path is removed.
    m_view->AddFileInTransfer(path);
    EXPECT_TRUE(m_view->IsFileInTransfer(path));
    EXPECT_TRUE(m_view->IsGalleryInTransfer(a));
    EXPECT_FALSE(m_view->IsGalleryInTransfer(ab)) << "a sibling whose name starts alike";
    m_view->RemoveFileInTransfer(path);
    EXPECT_FALSE(m_view->IsGalleryInTransfer(a));
}

TEST_F(ViewFixture, ClicksSelectOnTheWayDownOrUp)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 4);
    showFolder(folder.path());
    const auto& items = m_view->folderItems();
    const QPoint second = items[1]->cellRect(m_view->metrics()).center();
    QWidget* vp = m_view->viewport();
    // Plain click: selected on the press already.
    QTest::mousePress(vp, Qt::LeftButton, {}, second);
    EXPECT_TRUE(items[1]->m_selected);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, second);
    EXPECT_EQ(m_host.preview, items[1]->m_path);
    // Ctrl-click: on the release.
    const QPoint third = items[2]->cellRect(m_view->metrics()).center();
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, third);
    EXPECT_FALSE(items[2]->m_selected);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, third);
    EXPECT_TRUE(items[2]->m_selected);
    // The second item was selected by the plain click, and the Ctrl-click adds to the selection
    // without replacing it.
    EXPECT_TRUE(items[1]->m_selected);
    // A click on empty ground deselects all and hides the preview.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(790, 590));
    EXPECT_EQ(m_view->CountSelectedFolderItems(), 0);
    EXPECT_TRUE(m_host.previewHidden);
}

// The preview holds a picture of what the view shows. Whatever the view
// switches to, in either view type, a picture chosen in another folder or
// gallery is forgotten, not only hidden, so nothing (the proof switch, a
// gallery's settings) can show it again over the new list; a deselection
// forgets it too. The same list shown another way keeps it.
TEST_F(ViewFixture, PreviewFollowsWhatTheViewShows)
{
    TempFolder setA, setB, empty;
    writeJpegs(setA.path(), "a", 3);
    writeJpegs(setB.path(), "b", 3);
    const int galleryB = addGallery("Set B", 3);
    const int galleryC = addGallery("Set C", 2);
    enum Shown { FolderA, FolderB, EmptyFolder, GalleryB, GalleryC, GalleriesList };
    const auto show = [&](Shown shown) {
        switch (shown) {
        case FolderA:
        case FolderB:
        case EmptyFolder:
            m_app.SetContentKind(1);
            showFolder(shown == FolderA ? setA.path() : shown == FolderB ? setB.path() : empty.path());
            break;
        case GalleryB:
        case GalleryC:
            m_app.SetContentKind(2);
            m_app.SetCurrentGallery(shown == GalleryB ? galleryB : galleryC, -1);
            settle();
            break;
        case GalleriesList:
            m_app.SetContentKind(4);
            break;
        }
    };
    // The first item chosen as the user does: a click on its cell, or on its
    // row of the details.
    const auto choose = [&] {
        // Both lists have the same type, so one reference serves for either. Kind 1 reads the
        // folder's items, any other kind the gallery's.
        const auto& items = m_app.m_ContentKind == 1 ? m_view->folderItems() : m_view->galleryItems();
        if (items.empty())
            return QString();
        if (m_app.m_ViewMode == 2) {
            CReportGrid& grid = *m_view->detailsGrid();
            RECT r;
            // EXPECT_ and not ASSERT_, since the lambda returns a string and a failing ASSERT_
            // returns without a value. Row 1 of the grid is the first item's.
            EXPECT_TRUE(grid.GetCellRect(1, 2, r));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        } else {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                              items[0]->cellRect(m_view->metrics()).center());
        }
        return m_host.preview;
    };
    struct Case
    {
        const char* name;
        Shown from;
        Shown to;
    };
    const Case cases[] = {
        {"gallery to folder", GalleryB, FolderA},
        {"folder to gallery", FolderA, GalleryB},
        {"folder to folder", FolderA, FolderB},
        {"folder to an empty folder", FolderA, EmptyFolder},
        {"gallery to gallery", GalleryB, GalleryC},
        {"gallery to the galleries list", GalleryB, GalleriesList},
    };
    for (const int viewMode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (viewMode == 2 ? " in the details" : " in thumbnails"));
            // The mode is set before anything is shown, so both sides of the switch appear in the
            // same view type.
            m_app.m_ViewMode = viewMode;
            // Back from somewhere else, so that each side is shown afresh.
            show(c.from == FolderB ? FolderA : FolderB);
            show(c.from);
            const QString chosen = choose();
            // The preview has to hold something first; otherwise finding it empty after the switch
            // would prove nothing.
            ASSERT_FALSE(chosen.isEmpty());
            show(c.to);
            EXPECT_EQ(m_host.preview, QString()) << "still holds " << chosen.toStdString();
        }
        SCOPED_TRACE(viewMode);
        show(GalleryB);
        ASSERT_FALSE(choose().isEmpty());
        m_view->DeselectAll();
        EXPECT_EQ(m_host.preview, QString()) << "a cleared selection";
    }
    // Thumbnails and details of one gallery are one list.
    m_app.m_ViewMode = 1;
    show(GalleryB);
    const QString chosen = choose();
    m_app.m_ViewMode = 2;
    // Asking for the kind already shown makes the view take up the new mode. The list stays the
    // same, and so does the picture in the preview.
    m_app.SetContentKind(2);
    EXPECT_EQ(m_host.preview, chosen);
}

TEST_F(ViewFixture, KeysMoveTheSelectionAndScroll)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 60);
    showFolder(folder.path());
    const auto& items = m_view->folderItems();
    QWidget* vp = m_view->viewport();
    // The click gives the keys an item to start from. Ctrl+End then moves the selection to the
    // last item, and Ctrl+Shift+Home extends it from there back to the first, which makes all 60.
    QTest::mouseClick(vp, Qt::LeftButton, {}, items[0]->cellRect(m_view->metrics()).center());
    QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(items.back()->m_selected);
    EXPECT_EQ(m_view->CountSelectedFolderItems(), 1);
    EXPECT_EQ(m_view->scrollPosition().y(), m_view->verticalScrollBar()->maximum());
    QTest::keyClick(m_view.get(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_view->CountSelectedFolderItems(), 60);
    EXPECT_EQ(m_view->scrollPosition().y(), 0);
}

TEST_F(ViewFixture, TooltipNamesThePictureOrACaptionCutShort)
{
    TempFolder folder;
    writeJpegs(folder.path(), "short", 1);
    const QString longName = QStringLiteral("a-very-long-file-name-that-cannot-fit-the-caption-line.jpg");
    ASSERT_TRUE(writeFile(folder.file(longName), jpegBytes(solidImage(20, 20, Qt::blue))));
    showFolder(folder.path());
    const auto& items = m_view->folderItems();
    ASSERT_EQ(items.size(), 2u);
    const zel::content::CellMetrics m = m_view->metrics();
    // The two items are told apart by name, so the test does not depend on how the list is sorted.
    CThumbItem* longItem = items[0]->fileName() == longName ? items[0].get() : items[1].get();
    CThumbItem* shortItem = longItem == items[0].get() ? items[1].get() : items[0].get();
    EXPECT_EQ(m_view->toolTipText(longItem->cellRect(m).topLeft() + QPoint(60, 60)), longName);
    QRect caption;
    // The rectangle is filled in when the name is cut short. It is in document coordinates, the
    // same ones toolTipText takes.
    ASSERT_TRUE(longItem->GetTruncatedNameRect(m, caption));
    EXPECT_EQ(m_view->toolTipText(caption.center()), longName);
    EXPECT_FALSE(shortItem->GetTruncatedNameRect(m, caption));
    const QRect shortCell = shortItem->cellRect(m);
    EXPECT_EQ(m_view->toolTipText(QPoint(shortCell.center().x(), shortCell.bottom() - 2)), QString())
        << "the info line of a name that fits";
    EXPECT_EQ(m_view->toolTipText(QPoint(790, 590)), QString());
}

TEST_F(ViewFixture, TimerTwoCountsOrderedImages)
{
    m_view->OnInitialUpdate();
    // Qt's timer ids are never 0 for a running timer, so this says that OnInitialUpdate has
    // started it.
    ASSERT_NE(m_view->timer2Id(), 0);
    // The tick is made and sent by hand, so the handler runs at once and the test does not wait
    // for the timer's interval.
    QTimerEvent tick(m_view->timer2Id());
    QCoreApplication::sendEvent(m_view.get(), &tick);
    EXPECT_EQ(db().GetOrderedImageCount(), 0);
    settle();
}

TEST_F(ViewFixture, PaintShowsTheShownListOnItsBackground)
{
    m_app.m_Settings.ClrBkGround = 0x00800000; // blue 128
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3, Qt::green);
    showFolder(folder.path());
    const auto& items = m_view->folderItems();
    QImage shot = m_view->viewport()->grab().toImage();
    // Two pixels in from the cell's left edge is card beside the picture. On the bare background
    // red and blue would be 0 and 128, so a difference below 12 shows that a card was drawn there.
    const QPoint margin = items[2]->cellRect(m_view->metrics()).topLeft() + QPoint(2, 100);
    const QColor card(shot.pixel(margin));
    EXPECT_LT(std::abs(card.red() - card.blue()), 12) << "a grey card";
    const QColor thumb(shot.pixel(items[0]->cellRect(m_view->metrics()).topLeft() + QPoint(64, 64)));
    EXPECT_GT(thumb.green(), 200);
    EXPECT_LT(thumb.red(), 60);
    EXPECT_EQ(QColor(shot.pixel(790, 590)), QColor(0, 0, 128));

    m_app.SetContentKind(4); // the drawn list is hidden, not painted (the grid covers it)
    shot = QImage(m_view->viewport()->size(), QImage::Format_ARGB32);
    // The flags leave out child widgets, so the grid that covers the viewport is not drawn over
    // the result. The pixel that was card before now has to be background.
    m_view->viewport()->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(QColor(shot.pixel(margin)), QColor(0, 0, 128));
}

TEST_F(ViewFixture, LargeListPaintsOnlyTheRowsInView)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 1);
    showFolder(folder.path());
    // Many items sharing one file's facts: only geometry matters here.
    auto& items = const_cast<zel::content::ThumbItems&>(m_view->folderItems());
    for (int i = 1; i < 20000; ++i) {
        items.push_back(std::make_unique<CThumbItem>(199 + i));
        items.back()->m_path = items[0]->m_path;
    }
    // Tiles have another cell size, so the command lays the list out again and takes in the items
    // added behind the view's back.
    m_view->OnViewCommand(33079);
    settle();
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    EXPECT_EQ(m_view->verticalScrollBar()->pageStep(), m_view->viewport()->height());
    EXPECT_EQ(m_view->verticalScrollBar()->singleStep(), m_view->metrics().rowPitch());
    const QImage shot = m_view->viewport()->grab().toImage();
    // Moved back by the scroll position, the document rectangle becomes one in the viewport, which
    // is what the shot's pixels are counted in.
    const QRect last = items.back()->cellRect(m_view->metrics()).translated(-m_view->scrollPosition());
    ASSERT_TRUE(m_view->viewport()->rect().contains(last.center()));
    EXPECT_NE(QColor(shot.pixel(last.topLeft() + QPoint(1, 1))), QColor(shot.pixel(790, 2)))
        << "the last cell is drawn at the end of the document";
}

TEST_F(ViewFixture, IdleSavesOneDirtyStoreAtATime)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    showFolder(folder.path());
    ASSERT_TRUE(m_view->folderStore().isDirty());
    const QString file = CZEL_TN_Storage::storeFilePath(folder.path());
    // Making thumbnails marks the store dirty but writes nothing; the file appears with
    // SaveDirtyStore.
    EXPECT_FALSE(QFile::exists(file));
    m_view->SaveDirtyStore();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(m_view->folderStore().isDirty());
}

TEST_F(ViewFixture, OrderCheckShowsOrderedImagesAndTheirDelivery)
{
    const int gallery = addGallery("Orders", 3);
    // The sync comes before loading the rows, which carry the image ids that the order list below
    // refers to.
    ASSERT_TRUE(db().LocalSync(gallery));
    std::vector<GalleryImageEntry> rows;
    ASSERT_TRUE(db().LoadGalleryImages(gallery, rows));
    ASSERT_EQ(rows.size(), 3u);
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    m_view->SaveDirtyStore();
    const QString storeFile = CZEL_TN_Storage::storeFilePath(db().GetGalleryPath(gallery));
    const QByteArray before = readFile(storeFile);
    ASSERT_FALSE(before.isEmpty());

    // The first and third images are ordered and the second is left out. The third is then item 1
    // of the order check, so a lookup by its place in the gallery would hit the wrong item or
    // none.
    m_app.m_OrderList = {{gallery, rows[0].ImageID, rows[0].FileName, 900},
                         {gallery, rows[2].ImageID, rows[2].FileName, 902}};
    m_app.SetContentKind(3);
    EXPECT_EQ(m_view->shownKind(), 3);
    ASSERT_EQ(m_view->galleryItems().size(), 2u);
    EXPECT_EQ(m_view->OrderImageCount(), 2);
    for (const auto& item : m_view->galleryItems()) {
        EXPECT_EQ(item->m_state, 1);
        EXPECT_TRUE(item->m_hasThumbnail);
    }
    // The item is found by gallery and image id. Its state goes from 1 to 2, and OrderImageCount,
    // which was 2, no longer counts it.
    m_view->RedrawOrderImage(gallery, rows[2].ImageID);
    EXPECT_EQ(m_view->galleryItems()[1]->m_state, 2);
    EXPECT_EQ(m_view->OrderImageCount(), 1);

    // Back to the gallery: the order check's records never reach its store file.
    m_app.SetContentKind(2);
    settle();
    EXPECT_EQ(m_view->ItemCount(2), 3);
    m_view->SaveDirtyStore();
    // The view lets go of its store before a second object reads the same file.
    m_view->galleryStore().Close();
    CZEL_TN_Storage reader(5);
    reader.EnterFolder(db().GetGalleryPath(gallery));
    // Three records are the gallery's own images. A name with a slash in it would be a record of
    // the order check that had found its way into the gallery's store.
    EXPECT_EQ(reader.count(), 3);
    for (const TN_Record& r : reader.records())
        EXPECT_FALSE(r.name.contains('/')) << r.name.toStdString();
}

TEST_F(ViewFixture, SelectAllDeselectAllAndForgettingTheGallery)
{
    const int gallery = addGallery("G", 4);
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    settle();
    m_view->SelectAll();
    EXPECT_EQ(m_view->CountSelectedGalleryItems(), 4);
    EXPECT_EQ(m_host.selected.left(16), QStringLiteral("Selected 4 files"));
    QStringList names;
    m_view->GetSelectedGalleryNames(names);
    EXPECT_EQ(names.size(), 4);
    m_view->DeselectAll();
    EXPECT_EQ(m_view->SelectedCount(2), 0);
    EXPECT_TRUE(m_host.previewHidden);
    // No gallery has this id, so the call must leave the shown list alone. Forgetting the right
    // one empties the list and sets the shown gallery to -1.
    m_view->ForgetGallery(gallery + 100);
    EXPECT_EQ(m_view->ItemCount(2), 4) << "another gallery";
    m_view->ForgetGallery(gallery);
    EXPECT_EQ(m_view->ItemCount(2), 0);
    EXPECT_EQ(m_view->shownGallery(), -1);
}

TEST_F(ViewFixture, DeletingTheShownGalleryEndsItsThumbnailWorkFirst)
{
    // A failed attempt to write into the deleted folder leaves no file to find, so the trace log
    // is the witness. It is kept in the fixture's folder and read back at the end.
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", m_dir.path() + QLatin1Char('/'));
    // Enough that the batch can't end within one turn of the loop below,
    // even on a loaded machine.
    const int gallery = addGallery("Busy", 2000);
    const QString folder = db().GetGalleryPath(gallery);
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, -1);
    // Deleted while the provider is filling its store.
    QElapsedTimer guard;
    guard.start();
    // Runs the event loop in short turns until the first thumbnail is reported, so the deletion
    // falls in the middle of the batch. The time limit keeps a provider that never reports from
    // hanging the test.
    while (m_host.progressSteps == 0 && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(m_view->isProviderRunning());
    ASSERT_TRUE(m_app.DeleteLocalGallery(gallery, true));
    EXPECT_FALSE(m_view->isProviderRunning());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Events still queued and the saving of dirty stores get their chance here. Either could bring
    // the folder back if the work had not been ended before the deletion.
    QCoreApplication::processEvents();
    m_view->SaveDirtyStore();
    EXPECT_FALSE(QFileInfo::exists(folder));

    // No store was written into the folder after it had gone.
    QFile logFile(zel::trace::logFileName());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QStringList failed = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("CreateFileW failed"));
    // Logging belongs to the whole program and not to this test, so it is stopped and switched off
    // again for the tests that follow.
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
    EXPECT_TRUE(failed.isEmpty()) << failed.join('\n').toStdString();
}

TEST_F(ViewFixture, ImageToFocusIsSelectedAndScrolledToOnce)
{
    const int gallery = addGallery("G", 60);
    ASSERT_TRUE(db().LocalSync(gallery));
    std::vector<GalleryImageEntry> rows;
    ASSERT_TRUE(db().LoadGalleryImages(gallery, rows));
    // The last of 60 images lies below the first screen, so focusing it has to scroll.
    const GalleryImageEntry& last = rows.back();
    m_app.SetContentKind(2);
    m_app.SetCurrentGallery(gallery, last.ImageID);
    settle();
    CThumbItem* item = m_view->FindGalleryItemByImageId(last.ImageID);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->m_selected);
    EXPECT_EQ(m_host.preview, item->m_path);
    EXPECT_GT(m_view->scrollPosition().y(), 0);
    // The same id again does not scroll back.
    m_view->scrollTo(QPoint(0, 0));
    // Gallery and image are the same as before, so this request changes nothing. Scrolling again
    // would pull the view away from where the user has moved it.
    m_app.SetCurrentGallery(gallery, last.ImageID);
    EXPECT_EQ(m_view->scrollPosition().y(), 0);
}

TEST_F(ViewFixture, PrintingTakesEachItemsOwnPathAndThumbnail)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    showFolder(folder.path());
    const QStringList folderFiles = m_view->PrintFiles(1);
    ASSERT_EQ(folderFiles, QStringList({folder.file("f000.jpg"), folder.file("f001.jpg")}));
    QImage thumbnail;
    EXPECT_TRUE(m_view->PrintThumbnail(1, folderFiles[1], QSize(8, 8), thumbnail));
    EXPECT_FALSE(thumbnail.isNull());
    // The size passed in is the least that will do. The stored thumbnail meets 8 by 8 but not 5000
    // by 5000, and then the call returns false.
    EXPECT_FALSE(m_view->PrintThumbnail(1, folderFiles[1], QSize(5000, 5000), thumbnail)) << "too small to print";
    EXPECT_FALSE(m_view->PrintThumbnail(1, folder.file("other.jpg"), QSize(8, 8), thumbnail));

    // The order check lists the same names from two galleries.
    const int first = addGallery("Orders1", 1);
    const int second = addGallery("Orders2", 1);
    // Replaces the second gallery's g000.jpg with a blue picture of the same name, before the sync
    // and before any thumbnail is made. The two files then differ only in folder and colour.
    writeJpegs(db().GetGalleryPath(second), "g", 1, Qt::blue);
    std::vector<GalleryImageEntry> rows1, rows2;
    ASSERT_TRUE(db().LocalSync(first) && db().LocalSync(second));
    ASSERT_TRUE(db().LoadGalleryImages(first, rows1) && db().LoadGalleryImages(second, rows2));
    ASSERT_EQ(rows1.size(), 1u);
    ASSERT_EQ(rows2.size(), 1u);
    m_app.m_OrderList = {{first, rows1[0].ImageID, rows1[0].FileName, 900},
                         {second, rows2[0].ImageID, rows2[0].FileName, 901}};
    m_app.SetContentKind(3);
    // The order check uses list 2, the same as a gallery. Its files come from different folders,
    // so the full path and not the name has to pick the thumbnail.
    const QStringList orderFiles = m_view->PrintFiles(2);
    ASSERT_EQ(orderFiles.size(), 2);
    EXPECT_EQ(orderFiles[0], db().GetGalleryPath(first) + "/g000.jpg");
    EXPECT_EQ(orderFiles[1], db().GetGalleryPath(second) + "/g000.jpg");
    QImage red, blue;
    ASSERT_TRUE(m_view->PrintThumbnail(2, orderFiles[0], QSize(4, 4), red));
    ASSERT_TRUE(m_view->PrintThumbnail(2, orderFiles[1], QSize(4, 4), blue));
    // The stronger channel is enough to tell the two pictures apart, and it does not depend on the
    // exact values left by JPEG.
    const QColor r = red.pixelColor(red.rect().center()), b = blue.pixelColor(blue.rect().center());
    EXPECT_GT(r.red(), r.blue());
    EXPECT_GT(b.blue(), b.red());
}
