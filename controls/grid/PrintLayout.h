#pragma once

// System
#include <vector>

// The page arithmetic of grid printing, apart from any device: the sizes
// are the heights of the data rows (or widths of the data columns) in
// logical units, the page size the room one page has for them.
namespace zel::grid {

// Pages a run of rows fills: a new page starts whenever the running sum
// passes the page, and the row that did not fit starts it.
int pageCount(const std::vector<int>& sizes, int pageSize);
// Index (into sizes) of the first row of a page, pages counted from 1; the
// size of the list when the page starts past the last row.
int firstOfPage(const std::vector<int>& sizes, int pageSize, int page);
// The page row and the page column (from 0) of page p when every band of
// rows is split over `multiplier` pages of columns.
int pageRow(int page, int multiplier);
int pageColumn(int page, int multiplier);

} // namespace zel::grid
