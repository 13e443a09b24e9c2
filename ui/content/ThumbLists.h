#pragma once

// Local
#include "ui/content/ThumbItem.h"

// Qt
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

// System
#include <memory>
#include <vector>

class CZELDB;
class CZEL_TN_Storage;
struct OrderItem;

namespace zel::content {

using ThumbItems = std::vector<std::unique_ptr<CThumbItem>>;
using HeaderList = std::vector<TNHeaderItem>;

// Extent of an empty list.
constexpr QSize kEmptyExtent(100, 100);
// Ids of a list start here.
constexpr std::uint32_t kFirstItemId = 199;

// Placement of one list, and the scroll position the view keeps for it.
struct ThumbLayout
{
    QSize extent = kEmptyExtent;
    int columns = 0;
    int rows = 0;
    bool valid = false;
    QPoint scroll;

    void reset() { *this = ThumbLayout(); }
};

// ---- Building the lists ----

// Case-insensitive name order (the catalogue's), ties broken byte for byte
// so that case-only twins keep one stable order.
bool nameLess(const QString& a, const QString& b);

// The JPEG files of a folder with their times and sizes (no image facts),
// in name order; empty when the path is not a folder.
HeaderList listFolderFiles(const QString& folder);

// The folder's header list against its store (entered here), sorted (store
// records without a file last) and numbered from 199, and one item per file.
// Up-to-date items take size and image facts from their store record.
void CreateEmptyFolderThumbnails(const QString& folder, CZEL_TN_Storage& store, HeaderList& headers,
                                 ThumbItems& items);
// The gallery's list: the store is set writable and enters the gallery's
// folder, the rows follow the folder (LocalSync) and give the ids (SeqNumber
// + 199); files without a row, and store records without a file, take ids
// of their own after those. A case twin without a row of its own is left
// out (its name added to `leftOut`). Nothing for an id below 0 or a gallery
// whose folder is unknown.
void CreateEmptyGalleryThumbnails(CZELDB& db, int galleryId, CZEL_TN_Storage& store, QString& folder,
                                  HeaderList& headers, ThumbItems& items, QStringList* leftOut = nullptr);
// A header list from existing items, compared with the store anew (refresh
// without a new scan).
void HeadersFromItems(const ThumbItems& items, CZEL_TN_Storage& store, HeaderList& headers);
// The order-check list: thumbnails made at once into a memory-only store,
// which the gallery store (set memory-only, never written) takes over.
void CreateCheckOrderThumbnails(CZELDB& db, const std::vector<OrderItem>& order, CZEL_TN_Storage& galleryStore,
                                ThumbItems& items);

// ---- Placement and hit tests ----

// Places the items for an available area (the viewport plus any scroll bar
// shown). A second pass leaves room for a vertical scroll bar when the rows
// do not fit. Positions stay when the layout is valid and the column count
// did not change.
void LayoutThumbItems(ThumbLayout& layout, ThumbItems& items, const CellMetrics& m, QSize available,
                      int scrollBarExtent);

// The index of the grid cell at a point of the document, or -1: outside the
// columns (with `columnTest`), before the origin or past the list.
int IndexFromPoint(const ThumbLayout& layout, int count, const CellMetrics& m, QPoint p, bool columnTest);
// The item before which dragged items are placed (index), -1 for none;
// `atEnd` when the place is after the last item. A point right of the last
// column counts as in it.
int DropTargetFromPoint(const ThumbLayout& layout, const ThumbItems& items, const CellMetrics& m, QPoint p,
                        bool& atEnd);

// ---- Selection ----

// The effects of a click on the item at `index` (inside the list):
// `redraw` lists the items to draw again; `showPreview` when the clicked
// item is not the one the preview shows.
struct ClickOutcome
{
    std::vector<int> redraw;
    bool showPreview = false;
};
ClickOutcome ClickSelect(ThumbItems& items, int index, bool ctrl, bool shift, bool hotSelect, int previewIndex);

// The keys of the drawn views (Qt key codes of Page Up/Down, Home, End and
// the arrows). The new focus index from `current`, clamped to the list.
int KeyTarget(int key, int current, int columns, int count, int rowsPerPage, bool ctrl);
// Moves the selection and the anchor mark from `current` to `target`;
// with Shift from the keyboard range anchor (set to `current` when none),
// else the range anchor becomes `target`. Returns the items to redraw.
std::vector<int> KeySelect(ThumbItems& items, int current, int target, bool shift, int& rangeAnchor);

// Index of the item with this path (byte for byte), -1 when none.
int indexOfPath(const ThumbItems& items, const QString& path);

// What names an item across a step that may read its list again (a
// question, a menu, a progress window that pumps events, while the folder
// monitor may re-read the list): its file and its gallery row. An item's
// address names nothing once the list is read again, and may be reused by a
// new item of another file.
struct ItemKey
{
    QString path;
    int galleryId = -1;
    int imageId = -1;

