#pragma once

#include "controls/grid/TableCtrl.h"
#include "controls/layout/FlexDialog.h"
#include "platform/registry/Profile.h"

// Qt
#include <QColor>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>
#include <QString>

// System
#include <algorithm>
#include <cstdint>
#include <vector>

// The small pieces the transfer dialogs build themselves from.
namespace zel::dialogs {

// Control numbers are object names, so tests find the controls.
template <typename T> T* named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

inline QPushButton* button(QWidget* parent, int id, const QString& text)
{
    auto* b = named(new QPushButton(text, parent), id);
    b->setAutoDefault(false);
    return b;
}

// A grid whose columns need more room than it has (a long gallery name)
// widens its dialog, as far as the screen allows, so that every column
// shows beside the long one. The layout is attached first, so that the grid
// follows the new width. What the screen cannot hold is cut from the longest
// column, whose tip shows it whole; with `fillWithLast` the last column
// takes what is left.
inline void fitDialogToGrid(CFlexDialog& dialog, CTableCtrl& grid, bool fillWithLast)
{
    const int needed = grid.GetWidthForColumns();
    int gridWidth = grid.width();
    if (needed > gridWidth) {
        dialog.ensureInitialised();
        const QScreen* s = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
        // Room for the frame the window manager adds.
        const int most = s ? s->availableGeometry().width() - 32 : dialog.width();
        const int grow = std::min(needed - gridWidth, most - dialog.width());
        if (grow > 0) {
            // The grid takes all of the growth (once the layout has run,
            // which waits for the showing when the dialog is hidden).
            dialog.resize(dialog.width() + grow, dialog.height());
            gridWidth += grow;
            // Placed for its narrower self, it would reach past the screen's
            // right edge: it moves left until it ends half the frame's room
            // short of that edge.
            if (s) {
                const QRect area = s->availableGeometry();
                const int right = area.right() + 1 - 16;
                if (dialog.x() + dialog.width() > right)
                    dialog.move(std::max(area.left(), right - dialog.width()), dialog.y());
            }
        }
    }
    const int chrome = needed - static_cast<int>(grid.GetVirtualWidth());
    grid.LimitColumnsToWidth(gridWidth - chrome);
    if (fillWithLast)
        grid.ExpandLastColumn();
}

// The 16x16 state and status pictures, drawn for this program: shape 0 a
// folder-like box, 1 a disc, 2 a triangle, otherwise a rounded square.
inline QPixmap icon(QColor fill, QColor mark, int shape)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(mark, 1));
    g.setBrush(fill);
    switch (shape) {
    case 0: g.drawRect(2, 3, 12, 10); break;
    case 1: g.drawEllipse(2, 2, 12, 12); break;
    case 2: g.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)})); break;
    default: g.drawRoundedRect(2, 2, 12, 12, 3, 3); break;
    }
    return p;
}

// A grid's column widths kept in the profile section "WorkingSettings",
// one value a column named by `format` ("..._column_%d"): the rule of
// CTableCtrl::ApplyStoredColumnWidths on reading, and on writing a column
// that fits its content is left to fit again.
inline void loadColumnWidths(CTableCtrl& grid, const char* format, const std::vector<int>& defaults,
                             std::uint32_t fitColumns = 0)
{
    std::vector<int> stored;
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        stored.push_back(zel::profile::GetProfileInt(QStringLiteral("WorkingSettings"), QString::asprintf(format, c), 0));
    grid.ApplyStoredColumnWidths(stored, defaults, fitColumns);
}

inline void saveColumnWidths(const CTableCtrl& grid, const char* format)
{
    const std::vector<int> widths = grid.ColumnWidthsToStore();
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        zel::profile::WriteProfileInt(QStringLiteral("WorkingSettings"), QString::asprintf(format, c),
                                      widths[size_t(c)]);
}

// Appends an event row: its number ("%2d", the row count before), the
// local time and the text. The number column grows to show the number
// whole once the numbers outgrow it (a saved or default width of 20 fits
// one digit only in most fonts); it never shrinks.
inline int addEventRow(CTableCtrl& grid, const QString& text)
{
    const int row = grid.InsertRow(QString::asprintf("%2d", grid.GetRowCount()));
    if (row < 0)
        return row;
    grid.SetItemText(row, 1, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    grid.SetItemText(row, 2, text);
    if (CTableCellBase* number = grid.GetCell(row, 0)) {
        const int needed = number->GetCellExtent(nullptr).width();
        if (needed > grid.GetColumnWidth(0))
            grid.SetColumnWidth(0, needed);
    }
    return row;
}

} // namespace zel::dialogs
