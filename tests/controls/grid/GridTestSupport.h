/*
 * Shared helpers for grid tests: an owner window that records what a grid reports, and functions
 * that look at the grid's pixels. A test creates the grid with a GridOwner, optionally scripts
 * replies or a fill function, acts on the grid, and then reads the recorded lists or a grabbed
 * image. Rectangles are taken with inclusive edges throughout, so right and bottom belong to the
 * area.
 */
#pragma once

#include "controls/grid/TableCtrl.h"

// Qt
#include <QImage>
#include <QWidget>

// System
#include <functional>
#include <map>
#include <vector>

// System
#include <ostream>

// GoogleTest finds PrintTo through the argument's own namespace, so these overloads stay outside
// zel::test. They make failed comparisons readable.
inline void PrintTo(const CCellPos& c, std::ostream* os)
{
    *os << "(" << c.row << ", " << c.col << ")";
}
inline void PrintTo(const CCellSpan& s, std::ostream* os)
{
    *os << "(" << s.minRow << ", " << s.minCol << ", " << s.maxRow << ", " << s.maxCol << ")";
}
inline void PrintTo(const RECT& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace zel::test {

// One notification as the owner heard it.
struct Heard
{
    int code;
    int row;
    int col;
    bool operator==(const Heard&) const = default;
};

// A window that owns a grid and records what the grid tells it; replies
// can be scripted per code, and display requests answered by a function.
class GridOwner : public QWidget, public IGridNotifyTarget
{
public:
    LRESULT OnGridNotify(NMHDR* header) override
    {
        if (header->code == GRIDN_GETDISPINFO) {
            // The header is the first part of a larger structure, and the code tells which one.
            // Display requests are counted even without a fill function and do not appear in
            // heard.
            auto* info = reinterpret_cast<GridDispInfo*>(header);
            ++displayRequests;
            if (fill)
                fill(info->item);
            return 0;
        }
        if (header->code == GRIDN_ODCACHEHINT) {
            hints.push_back(reinterpret_cast<GridCacheHint*>(header)->range);
            return 0;
        }
        const auto* n = reinterpret_cast<GridNotify*>(header);
        heard.push_back({n->hdr.code, n->row, n->col});
        // A code without a scripted reply gets 0. Display requests and cache hints return earlier,
        // so replies has no effect on them.
        const auto it = replies.find(header->code);
        return it == replies.end() ? 0 : it->second;
    }
    // Reuses Heard for commands, with the control id in the row field and 0 as the column.
    void OnGridCommand(QWidget*, int id, int code) override { commands.push_back({code, id, 0}); }

    std::vector<Heard> codes(int code) const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.code == code)
                out.push_back(h);
        return out;
    }

    std::vector<Heard> heard;
    std::vector<Heard> commands;
    std::vector<CCellSpan> hints;
    std::map<int, LRESULT> replies;
    std::function<void(GridItem&)> fill;
    int displayRequests = 0;
};

inline QImage grabGrid(CTableCtrl& grid)
{
    // Grabs the viewport only, so image coordinates match cell rectangles and the scroll bars are
    // left out.
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every pixel of the rectangle (inclusive edges) has the colour.
inline bool allPixels(const QImage& image, const RECT& r, const QColor& color)
{
    // An empty rectangle, with right below left or bottom below top, has no pixel to fail and
    // gives true.
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            if (image.pixelColor(x, y).rgb() != color.rgb())
                return false;
    return true;
}

inline int countPixels(const QImage& image, const RECT& r, const QColor& color)
{
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            n += image.pixelColor(x, y).rgb() == color.rgb();
    return n;
}

} // namespace zel::test
