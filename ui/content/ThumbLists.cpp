/*
 * Builds the header and item lists of folders, galleries and order checks, then places, hit-tests,
 * selects and summarises those items. For a folder or gallery, the files on disk become headers,
 * the thumbnail store compares them and sets their states, and each header with a file becomes one
 * item. Ids are given in ascending order, so a provider result can be matched to its item by
 * binary search. The order check instead makes its thumbnails at once, run by run, in temporary
 * stores. The store must have entered the folder before headers are compared with it.
 */
#include "ui/content/ThumbLists.h"

// Local
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Paths.h"
#include "store/db/CZELDB.h"
#include "store/db/FolderScan.h"
#include "store/db/OrderItem.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/TNStorage.h"

// Qt
#include <QHash>
#include <Qt>

// System
#include <algorithm>

namespace zel::content {
namespace {

constexpr const char* Group = "TN_Provider";

// Each element is cut down to its TN_Header part, so serverImageId is lost here; fromStoreHeaders
// puts it back from the list the caller kept.
std::vector<TN_Header> toStoreHeaders(const HeaderList& headers)
{
    return std::vector<TN_Header>(headers.begin(), headers.end());
}

// Back from the store's comparison, which keeps the head and may reorder
// and append; server image ids are found again by name.
HeaderList fromStoreHeaders(std::vector<TN_Header>&& list, const HeaderList& before)
{
    HeaderList out;
    out.reserve(list.size());
    for (TN_Header& h : list) {
        TNHeaderItem item;
        static_cast<TN_Header&>(item) = std::move(h);
        out.push_back(std::move(item));
    }
    // Callers that pass an empty list, or one without server ids, skip the sort and the look-ups
    // altogether.
    if (std::any_of(before.begin(), before.end(), [](const TNHeaderItem& h) { return h.serverImageId != 0; })) {
        std::vector<const TNHeaderItem*> byName;
        for (const TNHeaderItem& h : before)
            byName.push_back(&h);
        // The same comparison serves the sort and the search, which is why the name looked for is
        // wrapped in a probe item. The pointers refer into `before`, which is left unchanged.
        const auto less = [](const TNHeaderItem* a, const TNHeaderItem* b) { return a->name < b->name; };
        std::sort(byName.begin(), byName.end(), less);
        for (TNHeaderItem& item : out) {
            TNHeaderItem probe;
            probe.name = item.name;
            const auto it = std::lower_bound(byName.begin(), byName.end(), &probe, less);
            if (it != byName.end() && (*it)->name == item.name)
                item.serverImageId = (*it)->serverImageId;
        }
    }
    return out;
}

// The store's own image facts of its records, by name, for up-to-date items
// (the list itself reads no image facts).
std::vector<TN_Header> storedHeaders(CZEL_TN_Storage& store)
{
    std::vector<TN_Header> stored;
    store.Get_TN_Headers(stored, false);
    std::sort(stored.begin(), stored.end(), [](const TN_Header& a, const TN_Header& b) { return a.name < b.name; });
    return stored;
}

// The list must be in the order storedHeaders leaves it; one sorted by nameLess could make the
// search miss. The pointer returned refers into `stored` and holds only as long as that vector is
// unchanged.
const TN_Header* findStored(const std::vector<TN_Header>& stored, const QString& name)
{
    const auto it = std::lower_bound(stored.begin(), stored.end(), name,
                                     [](const TN_Header& h, const QString& n) { return h.name < n; });
    return it != stored.end() && it->name == name ? &*it : nullptr;
}

// Only headers in state 1, whose record is up to date, take the stored facts. In other states the
// record does not describe the present file, so the header is left as it is.
void takeStoredFacts(TNHeaderItem& h, const std::vector<TN_Header>& stored)
{
    if (h.state != 1)
        return;
    if (const TN_Header* s = findStored(stored, h.name)) {
        h.info = s->info;
        h.tnWidth = s->tnWidth;
        h.tnHeight = s->tnHeight;
    }
}

// Callers run takeStoredFacts first, so that a state 1 header already carries its stored facts
// when the item is filled from it. Items in other states get theirs later, when applyResult
// handles a result of kind 2.
std::unique_ptr<CThumbItem> newItem(const QString& folder, const TNHeaderItem& h)
{
    auto item = std::make_unique<CThumbItem>(h.id);
    item->FillBasic(folder, h);
    if (h.state == 1)
        item->FillFromRecord(h);
    return item;
}

} // namespace

bool nameLess(const QString& a, const QString& b)
{
    // Case twins compare equal in the first step and are then ordered by their exact characters:
    // "IMG.jpg" comes before "img.jpg". Two names therefore tie only when identical, which lets a
    // binary search in this order land on the exact name.
    const int c = zel::store::compareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

HeaderList listFolderFiles(const QString& folder)
{
    HeaderList headers;
    QStringList names;
    QString error;
    // A folder that cannot be listed gives an empty list, just as one without JPEG files does;
    // callers cannot tell the two apart.
    if (!zel::store::listJpegNames(folder, names, error))
        return headers;
    std::sort(names.begin(), names.end(), nameLess);
    headers.reserve(size_t(names.size()));
    // Each name is looked up against the folder opened once, not by its
    // whole path: a folder of thousands walks the path once.
    const FolderFileTimes times(folder);
    for (const QString& name : names) {
        time_t time = 0;
        quint32 size = 0;
        if (!times.get(name, time, size))
            continue; // gone since it was listed
        TNHeaderItem h;
        h.name = name;
        h.fileTime = std::uint32_t(time);
        h.fileSize = size;
        headers.push_back(std::move(h));
    }
    return headers;
}

// `headers` is replaced, but `items` is only appended to, so the caller passes it empty for a
// fresh list.
void CreateEmptyFolderThumbnails(const QString& folder, CZEL_TN_Storage& store, HeaderList& headers,
                                 ThumbItems& items)
{
    ZELTrace trace("CreateEmptyFolderThumbnails", Group, "Folder %s", qPrintable(folder));
    headers = listFolderFiles(folder);
    store.EnterFolder(folder);
    std::vector<TN_Header> list = toStoreHeaders(headers);
    store.Get_TN_Headers(list, false);
    headers = fromStoreHeaders(std::move(list), {});
    // Records without a file (state 4) go behind all files, so the items get unbroken ids. With
    // three files and one such record, the items have 199 to 201 and the record, which gets a
    // header but no item, has 202.
    std::stable_sort(headers.begin(), headers.end(), [](const TNHeaderItem& a, const TNHeaderItem& b) {
        if ((a.state == 4) != (b.state == 4))
            return b.state == 4;
        return nameLess(a.name, b.name);
    });
    const std::vector<TN_Header> stored = storedHeaders(store);
    std::uint32_t id = kFirstItemId;
    for (TNHeaderItem& h : headers) {
        h.id = id++;
        takeStoredFacts(h, stored);
        if (h.state != 4)
            items.push_back(newItem(folder, h));
    }
}

void CreateEmptyGalleryThumbnails(CZELDB& db, int galleryId, CZEL_TN_Storage& store, QString& folder,
                                  HeaderList& headers, ThumbItems& items, QStringList* leftOut)
{
    ZELTrace trace("CreateEmptyGalleryThumbnails", Group, "gallery ID %d", galleryId);
    // Leaving the order check: its records (of several galleries) are
    // dropped, never written into the store file of the folder the store
    // last entered.
    if (store.isMemoryOnly()) {
        store.Clear();
        store.setMemoryOnly(false);
    }
    // Tested only after the store has left its memory-only state, so a call without a gallery
    // still ends the order check. The output arguments are then left as they were passed.
    if (galleryId < 0)
        return;
    folder = db.GetGalleryPath(galleryId);
    if (folder.isEmpty()) {
        trace.Log('E', "The folder of gallery %d is unknown: its root is not loaded", galleryId);
        return;
    }
    // The rows are synchronised with the folder before they are loaded; loaded earlier, they would
    // miss what the synchronisation changes.
    db.LocalSync(galleryId);
    std::vector<GalleryImageEntry> rows;
    db.LoadGalleryImages(galleryId, rows);
    headers = listFolderFiles(folder);
    store.EnterFolder(folder);
    std::vector<TN_Header> list = toStoreHeaders(headers);
    store.Get_TN_Headers(list, false);
    headers = fromStoreHeaders(std::move(list), {});

    // Files meet rows as the catalogue's synchronisation has them meet: a
    // case twin without a row of its own is left out of the gallery (the
    // synchronisation logged it), never given its twin's row.
    QStringList fileNames;
    // Maps a position in fileNames back to its header, since records without a file are skipped.
    // Headers in states 1, 4, 2 give {0, 2}, so file 1 of the match is headers[2].
    std::vector<size_t> fileHeaders;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].state != 4) {
            fileNames.append(headers[i].name);
            fileHeaders.push_back(i);
        }
    }
    QStringList rowNames;
    for (const GalleryImageEntry& row : rows)
        rowNames.append(row.FileName);
    const zel::store::FolderRowMatch match = zel::store::matchFilesToRows(fileNames, rowNames);
    // Starts one below the first id, so that in a gallery without matched rows the first
    // pre-increment below gives 199.
    std::uint32_t lastId = kFirstItemId - 1;
    std::vector<bool> withRow(headers.size(), false);
    for (const auto& [file, r] : match.matched) {
        withRow[fileHeaders[size_t(file)]] = true;
        TNHeaderItem& head = headers[fileHeaders[size_t(file)]];
        const GalleryImageEntry& row = rows[size_t(r)];
        // SeqNumber 0 gives id 199 and SeqNumber 4 gives 203, so sorting by id later restores the
        // gallery's own order.
        head.id = std::uint32_t(row.SeqNumber + int(kFirstItemId));
        head.imageId = std::uint32_t(row.ImageID);
        head.serverImageId = std::uint32_t(row.ServerImageID);
        lastId = std::max(lastId, head.id);
        if (head.state == 2)
            trace.Log('I', "There is no TN for image %s", qPrintable(head.name));
    }
    // Only marked here and removed in the pass below, because fileHeaders and withRow hold
    // positions that erasing a header would shift.
    std::vector<bool> dropped(headers.size(), false);
    for (const auto& twin : match.leftOut) {
        dropped[fileHeaders[size_t(twin.first)]] = true;
        if (leftOut)
            leftOut->append(fileNames[twin.first]);
    }
    // Files without a row, and store records without a file, take ids
    // after the rows': the thumbnails and look-ups find items by id.
    HeaderList kept;
    kept.reserve(headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        if (dropped[i])
            continue;
        // lastId is the highest id of any row by now, so these ids cannot collide with one. With
        // rows at 199 and 200, the first file without a row gets 201.
        if (!withRow[i])
            headers[i].id = ++lastId;
        kept.push_back(std::move(headers[i]));
    }
    headers = std::move(kept);
    for (TNHeaderItem& h : headers)
        h.galleryId = std::uint32_t(galleryId);
    // findById searches by id, so the list must be in id order before the items are made from it.
    // The rows come first in SeqNumber order, followed by the headers that were numbered above.
    std::stable_sort(headers.begin(), headers.end(),
                     [](const TNHeaderItem& a, const TNHeaderItem& b) { return a.id < b.id; });
    const std::vector<TN_Header> stored = storedHeaders(store);
    for (TNHeaderItem& h : headers) {
        takeStoredFacts(h, stored);
        if (h.state != 4)
            items.push_back(newItem(folder, h));
    }
}

