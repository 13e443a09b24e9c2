/*
 * Implements the details list, a grid with one heading row in which each further row stands for a
 * thumbnail item, and the opening of an image in a program. The item pointer kept in column 2 ties
 * rows to items: the lookups and the selection queries go through that column, while sorting reads
 * the pointer from the cells it is given. Names are edited without their extension, which is put
 * back when the edit ends.
 */
#include "ui/view/DetailsGrid.h"

// Local
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/content/ItemSort.h"
#include "ui/content/ThumbItem.h"

// Qt
#include <QKeyEvent>
#include <QProcess>
#include <QUrl>

ZEL_IMPLEMENT_CELL(CNameGridCell, CTableCell, ZEL_CELL_MAKER(CNameGridCell))

bool CNameGridCell::Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key)
{
    // A second call while editing only types a character.
    if (!IsEditing()) {
        // For "beach.jpg" the user edits "beach" while "jpg" is kept aside. Splitting again during
        // an edit would take the half-typed text for the full name, hence the test above.
        const QString text = GetText();
        GetFileTitleFromPath(m_baseName, text);
        GetFileExtension(m_extension, text);
        SetText(m_baseName);
    }
    return CTableCell::Edit(row, col, rect, point, id, key);
}

void CNameGridCell::OnEndEdit()
{
    // A name in m_renamedTo wins and is shown as it is. Otherwise the extension is put back, so
    // "sea" becomes "sea.jpg"; a name that had none stays as typed.
    if (!m_renamedTo.isEmpty())
        SetText(m_renamedTo);
    else if (!m_extension.isEmpty())
        SetText(GetText() + QLatin1Char('.') + m_extension);
    // Cleared so that nothing from this edit reaches the next one.
    m_renamedTo.clear();
    m_extension.clear();
    m_baseName.clear();
    CTableCell::OnEndEdit();
}

CReportGrid::CReportGrid(QWidget* parent) : CTableCtrl(1, 5, 1, 0, parent) {}

void CReportGrid::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar)
{
    // Only names in column 0 can be edited, and never the heading.
    if (nRow < GetFixedRowCount() || nCol != 0)
        return;
    CTableCtrl::OnEditCell(nRow, 0, point, nChar);
}

bool CReportGrid::IsCommandEnabled(int command) const
{
    // Both would change cell texts outside the rename path of CNameGridCell.
    if (command == ID_EDIT_CUT || command == ID_EDIT_PASTE)
        return false;
    return CTableCtrl::IsCommandEnabled(command);
}

void CReportGrid::keyPressEvent(QKeyEvent* e)
{
    // No row is current yet (none clicked, or a heading was): the keys still
    // choose rows, as in a list. Ctrl+A takes them all, a move key the first.
    const int first = GetFixedRowCount();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // With a valid focus cell, or with no rows under the heading, the base class handles the key.
    if (IsValid(GetFocusCell()) || GetRowCount() <= first) {
        CTableCtrl::keyPressEvent(e);
        return;
    }
    if (ctrl && e->key() == Qt::Key_A) {
        OnEditSelectAll();
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        const CCellPos cell(first, 0);
        // The parent is told before the selection changes and again once selection and focus are
        // in place. From then on the focus cell is valid, so the next key takes the base class
        // path.
        SendMessageToParent(cell.row, cell.col, GRIDN_SELCHANGING);
        SetSelectionStart(cell);
        SetSelectedRange(cell.row, 0, cell.row, GetColumnCount() - 1);
        SetFocusCell(cell);
        EnsureVisible(cell);
        SendMessageToParent(cell.row, cell.col, GRIDN_SELCHANGED);
        e->accept();
        return;
    }
    default:
        CTableCtrl::keyPressEvent(e);
    }
}

CThumbItem* CReportGrid::ItemOfRow(int row) const
{
    if (row < GetFixedRowCount() || row >= GetRowCount())
        return nullptr;
    return reinterpret_cast<CThumbItem*>(GetItemData(row, 2));
}

int CReportGrid::RowOfItem(const CThumbItem* item) const
{
    // A null item ends the loop at once, so it cannot match a row that has no item.
    for (int row = GetFixedRowCount(); item && row < GetRowCount(); ++row)
        if (ItemOfRow(row) == item)
            return row;
    return -1;
}

std::vector<int> CReportGrid::SelectedRows() const
{
    std::vector<int> rows;
    for (int row = GetFixedRowCount(); row < GetRowCount(); ++row)
        if (IsCellSelected(row, 2))
            rows.push_back(row);
    return rows;
}

int CReportGrid::SelectedRow() const
{
    const std::vector<int> rows = SelectedRows();
    // -1 stands for no selection and for several rows alike.
    return rows.size() == 1 ? rows.front() : -1;
}

int CompareDetailsRows(const CTableCtrl& grid, LPARAM cell1, LPARAM cell2)
{
    const auto* a = reinterpret_cast<const CTableCellBase*>(cell1);
    const auto* b = reinterpret_cast<const CTableCellBase*>(cell2);
    if (!a || !b)
        return 0;
    const auto* itemA = reinterpret_cast<const CThumbItem*>(a->GetData());
    const auto* itemB = reinterpret_cast<const CThumbItem*>(b->GetData());
    if (itemA && itemB)
        if (const std::optional<int> r = zel::content::compareDetailsItems(grid.GetSortColumn(), *itemA, *itemB))
            return *r;
    // Plain text decides when a cell carries no item or compareDetailsItems() gives no answer for
    // the sort column.
    return CTableCtrl::CompareCellText(cell1, cell2, 0);
}

namespace zel::view {

namespace {

ProgramLauncher& launcher()
{
    static ProgramLauncher l;
    return l;
}

UrlOpener& opener()
{
    static UrlOpener o;
    return o;
}

} // namespace

void setImageOpeners(ProgramLauncher l, UrlOpener o)
{
    // Both are replaced together; an empty one brings back the real action in openImage().
    launcher() = std::move(l);
    opener() = std::move(o);
}

bool openImage(const QString& viewer, const QString& path, QWidget* parent)
{
    bool opened;
    if (viewer.isEmpty())
        opened = opener() ? opener()(path) : zel::shell::openUrl(QUrl::fromLocalFile(path));
    else // the path is one argument: no shell sees it
        opened = launcher() ? launcher()(viewer, QStringList{path})
                            : QProcess::startDetached(viewer, QStringList{path});
    if (opened)
        return true;
    // arg(path, viewer) fills both places in one pass, so a path that itself contains "%2" is
    // shown unchanged.
    const QString text =
        viewer.isEmpty()
            ? QStringLiteral(
                  "The image %1 could not be opened: no program to show it was found. Choose an image "
                  "viewer with Options > Image Viewer...")
                  .arg(path)
            : QStringLiteral(
                  "The image %1 could not be opened: the image viewer %2 did not start. Choose another "
                  "one with Options > Image Viewer...")
                  .arg(path, viewer);
    zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_ICONERROR, parent);
    return false;
}

} // namespace zel::view
