// Clipboard and drag and drop of the grid: the selected cells as text.
#include "controls/grid/TableCtrl.h"

// Local
#include "controls/grid/CellEdit.h"

// Qt
#include <QApplication>
#include <QBitmap>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

using namespace zel::draw;

// Works on the bounding box of the selection, so an unselected cell inside it still takes a field
// and the columns stay aligned. With (2,1) holding "a" and (3,2) holding "b" selected, the lines
// are "a", tab, nothing and then nothing, tab, "b". Returns null when nothing is selected;
// otherwise the caller owns the data.
std::unique_ptr<QMimeData> CTableCtrl::CopySelectionText()
{
    const CCellSpan range = GetSelectedCellRange();
    if (!IsValidRange(range))
        return nullptr;
    // In virtual mode the span goes out before the first GetCell, and the span of -1s after the
    // loop marks the end of the reading. Keep the two calls paired around it.
    if (m_bVirtualMode)
        SendPrepareHintToParent(range);
    // One line a row, tab between fields, a line feed between lines and none
    // after the last; hidden rows and columns leave no trace.
    QStringList lines;
    for (int row = range.minRow; row <= range.maxRow; ++row) {
        if (GetRowHeight(row) == 0)
            continue;
        QString line;
        bool first = true;
        for (int col = range.minCol; col <= range.maxCol; ++col) {
            if (GetColumnWidth(col) == 0)
                continue;
            // The tab depends on a flag and not on the column number, because the leading columns
            // of the range may be hidden and must not leave a tab at the start of the line.
            if (!first)
                line += QLatin1Char('\t');
            first = false;
            const CTableCellBase* cell = GetCell(row, col);
            if (cell && (cell->GetState() & GVIS_SELECTED))
                line += cell->GetText();
        }
        lines << line;
    }
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
    auto data = std::make_unique<QMimeData>();
    data->setText(lines.join(QLatin1Char('\n')));
    return data;
}

// Writes the fields to the right and downwards from the anchor cell, stepping over hidden rows and
// columns and dropping what falls outside the grid. Each cell goes through ReplaceItemText, so one
// that refuses keeps its text and the paste goes on. True means that the text was taken up, not
// that every cell changed.
bool CTableCtrl::PasteClipboardText(const CCellPos& cell, const QMimeData* data, bool bSelectPasted)
{
    if (!IsValid(cell) || !IsCellEditable(cell) || !data || !data->hasText())
        return false;
    QString text = data->text();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);

    // The far corner starts at -1 and grows with each field that lands on a valid cell, so the
    // span covers what was reached and not the size of the clipboard's text.
    CCellSpan pasted(cell.row, cell.col, -1, -1);
    int rowOffset = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        int row = cell.row + rowOffset;
        // A hidden row moves the offset too, so the lines after it follow on. Pasting three lines
        // at row 5 with row 6 hidden fills rows 5, 7 and 8.
        while (row < m_nRows && GetRowHeight(row) == 0) {
            ++row;
            ++rowOffset;
        }
        int colOffset = 0;
        QString rest = line;
        // An empty line writes nothing but still uses up a row. An empty field between two
        // separators is written as empty text: for "a,,b" the second turn sees ",b", finds the
        // separator at 0 and clears the middle cell.
        while (!rest.isEmpty()) {
            int col = cell.col + colOffset;
            while (col < m_nCols && GetColumnWidth(col) == 0) {
                ++col;
                ++colOffset;
            }
            // A field ends at a tab or a comma, whichever comes first.
            qsizetype sep = -1;
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest[i] == QLatin1Char('\t') || rest[i] == QLatin1Char(',')) {
                    sep = i;
                    break;
                }
            const QString field = sep < 0 ? rest : rest.left(sep);
            if (IsValid(row, col)) {
                // Lines are split at the line feed alone, so trimming also takes off the carriage
                // return that text with CR LF line ends leaves on the last field.
                ReplaceItemText(row, col, field.trimmed());
                SetItemState(row, col, GetItemState(row, col) & ~GVIS_SELECTED);
                pasted.maxRow = std::max(pasted.maxRow, row);
                pasted.maxCol = std::max(pasted.maxCol, col);
            }
            rest = sep < 0 ? QString() : rest.mid(sep + 1);
            ++colOffset;
        }
        ++rowOffset;
    }
    if (bSelectPasted) {
        SetSelectedRange(pasted, true, true);
    } else {
        ResetSelectedRange();
        Refresh();
    }
    return true;
}

// Empties the selected cells without touching the clipboard. OnEditCut copies first; the Delete
// key and a finished move drag call this alone.
void CTableCtrl::CutSelectedText()
{
    if (!m_bEditable)
        return;
    // Loops over a copy, since each replacement notifies the parent, and a handler that changes
    // the selection would alter the map during the loop.
    const QHash<quint64, CCellPos> selected = m_SelectedCellMap;
    for (const CCellPos& cell : selected)
        ReplaceItemText(cell.row, cell.col, QString());
}

std::unique_ptr<QMimeData> CTableCtrl::CreateDragData()
{
    return CopySelectionText();
}