// The items stand in for a folder scan: their headers are compared with the folder the store has
// already entered. `before` is kept whole because the server image ids are restored from it
// afterwards.
void HeadersFromItems(const ThumbItems& items, CZEL_TN_Storage& store, HeaderList& headers)
{
    HeaderList before;
    before.reserve(items.size());
    std::uint32_t maxId = 0;
    for (const auto& item : items) {
        TNHeaderItem h;
        item->ToHeaderItem(h);
        maxId = std::max(maxId, h.id);
        before.push_back(std::move(h));
    }
    std::vector<TN_Header> list = toStoreHeaders(before);
    store.Get_TN_Headers(list, false);
    headers = fromStoreHeaders(std::move(list), before);
    // Records without a file get ids of their own, so that each is removed.
    for (TNHeaderItem& h : headers) {
        // Numbering goes on from the highest id of the items. If that is 205, the first record
        // without a file gets 206 and cannot be mistaken for an item.
        if (h.state == 4)
            h.id = ++maxId;
    }
}

void CreateCheckOrderThumbnails(CZELDB& db, const std::vector<OrderItem>& order, CZEL_TN_Storage& galleryStore,
                                ThumbItems& items)
{
    ZELTrace trace("CreateCheckOrderThumbnails", Group);
    // Saved and emptied first: the store then holds thumbnails of several
    // galleries, keyed by folder and name, and must never be written.
    galleryStore.Flush();
    galleryStore.Clear();
    galleryStore.setMemoryOnly(true);
    trace.Log('I', "%d images", int(order.size()));

    std::uint32_t counter = 0;
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin;
        // A run is a stretch of neighbouring entries of one gallery. A gallery that turns up again
        // further down the order forms a second run, with its own scan and temporary store.
        while (end < order.size() && order[end].galleryId == order[begin].galleryId)
            ++end;
        const QString folder = db.GetGalleryPath(order[begin].galleryId);
        if (folder.isEmpty()) {
            trace.Log('E', "The folder of gallery %d is unknown: its root is not loaded", order[begin].galleryId);
            begin = end;
            continue;
        }
        std::vector<FolderImageItem> scan;
        ScanFolderImages(folder, scan);
        std::sort(scan.begin(), scan.end(),
                  [](const FolderImageItem& a, const FolderImageItem& b) { return nameLess(a.name, b.name); });

        HeaderList run;
        for (size_t i = begin; i < end; ++i) {
            const OrderItem& o = order[i];
            const auto it = std::lower_bound(scan.begin(), scan.end(), o.fileName,
                                             [](const FolderImageItem& f, const QString& n) { return nameLess(f.name, n); });
            // The search order separates case twins, so the exact comparison accepts only the very
            // name ordered. A missing file is logged and gets neither an item nor an id.
            if (it == scan.end() || it->name != o.fileName) {
                trace.Log('E', "File %s not found in folder %s", qPrintable(o.fileName), qPrintable(folder));
                continue;
            }
            TNHeaderItem h;
            // The full path serves as the name because the gallery store will hold several folders
            // at once: "/a/1.jpg" and "/b/1.jpg" must stay two records.
            h.name = folder + QLatin1Char('/') + o.fileName;
            h.fileTime = std::uint32_t(it->fileTime);
            h.fileSize = it->fileSize;
            h.info = it->info;
            h.galleryId = std::uint32_t(o.galleryId);
            h.imageId = std::uint32_t(o.imageId);
            h.serverImageId = std::uint32_t(o.serverImageId);
            run.push_back(std::move(h));
        }

        CZEL_TN_Storage temporary(9);
        // Set before the folder is entered, so that the temporary store is memory-only from its
        // first use.
        temporary.setMemoryOnly(true);
        temporary.EnterFolder(folder);
        std::vector<TN_Header> list = toStoreHeaders(run);
        temporary.Get_TN_Headers(list, true);
        // `run` is both the source of the server image ids and the target. This works because the
        // result is built in a separate list and assigned only after the function returns.
        run = fromStoreHeaders(std::move(list), run);
        for (TNHeaderItem& h : run) {
            // Cuts off the folder and its separator again: with folder "/p/g", the name
            // "/p/g/a.jpg" from position 5 on is "a.jpg".
            const QString fileName = h.name.mid(folder.size() + 1);
            // The old thumbnail is deleted first, and the image is then treated like one that has
            // none, so that both cases share the code below.
            if (h.state == 3) {
                temporary.DeleteTN(fileName);
                h.state = 2;
            }
            if (h.state != 2)
                continue;
            QImage thumbnail;
            zel::imaging::FileInfo info;
            if (!CreateTNFromFile(thumbnail, folder + QLatin1Char('/') + fileName, QSize(kThumbSize, kThumbSize),
                                  info)) {
                trace.Log('E', "Can't create TN for file %s in folder %s", qPrintable(fileName), qPrintable(folder));
                // The header stays in `run`, so the image still gets its item below, and a bitmap
                // only if the gallery store can supply one.
                continue;
            }
            // Written to the header as well as the record, because the item is filled from the
            // header further down.
            h.info = infoWords(info);
            TN_Header record = h;
            // The temporary store belongs to one folder and is keyed by the bare file name, while
            // `h` keeps its full path for the gallery store.
            record.name = fileName;
            temporary.Lock();
            temporary.AddTN(fileName, thumbnail, record);
            temporary.Unlock();
        }
        // Must come before the items are made, since they fetch their bitmaps from the gallery
        // store by full path.
        galleryStore.MergeFrom(temporary);

        std::stable_sort(run.begin(), run.end(), [](const TNHeaderItem& a, const TNHeaderItem& b) {
            return nameLess(a.name, b.name);
        });
        for (TNHeaderItem& h : run) {
            // The counter runs on across runs and skips missing files: a first run of three items
            // takes 199 to 201, and the next begins at 202. The whole list is thus in id order
            // although each run is sorted by name separately.
            h.id = kFirstItemId + counter++;
            auto item = std::make_unique<CThumbItem>(h.id);
            // The folder is passed empty because the header's name already holds the full path.
            item->FillBasic(QString(), h);
            item->FillFromRecord(h);
            item->m_orderImageId = int(h.serverImageId);
            item->m_state = 1;
            QImage thumbnail;
            if (galleryStore.GetTN(thumbnail, h.name))
                item->SetBitmap(thumbnail);
            items.push_back(std::move(item));
        }
        begin = end;
    }
}

