// The item sort: orders by every key in both directions, stability over
// equal keys, and the predicate's strict weak ordering. Also built with the
// checked standard library (test_item_sort_checked), whose sort verifies
// the predicate.

// Local
#include "store/db/Records.h"
#include "ui/content/ItemSort.h"
#include "ui/content/ThumbItem.h"

// System
#include <algorithm>
#include <gtest/gtest.h>

using namespace zel::content;

namespace {

struct Row
{
    const char* name;
    std::uint32_t time;
    qint64 size;
    int group;
};

// Ids give the incoming order, so a result reads as a list of ids.
ThumbItems makeItems(const std::vector<Row>& rows)
{
    ThumbItems items;
    std::uint32_t id = 1;
    for (const Row& r : rows) {
        auto item = std::make_unique<CThumbItem>(id++);
        item->m_path = QStringLiteral("/pics/") + QString::fromUtf8(r.name);
        item->m_fileTime = r.time;
        item->m_fileSize = r.size;
        item->m_dropGroup = r.group;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::uint32_t> ids(const ThumbItems& items)
{
    std::vector<std::uint32_t> out;
    for (const auto& item : items)
        out.push_back(item->m_id);
    return out;
}

// Pairs of equal keys under every key, so that stability shows.
const std::vector<Row> kRows = {
    {"b.JPG", 300, 5'000'000'000LL, 2}, // 1
    {"A.jpg", 100, 1'000, 0},           // 2
    {"c.jpeg", 300, 1'000, 1},          // 3
    {"a.jpg", 200, -1, 2},              // 4: size unknown
    {"B.jpg", 0xF0000000u, 1'000, 0},   // 5: a time past 2038
};

} // namespace

TEST(ItemSort, EveryKeyInBothDirectionsWithEqualKeys)
{
    struct Case
    {
        int key;
        std::vector<std::uint32_t> ascending;
    };
    const Case cases[] = {
        // "A" and "a" fold equal; the byte-wise tie puts "A" first.
        {SORT_BY_NAME, {2, 4, 5, 1, 3}},
        // "JPG", "jpg", "jpg", "jpg" equal folding case; "jpeg" first.
        {SORT_BY_TYPE, {3, 1, 2, 4, 5}},
        {SORT_BY_DATE, {2, 4, 1, 3, 5}},
        {SORT_BY_SIZE, {4, 2, 3, 5, 1}},
        {SORT_BY_DROP, {2, 5, 3, 1, 4}},
        // Keys without an order keep the list.
        {0, {1, 2, 3, 4, 5}},
        {33025, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ThumbItems up = makeItems(kRows);
        sortItems(up, c.key, false);
        EXPECT_EQ(ids(up), c.ascending);
        ThumbItems down = makeItems(kRows);
        sortItems(down, c.key, true);
        std::vector<std::uint32_t> reversed(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(ids(down), reversed);
    }
}

TEST(ItemSort, PredicateIsStrictInBothDirections)
{
    const ThumbItems items = makeItems(kRows);
    for (int key : {int(SORT_BY_NAME), int(SORT_BY_TYPE), int(SORT_BY_DATE), int(SORT_BY_SIZE), int(SORT_BY_DROP), 7})
        for (bool descending : {false, true}) {
            SCOPED_TRACE(testing::Message() << key << " " << descending);
            const ItemLess less{key, descending};
            for (const auto& a : items) {
                EXPECT_FALSE(less(*a, *a)); // irreflexive
                for (const auto& b : items) {
                    EXPECT_FALSE(less(*a, *b) && less(*b, *a)); // asymmetric
                    // Equal keys: neither goes first, in either direction.
                    if (compareItems(key, *a, *b) == 0) {
                        EXPECT_FALSE(less(*a, *b));
                    }
                    // Descending is the mirror of ascending.
                    EXPECT_EQ(less(*a, *b), descending ? compareItems(key, *b, *a) < 0 : compareItems(key, *a, *b) < 0);
                }
            }
        }
}

TEST(ItemSort, LargeListThroughTheSortStaysStable)
{
    // Many equal keys: a predicate that is not strict shows here under the
    // checked library, and stability shows in the ids.
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back({i % 2 ? "x.jpg" : "y.jpg", std::uint32_t(i % 3), i % 5, i % 3});
    for (int key : {int(SORT_BY_NAME), int(SORT_BY_DATE), int(SORT_BY_SIZE), int(SORT_BY_DROP)}) {
        ThumbItems items = makeItems(rows);
        sortItems(items, key, true);
        for (size_t i = 1; i < items.size(); ++i) {
            const int c = compareItems(key, *items[i - 1], *items[i]);
            ASSERT_GE(c, 0);
            if (c == 0) {
                ASSERT_GT(items[i - 1]->m_id, items[i]->m_id);
            }
        }
    }
}

TEST(ItemSort, DescendingPredicateSortsWithoutBreakingTheSort)
{
    // The predicate itself in the descending direction, straight through the
    // (checked) standard sort.
    std::vector<Row> rows;
    for (int i = 0; i < 64; ++i)
        rows.push_back({"p.jpg", std::uint32_t(i % 4), i % 2, 0});
    ThumbItems items = makeItems(rows);
    std::stable_sort(items.begin(), items.end(), ItemLess{SORT_BY_DATE, true});
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_GE(items[i - 1]->m_fileTime, items[i]->m_fileTime);
        if (items[i - 1]->m_fileTime == items[i]->m_fileTime) {
            ASSERT_LT(items[i - 1]->m_id, items[i]->m_id);
        }
    }
}

TEST(ItemSort, RenumberOrderAndDetailsColumns)
{
    ThumbItems items = makeItems(kRows);
    sortItems(items, SORT_BY_NAME, false);
    const std::vector<RenumberEntry> order = renumberOrder(items);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0].FileName, QStringLiteral("A.jpg"));
    EXPECT_EQ(order[0].SeqNumber, 1);
    EXPECT_EQ(order[4].FileName, QStringLiteral("c.jpeg"));
    EXPECT_EQ(order[4].SeqNumber, 5);

    EXPECT_EQ(detailsColumnForKey(SORT_BY_NAME), 0);
    EXPECT_EQ(detailsColumnForKey(SORT_BY_DATE), 4);
    EXPECT_EQ(detailsColumnForKey(SORT_BY_SIZE), 1);
    EXPECT_EQ(detailsColumnForKey(SORT_BY_TYPE), -1);
    EXPECT_EQ(detailsColumnForKey(SORT_BY_DROP), -1);
}

TEST(ItemSort, GalleryNumbersCompareTheWholeSize)
{
    const std::int64_t gib = 1LL << 30;
    EXPECT_EQ(compareGalleryNumbers(5, 5 * gib, 1 * gib), 1);  // the low 32 bits would say less
    EXPECT_EQ(compareGalleryNumbers(5, 3 * gib, 0), 1);        // negative as a 32-bit number
    EXPECT_EQ(compareGalleryNumbers(5, 4 * gib + 1, 1), 1);    // equal in the low 32 bits
    EXPECT_EQ(compareGalleryNumbers(3, 2, 2), 0);
    EXPECT_FALSE(compareGalleryNumbers(0, 1, 2).has_value());
    EXPECT_FALSE(compareGalleryNumbers(2, 1, 2).has_value());
}
