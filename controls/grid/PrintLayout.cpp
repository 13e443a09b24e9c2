/*
 * Splits a run of row heights or column widths into printed pages by a running sum, and turns a
 * page number into its band of rows and its place across.
 */
#include "controls/grid/PrintLayout.h"

// System
#include <cstddef>

namespace zel::grid {

int pageCount(const std::vector<int>& sizes, int pageSize)
{
    int pages = 1;
    long long sum = 0;
    for (int size : sizes) {
        sum += size;
        // Sizes 40, 40, 40 on a page of 100 make 2 pages.
        if (sum > pageSize) {
            ++pages;
            sum = size;
        }
    }
    return pages;
}

int firstOfPage(const std::vector<int>& sizes, int pageSize, int page)
{
    if (page <= 1)
        return 0;
    int current = 1;
    long long sum = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sum += sizes[i];
        // Must break pages exactly as pageCount does.
        if (sum > pageSize) {
            ++current;
            sum = sizes[i];
            if (current == page)
                return static_cast<int>(i);
        }
    }
    return static_cast<int>(sizes.size());
}

int pageRow(int page, int multiplier)
{
    if (multiplier < 1)
        multiplier = 1;
    return (page + multiplier - 1) / multiplier;
}

int pageColumn(int page, int multiplier)
{
    if (multiplier < 1)
        multiplier = 1;
    // With multiplier 3, page 6 leaves 0 and is column 2.
    const int rest = page % multiplier;
    return (rest == 0 ? multiplier : rest) - 1;
}

} // namespace zel::grid