void LayoutThumbItems(ThumbLayout& layout, ThumbItems& items, const CellMetrics& m, QSize available,
                      int scrollBarExtent)
{
    const int n = int(items.size());
    if (n == 0) {
        // reset() would also return the view to the origin, so the scroll position is carried
        // over. The layout is left invalid, which makes the next list that has items be placed
        // afresh.
        const QPoint scroll = layout.scroll;
        layout.reset();
        layout.scroll = scroll;
        return;
    }
    const int cw = m.cellWidth(), ch = m.cellHeight();
    const auto fit = [&](int width, int& columns, int& rows, int& height) {
        // The last column needs no gap after it, so one gap is added to the width first. With
        // cells of 100, gaps of 10 and a width of 430, 440 / 110 gives 4 columns; 10 items then
        // need (10 + 3) / 4 = 3 rows. A width too small for one cell still gives one column.
        columns = std::max(1, (width + m.gapX) / (cw + m.gapX));
        rows = (n + columns - 1) / columns;
        height = (rows - 1) * m.gapY + rows * ch;
    };
    int columns = 0, rows = 0, height = 0;
    fit(available.width(), columns, rows, height);
    // An overflow of up to one row gap still counts as fitting and does not reserve room for the
    // scroll bar.
    if (height > available.height() + m.gapY)
        fit(available.width() - scrollBarExtent, columns, rows, height);
    // Returning here leaves the extent and row count alone too, so whoever adds, removes or
    // reorders items must clear `valid`, or new items stay unplaced.
    if (layout.valid && layout.columns == columns)
        return;
    for (int i = 0; i < n; ++i) {
        items[size_t(i)]->m_x = (cw + m.gapX) * (i % columns);
        items[size_t(i)]->m_y = (i / columns) * (ch + m.gapY);
    }
    layout.extent = QSize((columns - 1) * m.gapX + columns * cw, height);
    layout.columns = columns;
    layout.rows = rows;
    layout.valid = true;
}