    static ItemKey of(const CThumbItem& item) { return {item.m_path, item.m_galleryId, item.m_imageId}; }
    QString fileName() const;
    // The item is of this file and this row.
    bool names(const CThumbItem& item) const
    {
        return item.m_path == path && item.m_galleryId == galleryId && item.m_imageId == imageId;
    }
};
// The item the key names now, null when it is gone.
CThumbItem* findByKey(const ThumbItems& items, const ItemKey& key);
// What the user is told of a chosen item that went meanwhile.
QString goneText(const QString& fileName);

// Items chosen before a run of steps that may read their list again. The
// list's generation counts the removals from it: while it stays, the items
// hold; once it moved, each is found again by its key (null when gone).
class ChosenItems
{
public:
    ChosenItems(const std::vector<CThumbItem*>& items, std::uint64_t generation);
    size_t size() const { return m_keys.size(); }
    const ItemKey& key(size_t i) const { return m_keys[i]; }
    CThumbItem* item(size_t i, const ThumbItems& list, std::uint64_t generation);
    // The caller removed item i itself, which alone moved the generation
    // from `before` to `after`.
    void removed(size_t i, std::uint64_t before, std::uint64_t after);

private:
    std::vector<ItemKey> m_keys;
    std::vector<CThumbItem*> m_items;
    std::uint64_t m_generation;
};
// The last item with the anchor mark, -1 when none.
int anchorIndex(const ThumbItems& items);
// The item of an id: the lists are in id order, so a binary search first.
CThumbItem* findById(const ThumbItems& items, std::uint32_t id);
int countSelected(const ThumbItems& items);
void appendNames(const ThumbItems& items, QStringList& names, bool selectedOnly);

// Counts and sizes for the status texts; the KB values are -1 when any
// item's size is unknown.
struct SizeSummary
{
    int count = 0;
    double kb = 0;
    int selectedCount = 0;
    double selectedKb = 0;
};
SizeSummary summarize(const ThumbItems& items);
// "  Total %d files (%.1f KB)" or, for a size not above 0, its "(size
// unknown)" form, and the same for the selection. Empty with no files (both)
// or none selected (the selection's), so that a view showing nothing says
// nothing.
QString totalText(const SizeSummary& s);
QString selectedText(const SizeSummary& s);
// Added to the total text of a gallery that leaves case twins out; empty
// for none.
QString leftOutText(const QStringList& leftOut);

// ---- Files in transfer ----

// Full paths of the images being sent; exact equality.
class TransferList
{
public:
    void add(const QString& path);
    void remove(const QString& path);
    bool contains(const QString& path) const;
    // Some listed path is `folder` itself or lies inside it: prefixes that
    // end at a separator, byte for byte, a trailing '/' ignored.
    bool containsInFolder(const QString& folder) const;
    bool isEmpty() const { return m_paths.isEmpty(); }

private:
    QStringList m_paths;
};

// `path` is `folder` or lies inside it (separator-aware, byte for byte).
bool pathInFolder(const QString& path, const QString& folder);

} // namespace zel::content

namespace zel::content {

// What the view's handler does with one provider result.
enum class ResultAction {
    Dropped, // a replaced batch's, or an id no item has
    Removed, // kind 4: nothing to show
    Applied, // kinds 1 and 2: the item took it (`item`)
    Ended,   // the current batch's end marker
};
// Applies a result of batch `current` to the list (gallery list when the
// result has a gallery id, else the folder list).
ResultAction applyResult(const TNResult& result, std::uint64_t current, ThumbItems& folderItems,
                         ThumbItems& galleryItems, CThumbItem*& item);

} // namespace zel::content