// Blocks until the drop or the cancel and returns the action the target reported. While it runs,
// the grid's own drag handlers are called if the pointer is over the grid.
Qt::DropAction CTableCtrl::ExecDrag(std::unique_ptr<QMimeData> data)
{
    // The drag object belongs to the grid while it runs and goes with the
    // event loop afterwards.
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    QPoint hotSpot;
    const QPixmap image = CreateDragImage(&hotSpot);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
    }
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
    return result;
}

// Draws the focus cell alone, however many cells are selected. A null pixmap means there is
// nothing to draw, and ExecDrag then sets no image.
QPixmap CTableCtrl::CreateDragImage(QPoint* hotSpot)
{
    const CCellPos focus = GetFocusCell();
    RECT rect;
    if (!IsValid(focus.row, focus.col) || !GetCellRect(focus, rect))
        return QPixmap();
    CTableCellBase* cell = GetCell(focus.row, focus.col);
    rect.offset(-rect.left, -rect.top);
    if (!cell || rect.isEmpty())
        return QPixmap();
    // The hot spot is the lower right corner, so the image hangs above and to the left of the
    // pointer and leaves the target cell in view.
    if (hotSpot)
        *hotSpot = QPoint(rect.width(), rect.height());
    // The pixmap is filled with this colour and afterwards every pixel that has it becomes
    // transparent, which leaves the text without its background.
    const QColor mask = resolve(m_cellDefault->GetBackClr(), sysColor(COLOR_WINDOW));
    QPixmap image(rect.width(), rect.height());
    image.fill(mask);
    {
        // The inner block ends the painter before setMask, which must not be called on a pixmap
        // that is still being painted on.
        QPainter dc(&image);
        cell->SetCoords(focus.row, focus.col);
        cell->Draw(&dc, focus.row, focus.col, rect, false);
    }
    image.setMask(image.createMaskFromColor(mask));
    return image;
}

// Runs a whole drag: data, notice to the parent, drag loop, removal at the source. With nothing
// selected it returns before the parent or the mouse mode is touched.
void CTableCtrl::OnBeginDrag()
{
    if (!m_bAllowDragAndDrop)
        return;
    std::unique_ptr<QMimeData> data = CreateDragData();
    if (!data)
        return;
    const CCellSpan range = GetSelectedCellRange();
    SendMessageToParent(range.minRow, range.minCol, GRIDN_BEGINDRAG);
    m_MouseMode = MOUSE_DRAGGING;
    m_bLMouseButtonDown = false;
    const Qt::DropAction result = ExecDrag(std::move(data));
    // The source cells are emptied after the target has reported a move; a copy or a cancelled
    // drag leaves them as they were.
    if (result == Qt::MoveAction)
        CutSelectedText();
    m_MouseMode = MOUSE_NOTHING;
}

namespace {

// Shared by enter, move and drop, so the cursor shown during the drag and the action reported at
// its end follow the same key.
Qt::DropAction effectFor(Qt::KeyboardModifiers keys)
{
    return (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

} // namespace

Qt::DropAction CTableCtrl::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point)
{
    if (!m_bAllowDragAndDrop || !data || !data->hasText())
        return Qt::IgnoreAction;
    m_idDragOverCell = GetCellFromPt(point, false);
    if (!IsValid(m_idDragOverCell) || !IsCellEditable(m_idDragOverCell))
        return Qt::IgnoreAction;
    SetItemState(m_idDragOverCell.row, m_idDragOverCell.col,
                 GetItemState(m_idDragOverCell.row, m_idDragOverCell.col) | GVIS_DROPHILITED);
    RedrawCell(m_idDragOverCell);
    return effectFor(keys);
}

Qt::DropAction CTableCtrl::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point)
{
    if (!m_bAllowDragAndDrop || !m_bEditable || !data || !data->hasText())
        return Qt::IgnoreAction;
    const CCellPos cell = GetCellFromPt(point, false);
    if (!IsValid(cell)) {
        // Must come before the cell is reset: OnDragLeave needs m_idDragOverCell to know which
        // highlight to remove.
        OnDragLeave();
        m_idDragOverCell = CCellPos(-1, -1);
        return Qt::IgnoreAction;
    }
    if (!IsCellEditable(cell))
        return Qt::IgnoreAction;
    // Moves within one cell repaint nothing. On a change the old cell loses its highlight before
    // the new one gets it, so they are not both lit.
    if (cell != m_idDragOverCell) {
        if (IsValid(m_idDragOverCell)) {
            SetItemState(m_idDragOverCell.row, m_idDragOverCell.col,
                         GetItemState(m_idDragOverCell.row, m_idDragOverCell.col) & ~GVIS_DROPHILITED);
            RedrawCell(m_idDragOverCell);
        }
        m_idDragOverCell = cell;
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_DROPHILITED);
        RedrawCell(cell);
    }
    return effectFor(keys);
}