int IndexFromPoint(const ThumbLayout& layout, int count, const CellMetrics& m, QPoint p, bool columnTest)
{
    // Negative coordinates must be refused before dividing: integer division rounds toward zero,
    // so a point just left of the origin would land in column 0.
    if (p.x() < 0 || p.y() < 0 || layout.columns <= 0)
        return -1;
    const int column = p.x() / m.columnPitch();
    const int row = p.y() / m.rowPitch();
    if (columnTest && column >= layout.columns)
        return -1;
    // Computed in 64 bits so that a point far down cannot overflow. Without the column test, a
    // point right of the grid runs on into the next row: with 4 columns, column 5 of row 0 gives
    // index 5.
    const qint64 index = qint64(row) * layout.columns + column;
    return index < count ? int(index) : -1;
}

int DropTargetFromPoint(const ThumbLayout& layout, const ThumbItems& items, const CellMetrics& m, QPoint p,
                        bool& atEnd)
{
    atEnd = false;
    const int n = int(items.size());
    if (p.x() < 0 || p.y() < 0 || layout.columns <= 0 || n == 0)
        return -1;
    // Right of the last column counts as in it, never as the next row.
    const int column = std::min(p.x() / m.columnPitch(), layout.columns - 1);
    const qint64 index = qint64(p.y() / m.rowPitch()) * layout.columns + column;
    // The first free cell after the last item means the end of the list. With 10 items in 4
    // columns, that is row 2, column 2; cells beyond it are no target.
    if (index == n) {
        atEnd = true;
        return n - 1;
    }
    if (index > n)
        return -1;
    const CThumbItem& item = *items[size_t(index)];
    if (item.m_selected)
        return -1;
    const QRect thumb = item.GetThumbRect(m);
    // The thumbnail's rectangle is relative to the cell, so the cell's position is added. An item
    // without one is measured from its left edge.
    const int centre = item.m_x + (thumb.isEmpty() ? 0 : thumb.left() + thumb.width() / 2);
    const int x = std::min(p.x(), item.m_x + m.columnPitch() - 1);
    // Near the centre neither side is meant. With the centre at 50, x from 41 to 59 gives no
    // target, 40 places before this item and 60 before the next.
    if (std::abs(x - centre) < 10)
        return -1;
    if (x <= centre)
        return int(index);
    if (index == n - 1) {
        atEnd = true;
        return n - 1;
    }
    // The place before the next item is refused when that item is selected, just as the selected
    // item itself is refused above.
    return items[size_t(index) + 1]->m_selected ? -1 : int(index) + 1;
}

