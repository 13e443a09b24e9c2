#pragma once

// Local
#include "controls/draw/Draw.h"

// Qt
#include <QString>

// System
#include <cstdint>

class QWidget;

using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A cell address; (-1, -1) is no cell.
struct CCellPos
{
    int row = -1;
    int col = -1;

    CCellPos() = default;
    CCellPos(int r, int c) : row(r), col(c) {}
    bool operator==(const CCellPos&) const = default;
};

// A rectangular range of cells with inclusive bounds.
struct CCellSpan
{
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;

    CCellSpan() = default;
    CCellSpan(int r1, int c1, int r2, int c2) : minRow(r1), minCol(c1), maxRow(r2), maxCol(c2) {}
    void Set(int r1, int c1, int r2, int c2)
    {
        minRow = r1;
        minCol = c1;
        maxRow = r2;
        maxCol = c2;
    }
    CCellPos GetTopLeft() const { return CCellPos(minRow, minCol); }
    bool InRange(int row, int col) const
    {
        return row >= minRow && row <= maxRow && col >= minCol && col <= maxCol;
    }
    bool operator==(const CCellSpan&) const = default;
};

// Cell state bits.
enum GridCellState : std::uint32_t {
    GVIS_FOCUSED = 0x01,
    GVIS_SELECTED = 0x02,
    GVIS_DROPHILITED = 0x04,
    GVIS_READONLY = 0x08,
    GVIS_FIXED = 0x10,
    GVIS_FIXEDROW = 0x20,
    GVIS_FIXEDCOL = 0x40,
    GVIS_MODIFIED = 0x80,
};

// Fields of a GridItem that a caller fills.
enum GridItemMask : std::uint32_t {
    GVIF_TEXT = 0x01,
    GVIF_IMAGE = 0x02,
    GVIF_PARAM = 0x04,
    GVIF_STATE = 0x08,
    GVIF_BKCLR = 0x10,
    GVIF_FGCLR = 0x20,
    GVIF_FORMAT = 0x40,
    GVIF_FONT = 0x80,
    GVIF_MARGIN = 0x100,
    GVIF_ALL = 0xFFFFFFFFu,
};

// Codes of the grid's notifications to its owner.
enum GridNotifyCode : int {
    NM_CLICK = -2,
    NM_DBLCLK = -3,
    NM_RCLICK = -5,
    GRIDN_SELCHANGING = -100,
    GRIDN_SELCHANGED = -101,
    GRIDN_BEGINLABELEDIT = -105,
    GRIDN_ENDLABELEDIT = -106,
    GRIDN_BEGINDRAG = -109,
    GRIDN_ODCACHEHINT = -113,
    GRIDN_GETDISPINFO = -150,
};

constexpr int BN_CLICKED = 0;
// The control id of the grid's in-place editor.
constexpr int IDC_INPLACE_EDIT = 8;

// The header of every notification record.
struct NMHDR
{
    QWidget* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

// One cell read or written in one call; also the content of a display
// request in virtual mode.
struct GridItem
{
    int row = 0;
    int col = 0;
    std::uint32_t mask = 0;
    std::uint32_t state = 0;
    std::uint32_t format = 0;
    int image = -1;
    COLORREF crBkClr = CLR_DEFAULT;
    COLORREF crFgClr = CLR_DEFAULT;
    LPARAM lParam = 0;
    LOGFONT lfFont;
    std::uint32_t margin = 0;
    QString strText;
};

struct GridDispInfo
{
    NMHDR hdr;
    GridItem item;
};

struct GridNotify
{
    NMHDR hdr;
    int row = -1;
    int col = -1;
};

struct GridCacheHint
{
    NMHDR hdr;
    CCellSpan range;
};

// What a grid's owner implements to hear from it. A notification is a call
// that returns the owner's reply, so a negative reply can veto; the record
// behind the header is a GridNotify, a GridDispInfo or a GridCacheHint as
// the code says.
class IGridNotifyTarget
{
public:
    virtual ~IGridNotifyTarget() = default;
    virtual LRESULT OnGridNotify(NMHDR* header) = 0;
    // The command a grid posts after each left-button release on a cell
    // (BN_CLICKED with its control id).
    virtual void OnGridCommand(QWidget* /*grid*/, int /*id*/, int /*code*/) {}
};
