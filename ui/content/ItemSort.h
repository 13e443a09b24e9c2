#pragma once

// Local
#include "ui/content/ThumbLists.h"

// Qt
#include <QString>

// System
#include <cstdint>
#include <optional>
#include <vector>

class CThumbItem;
struct RenumberEntry;

namespace zel::content {

// The sort keys are the command ids of the sort commands.
enum SortKey : int {
    SORT_BY_NAME = 32859,
    SORT_BY_TYPE = 32860,
    SORT_BY_DATE = 32861,
    SORT_BY_SIZE = 32862,
    SORT_BY_DROP = 32865, // the reordering of a gallery by a drop
};

// -1, 0 or 1: the key's order of two items. Names fold case as the catalogue
// does, ties broken byte for byte; types compare the extensions folding case;
// dates the last-write times and sizes the whole 64-bit sizes (unknown, -1,
// first); the drop key the drop groups. Any other key: equal.
int compareItems(int key, const CThumbItem& a, const CThumbItem& b);

// The predicate of the item sort: a strict weak ordering in both directions
// (descending is "b before a", never "not less", which holds for equal keys
// and is undefined behaviour in a sort).
struct ItemLess
{
    int key = 0;
    bool descending = false;
    bool operator()(const CThumbItem& a, const CThumbItem& b) const
    {
        return descending ? compareItems(key, b, a) < 0 : compareItems(key, a, b) < 0;
    }
    bool operator()(const std::unique_ptr<CThumbItem>& a, const std::unique_ptr<CThumbItem>& b) const
    {
        return (*this)(*a, *b);
    }
};

// Sorts a list stably by the key. Descending is the exact reverse of the
// ascending result: largest keys first, equal keys in the reverse of their
// incoming order.
void sortItems(ThumbItems& items, int key, bool descending);

// The gallery's new image order for the database: every item's file name
// with positions 1, 2, 3, ... in list order.
std::vector<RenumberEntry> renumberOrder(const ThumbItems& items);

// The details grid's column for a sort key (name 0, date 4, size 1); -1 for
// a key the grid has no column for.
int detailsColumnForKey(int key);

// The details grid's order of two rows' items by the sort column, -1, 0 or
// 1; no value for the columns compared by their texts (0 and unknown ones).
std::optional<int> compareDetailsItems(int column, const CThumbItem& a, const CThumbItem& b);

// The galleries grid's order by the numeric columns 3 to 5 (image count,
// uploaded images, folder size in bytes), whose cells keep the number as
// their data: the whole signed value, so a folder of 5 GB sorts above one of
// 1 GB. No value for the other columns.
std::optional<int> compareGalleryNumbers(int column, std::int64_t a, std::int64_t b);

// -1, 0 or 1.
template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace zel::content