ClickOutcome ClickSelect(ThumbItems& items, int index, bool ctrl, bool shift, bool hotSelect, int previewIndex)
{
    ClickOutcome out;
    const int n = int(items.size());
    // The wanted selection is worked out in full beside the old one and applied afterwards, so
    // only items whose flag really changes are touched and redrawn.
    std::vector<char> oldFlags(size_t(n), 0);
    std::vector<char> newFlags(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        oldFlags[size_t(i)] = items[size_t(i)]->m_selected;
    const int anchor = anchorIndex(items);
    if (!shift) {
        // Hot selection swaps the meaning of Ctrl: a plain click toggles the item, and Ctrl-click
        // selects in the ordinary way.
        const bool toggle = hotSelect ? !ctrl : ctrl;
        if (toggle) {
            newFlags = oldFlags;
            newFlags[size_t(index)] = !oldFlags[size_t(index)];
        } else if (oldFlags[size_t(index)]) {
            // A plain click on an item already selected keeps the whole selection; only a click on
            // an unselected item reduces it to that one.
            newFlags = oldFlags;
        } else {
            newFlags[size_t(index)] = 1;
        }
        if (anchor >= 0 && anchor != index)
            items[size_t(anchor)]->m_anchor = false;
        items[size_t(index)]->m_anchor = true;
    } else {
        // The range replaces the old selection and leaves the anchor where it is, so repeated
        // Shift-clicks all start from the same item. Without an anchor the range starts at the
        // first item.
        const int from = std::max(anchor, 0);
        for (int i = std::min(from, index); i <= std::max(from, index); ++i)
            newFlags[size_t(i)] = 1;
    }
    std::vector<char> mark(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (newFlags[size_t(i)] != oldFlags[size_t(i)]) {
            items[size_t(i)]->SetSelected(newFlags[size_t(i)]);
            mark[size_t(i)] = 1;
        }
    }
    if (index != previewIndex) {
        mark[size_t(index)] = 1;
        // The item previewed until now is redrawn as well; its index is checked because it may be
        // -1 or lie past the end of the list.
        if (previewIndex >= 0 && previewIndex < n)
            mark[size_t(previewIndex)] = 1;
        out.showPreview = true;
    }
    for (int i = 0; i < n; ++i) {
        if (mark[size_t(i)])
            out.redraw.push_back(i);
    }
    return out;
}

int KeyTarget(int key, int i, int columns, int count, int rowsPerPage, bool ctrl)
{
    // At least one column and one row are assumed, since the remainders below would otherwise
    // divide by zero.
    const int c = std::max(columns, 1);
    const int page = std::max(rowsPerPage, 1) * c;
    int target = i;
    switch (key) {
    case Qt::Key_PageUp:
        // Page Up stays put when less than a full page lies above, whereas Page Down overshoots
        // and is clamped to the last item. With 4 columns and 3 rows a page is 12, so from index 5
        // Page Up remains at 5.
        target = i - page >= 0 ? i - page : i;
        break;
    case Qt::Key_PageDown:
        target = i + page;
        break;
    case Qt::Key_End:
        // Gives the last cell of the row: from index 5 with 4 columns, 5 + 3 - 1 = 7. In a short
        // last row the clamp corrects it: from 8 of 10 items, 11 becomes 9.
        target = ctrl ? count - 1 : i + (c - i % c) - 1;
        break;
    case Qt::Key_Home:
        target = ctrl ? 0 : i - i % c;
        break;
    case Qt::Key_Left:
        target = i - 1 >= 0 ? i - 1 : i;
        break;
    case Qt::Key_Up:
        target = i - c >= 0 ? i - c : i;
        break;
    case Qt::Key_Right:
        target = i + 1;
        break;
    case Qt::Key_Down:
        target = i + c;
        break;
    default:
        break;
    }
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order; an empty
    // list therefore yields 0, which is not a usable index.
    return std::clamp(target, 0, std::max(count - 1, 0));
}

// `target` must be an index inside a list that is not empty.
std::vector<int> KeySelect(ThumbItems& items, int current, int target, bool shift, int& rangeAnchor)
{
    const int n = int(items.size());
    std::vector<char> want(size_t(n), 0);
    if (shift) {
        // The range anchor is set once and kept while Shift is used, so the range can grow and
        // shrink again: from 3, moving to 5 selects 3 to 5, and going back to 4 deselects 5.
        if (rangeAnchor < 0)
            rangeAnchor = current;
        // The remembered anchor may lie past the end if the list has become shorter since, so it
        // is limited for this range only.
        const int from = std::min(rangeAnchor, n - 1);
        for (int i = std::min(from, target); i <= std::max(from, target); ++i)
            want[size_t(i)] = 1;
    } else {
        want[size_t(target)] = 1;
        rangeAnchor = target;
    }
    std::vector<int> redraw;
    for (int i = 0; i < n; ++i) {
        if (items[size_t(i)]->SetSelected(want[size_t(i)]))
            redraw.push_back(i);
    }
    // The old mark is cleared before the new one is set; the other way round, a key that does not
    // move the focus would leave the item without its mark.
    if (current >= 0 && current < n)
        items[size_t(current)]->m_anchor = false;
    items[size_t(target)]->m_anchor = true;
    return redraw;
}

int indexOfPath(const ThumbItems& items, const QString& path)
{
    if (path.isEmpty())
        return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->m_path == path)
            return int(i);
    }
    return -1;
}

