#include "store/db/FolderScan.h"

#include "platform/shell/FolderList.h"
#include "store/db/schema/CatalogueSchema.h"

// System
#include <algorithm>
#include <numeric>

namespace zel::store {

bool listJpegNames(const QString& folder, QStringList& names, QString& error)
{
    // The same lister as the main view's, so the catalogue records exactly
    // the files the view shows.
    return zel::shell::listImageFiles(folder, names, &error);
}

namespace {

// Indexes of the names in the catalogue's order, twins next to each other
// in byte order.
std::vector<int> sortedIndexes(const QStringList& names)
{
    std::vector<int> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&names](int a, int b) {
        const int c = compareNoCase(names[a], names[b]);
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    return order;
}

} // namespace

FolderRowMatch matchFilesToRows(const QStringList& files, const QStringList& rows)
{
    FolderRowMatch m;
    const std::vector<int> f = sortedIndexes(files);
    const std::vector<int> r = sortedIndexes(rows);
    size_t i = 0;
    size_t j = 0;
    while (i < f.size() || j < r.size()) {
        // One name (without case): its files [i, fi) and its rows [j, rj).
        const QString& name = i == f.size()   ? rows[r[j]]
                              : j == r.size() ? files[f[i]]
                              : compareNoCase(files[f[i]], rows[r[j]]) <= 0 ? files[f[i]]
                                                                            : rows[r[j]];
        size_t fi = i;
        while (fi < f.size() && compareNoCase(files[f[fi]], name) == 0)
            ++fi;
        size_t rj = j;
        while (rj < r.size() && compareNoCase(rows[r[rj]], name) == 0)
            ++rj;

        std::vector<int> restFiles;
        std::vector<bool> rowTaken(rj - j, false);
        int keeper = -1;
        for (size_t a = i; a < fi; ++a) {
            bool own = false;
            for (size_t b = j; b < rj && !own; ++b) {
                if (!rowTaken[b - j] && rows[r[b]] == files[f[a]]) {
                    rowTaken[b - j] = true;
                    m.matched.emplace_back(f[a], r[b]);
                    own = true;
                }
            }
            if (own) {
                if (keeper < 0)
                    keeper = f[a];
            } else {
                restFiles.push_back(f[a]);
            }
        }
        size_t nextRow = j;
        if (keeper < 0 && !restFiles.empty()) {
            // No file has a row of exactly its name: the first stands for it.
            keeper = restFiles.front();
            restFiles.erase(restFiles.begin());
            while (nextRow < rj && rowTaken[nextRow - j])
                ++nextRow;
            if (nextRow < rj) {
                rowTaken[nextRow - j] = true;
                m.matched.emplace_back(keeper, r[nextRow]);
            } else {
                m.newFiles.push_back(keeper);
            }
        }
        for (int file : restFiles)
            m.leftOut.emplace_back(file, keeper);
        for (size_t b = j; b < rj; ++b) {
            if (!rowTaken[b - j])
                m.goneRows.push_back(r[b]);
        }
        i = fi;
        j = rj;
    }
    return m;
}

} // namespace zel::store
