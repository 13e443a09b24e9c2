/*
 * Orders image items for the thumbnail list and the grids. A sort key runs through compareItems to
 * a three-way result, which ItemLess turns into the predicate of sortItems; a grid column runs
 * through its own comparison, where an empty result leaves the order to the caller. renumberOrder
 * reads the list as it stands, so any sorting must come first.
 */
#include "ui/content/ItemSort.h"

// Local
#include "store/db/Records.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/content/ThumbItem.h"

// System
#include <algorithm>

namespace zel::content {

namespace {

int compareNames(const QString& a, const QString& b)
{
    const int c = zel::store::compareNoCase(a, b);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Keeps names that differ only in case in a fixed order: "A.jpg" comes before "a.jpg", since
    // 'A' is 65 and 'a' is 97.
    return threeWay(a, b);
}

QString extensionOf(const QString& path)
{
    QString ext;
    GetFileExtension(ext, path);
    return ext;
}

} // namespace

int compareItems(int key, const CThumbItem& a, const CThumbItem& b)
{
    switch (key) {
    case SORT_BY_NAME:
        return compareNames(a.fileName(), b.fileName());
    case SORT_BY_TYPE: {
        const int c = zel::store::compareNoCase(extensionOf(a.m_path), extensionOf(b.m_path));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case SORT_BY_DATE:
        // Unsigned: a time past 2038 is later, not before 1970.
        return threeWay(a.m_fileTime, b.m_fileTime);
    case SORT_BY_SIZE:
        return threeWay(a.m_fileSize, b.m_fileSize);
    case SORT_BY_DROP:
        return threeWay(a.m_dropGroup, b.m_dropGroup);
    default:
        return 0;
    }
}

void sortItems(ThumbItems& items, int key, bool descending)
{
    // Ascending even for a descending list: sizes a=5, b=5, c=9 become a b c and, reversed, c b a.
    // A stable sort with the descending predicate would give c a b instead.
    std::stable_sort(items.begin(), items.end(), ItemLess{key, false});
    if (descending)
        std::reverse(items.begin(), items.end());
}

std::vector<RenumberEntry> renumberOrder(const ThumbItems& items)
{
    std::vector<RenumberEntry> order;
    order.reserve(items.size());
    int position = 0;
    for (const auto& item : items)
        order.push_back(RenumberEntry{item->fileName(), ++position});
    return order;
}

int detailsColumnForKey(int key)
{
    switch (key) {
    case SORT_BY_NAME:
        return 0;
    case SORT_BY_DATE:
        return 4;
    case SORT_BY_SIZE:
        return 1;
    default:
        return -1;
    }
}

std::optional<int> compareDetailsItems(int column, const CThumbItem& a, const CThumbItem& b)
{
    switch (column) {
    case 1:
        return threeWay(a.m_fileSize, b.m_fileSize);
    case 2: {
        // Height counts only between equal widths: 800 x 900 sorts before 1024 x 100.
        const int c = threeWay(a.m_fileInfo[2], b.m_fileInfo[2]); // width
        return c != 0 ? c : threeWay(a.m_fileInfo[3], b.m_fileInfo[3]);
    }
    case 3:
        return threeWay(a.m_serverImageId, b.m_serverImageId);
    case 4:
        return threeWay(a.m_fileTime, b.m_fileTime);
    default:
        return std::nullopt;
    }
}

std::optional<int> compareGalleryNumbers(int column, std::int64_t a, std::int64_t b)
{
    if (column < 3 || column > 5)
        return std::nullopt;
    return threeWay(a, b);
}

} // namespace zel::content