int anchorIndex(const ThumbItems& items)
{
    for (size_t i = items.size(); i-- > 0;) {
        if (items[i]->m_anchor)
            return int(i);
    }
    return -1;
}

QString ItemKey::fileName() const
{
    return ExtractFileName(path);
}

CThumbItem* findByKey(const ThumbItems& items, const ItemKey& key)
{
    for (const auto& item : items) {
        if (key.names(*item))
            return item.get();
    }
    return nullptr;
}

QString goneText(const QString& fileName)
{
    return QStringLiteral("%1 is no longer in the view and was left alone.").arg(fileName);
}

// The items are read here and must still exist. Their keys are copies, so they remain usable after
// the items themselves are gone.
ChosenItems::ChosenItems(const std::vector<CThumbItem*>& items, std::uint64_t generation)
    : m_items(items), m_generation(generation)
{
    m_keys.reserve(items.size());
    for (const CThumbItem* item : items)
        m_keys.push_back(ItemKey::of(*item));
}

// Returns the remembered pointer while the generation matches. Otherwise all entries are looked up
// again at once, so the calls that follow with the same generation cost nothing more.
CThumbItem* ChosenItems::item(size_t i, const ThumbItems& list, std::uint64_t generation)
{
    if (generation != m_generation) {
        // One pass over the new list for all of them.
        QHash<QString, CThumbItem*> byPath;
        byPath.reserve(qsizetype(list.size()));
        for (const auto& item : list)
            byPath.insert(item->m_path, item.get());
        for (size_t k = 0; k < m_keys.size(); ++k) {
            // The path alone is not enough: an item of the same file but another gallery row is
            // rejected by names(), and the entry becomes null. The keys are kept, so a later
            // generation may find it again.
            CThumbItem* found = byPath.value(m_keys[k].path);
            m_items[k] = found && m_keys[k].names(*found) ? found : nullptr;
        }
        m_generation = generation;
    }
    return m_items[i];
}