// Takes off the highlight but keeps m_idDragOverCell, which OnDrop still needs as its target after
// calling this.
void CTableCtrl::OnDragLeave()
{
    if (!IsValid(m_idDragOverCell))
        return;
    SetItemState(m_idDragOverCell.row, m_idDragOverCell.col,
                 GetItemState(m_idDragOverCell.row, m_idDragOverCell.col) & ~GVIS_DROPHILITED);
    RedrawCell(m_idDragOverCell);
}

// The target is the cell recorded by the last OnDragEnter or OnDragOver, not one worked out from
// the point. After a move off the cells it is (-1,-1), which IsCellEditable refuses.
bool CTableCtrl::OnDrop(const QMimeData* data, Qt::DropAction effect, QPoint point)
{
    Q_UNUSED(effect);
    Q_UNUSED(point);
    m_MouseMode = MOUSE_NOTHING;
    if (!m_bAllowDragAndDrop || !IsCellEditable(m_idDragOverCell))
        return false;
    OnDragLeave();
    return PasteClipboardText(m_idDragOverCell, data, false);
}

void CTableCtrl::dragEnterEvent(QDragEnterEvent* e)
{
    const Qt::DropAction effect = OnDragEnter(e->mimeData(), e->modifiers(), e->position().toPoint());
    // A drag with text is followed over the whole grid even when it enters
    // on a cell that takes nothing.
    if (m_bAllowDragAndDrop && e->mimeData() && e->mimeData()->hasText()) {
        // Qt sends no move events to a widget that refused the enter, so the drag is accepted here
        // and OnDragOver decides cell by cell.
        e->setDropAction(effect == Qt::IgnoreAction ? Qt::MoveAction : effect);
        e->accept();
    } else {
        e->ignore();
    }
}

void CTableCtrl::dragMoveEvent(QDragMoveEvent* e)
{
    const Qt::DropAction effect = OnDragOver(e->mimeData(), e->modifiers(), e->position().toPoint());
    if (effect == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(effect);
    e->accept();
}

void CTableCtrl::dragLeaveEvent(QDragLeaveEvent*)
{
    OnDragLeave();
}

void CTableCtrl::dropEvent(QDropEvent* e)
{
    const Qt::DropAction effect = effectFor(e->modifiers());
    if (OnDrop(e->mimeData(), effect, e->position().toPoint())) {
        // The action set here is what the source's exec returns; for a move from this grid it
        // decides whether OnBeginDrag cuts.
        e->setDropAction(effect);
        e->accept();
    } else {
        e->ignore();
    }
}

// Copies before it empties, and stops when there was nothing to copy, so the clipboard keeps its
// content in that case.
void CTableCtrl::OnEditCut()
{
    if (!m_bEditable)
        return;
    std::unique_ptr<QMimeData> data = CopySelectionText();
    if (!data)
        return;
    QApplication::clipboard()->setMimeData(data.release());
    CutSelectedText();
}

void CTableCtrl::OnEditCopy()
{
    if (std::unique_ptr<QMimeData> data = CopySelectionText())
        QApplication::clipboard()->setMimeData(data.release());
}

void CTableCtrl::OnEditPaste()
{
    if (!m_bEditable)
        return;
    // The target is the top left of the selection, else the focus cell, else the first cell of the
    // scrolled area.
    const CCellSpan range = GetSelectedCellRange();
    CCellPos cell;
    if (IsValidRange(range))
        cell = range.GetTopLeft();
    else if (IsValid(m_idCurrentCell))
        cell = m_idCurrentCell;
    else
        cell = GetTopLeftScrollCell();
    if (!IsValid(cell))
        return;
    // An open line editor takes the paste itself, at its cursor, and the text is not spread over
    // cells.
    if (CTableCellBase* c = GetCell(cell.row, cell.col); c && c->IsEditing()) {
        if (auto* edit = qobject_cast<QLineEdit*>(c->GetEditWnd())) {
            edit->paste();
            return;
        }
    }
    PasteClipboardText(cell, QApplication::clipboard()->mimeData(), true);
}

void CTableCtrl::OnEditSelectAll()
{
    SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GRIDN_SELCHANGING);
    SelectAllCells();
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GRIDN_SELCHANGED);
}

bool CTableCtrl::IsCommandEnabled(int command) const
{
    switch (command) {
    case ID_EDIT_CUT: return m_bEditable && GetSelectedCount() > 0;
    case ID_EDIT_COPY: return GetSelectedCount() > 0;
    case ID_EDIT_PASTE: {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return IsValid(m_idCurrentCell) && IsCellEditable(m_idCurrentCell) && data && data->hasText();
    }
    case ID_EDIT_SELECT_ALL: return m_bEnableSelection;
    default: return false;
    }
}

// True means the command is known, even when the handler changed nothing, for instance a paste
// into a grid that is not editable.
bool CTableCtrl::OnCommand(int command)
{
    switch (command) {
    case ID_EDIT_CUT: OnEditCut(); return true;
    case ID_EDIT_COPY: OnEditCopy(); return true;
    case ID_EDIT_PASTE: OnEditPaste(); return true;
    case ID_EDIT_SELECT_ALL: OnEditSelectAll(); return true;
    default: return false;
    }
}