void ChosenItems::removed(size_t i, std::uint64_t before, std::uint64_t after)
{
    m_items[i] = nullptr;
    // If the pointers were current before the removal, they still are, and adopting the new
    // generation saves a search. If they were already out of date, the old number stays, so that
    // the next item() call looks everything up again.
    if (m_generation == before)
        m_generation = after;
}

CThumbItem* findById(const ThumbItems& items, std::uint32_t id)
{
    const auto it = std::lower_bound(items.begin(), items.end(), id,
                                     [](const std::unique_ptr<CThumbItem>& item, std::uint32_t v) { return item->m_id < v; });
    if (it != items.end() && (*it)->m_id == id)
        return it->get();
    // A list sorted otherwise (a sort command) is searched through.
    for (const auto& item : items) {
        if (item->m_id == id)
            return item.get();
    }
    return nullptr;
}

int countSelected(const ThumbItems& items)
{
    return int(std::count_if(items.begin(), items.end(), [](const auto& item) { return item->m_selected; }));
}

void appendNames(const ThumbItems& items, QStringList& names, bool selectedOnly)
{
    for (const auto& item : items) {
        if (!selectedOnly || item->m_selected)
            names.append(item->fileName());
    }
}

SizeSummary summarize(const ThumbItems& items)
{
    SizeSummary s;
    bool unknown = false;
    for (const auto& item : items) {
        ++s.count;
        if (item->m_fileSize < 0)
            unknown = true;
        const double kb = double(item->m_fileSize) / 1024.0;
        s.kb += kb;
        if (item->m_selected) {
            ++s.selectedCount;
            s.selectedKb += kb;
        }
    }
    // One unknown size makes both sums unknown, even when all the selected items have known sizes;
    // the partial sums, which include the negative value, are thrown away.
    if (unknown)
        s.kb = s.selectedKb = -1;
    return s;
}

QString totalText(const SizeSummary& s)
{
    if (s.count <= 0)
        return QString();
    if (s.kb <= 0)
        return QString::asprintf("  Total %d files (size unknown)", s.count);
    return QString::asprintf("  Total %d files (%.1f KB)", s.count, s.kb);
}

QString selectedText(const SizeSummary& s)
{
    if (s.count <= 0 || s.selectedCount <= 0)
        return QString();
    if (s.selectedKb <= 0)
        return QString::asprintf("Selected %d files (size unknown)", s.selectedCount);
    return QString::asprintf("Selected %d files (%.1f KB)", s.selectedCount, s.selectedKb);
}

QString leftOutText(const QStringList& leftOut)
{
    if (leftOut.isEmpty())
        return QString();
    if (leftOut.size() == 1)
        return QStringLiteral("; %1 left out: its name differs from another only in case").arg(leftOut.first());
    return QStringLiteral("; %1 files left out: their names differ from others only in case").arg(leftOut.size());
}

void TransferList::add(const QString& path)
{
    // A path is held once however often it is added, so a single remove() ends its entry.
    if (!m_paths.contains(path))
        m_paths.append(path);
}

void TransferList::remove(const QString& path)
{
    m_paths.removeOne(path);
}

bool TransferList::contains(const QString& path) const
{
    return m_paths.contains(path);
}

bool TransferList::containsInFolder(const QString& folder) const
{
    return std::any_of(m_paths.begin(), m_paths.end(), [&](const QString& p) { return pathInFolder(p, folder); });
}

bool pathInFolder(const QString& path, const QString& folder)
{
    QString f = folder;
    // Stops at one character, so that the root "/" is not shortened to an empty string.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (f.isEmpty() || p.isEmpty())
        return false;
    if (p == f)
        return true;
    // The root already ends in its separator, so the general test below, which expects one right
    // after the folder's name, would reject "/a".
    if (f == QLatin1String("/"))
        return p.startsWith(f);
    // The character after the prefix must be a separator: for folder "/a/b", "/a/b/c.jpg" is
    // inside, while "/a/bc" has 'c' at position 4 and is not.
    return p.size() > f.size() && p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

} // namespace zel::content

namespace zel::content {

ResultAction applyResult(const TNResult& result, std::uint64_t current, ThumbItems& folderItems,
                         ThumbItems& galleryItems, CThumbItem*& item)
{
    item = nullptr;
    // Ids start at 199 in every list: an older batch's result would find
    // an item of the new list and paint the wrong image.
    if (result.batch != current)
        return ResultAction::Dropped;
    switch (result.kind) {
    // The end marker is recognised only after the batch test, so the end of a replaced batch
    // cannot pass for the end of the current one.
    case 5:
        return ResultAction::Ended;
    case 4:
        return ResultAction::Removed;
    case 1:
    case 2:
        break;
    default:
        return ResultAction::Dropped;
    }
    item = findById(result.item.galleryId != 0 ? galleryItems : folderItems, result.item.id);
    if (!item)
        return ResultAction::Dropped;
    // The record is filled in only for kind 2; kind 1 brings a picture and leaves the item's facts
    // as they are.
    if (result.kind == 2)
        item->FillFromRecord(result.item);
    // Encoded data is used only when kind 1 has no ready bitmap. Kind 2 sets its bitmap even when
    // it is null, while kind 1 with neither form leaves the item unchanged and still counts as
    // applied.
    if (result.kind == 1 && result.thumbnail.isNull() && !result.encoded.isEmpty())
        item->SetEncoded(result.encoded, QSize(result.item.tnWidth, result.item.tnHeight));
    else if (result.kind == 2 || !result.thumbnail.isNull())
        item->SetBitmap(result.thumbnail);
    return ResultAction::Applied;
}

} // namespace zel::content
