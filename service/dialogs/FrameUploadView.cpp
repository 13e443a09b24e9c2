/*
 * Turns an upload controller's calls, which number records from 0, into changes of the shared
 * frame's upload grid, where row 0 is the heading and record n is row n + 1. A record's status
 * cell can carry a progress bar: CreateProgress puts it there, ShowProgress and SetProgress work
 * on it, and DestroyProgress takes it away. Events, status text, countdown and buttons pass
 * straight to the frame.
 */
#include "service/dialogs/FrameUploadView.h"

#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"

// Qt
#include <QApplication>

CTableCellProgress* CFrameUploadView::progressCell(int row)
{
    CTableCtrl* grid = uploadFrame().uploadGrid();
    // With three records the grid has four rows: record 2 passes (3 < 4), record 3 gives null (4
    // >= 4).
    if (row < 0 || row + 1 >= grid->GetRowCount())
        return nullptr;
    return dynamic_cast<CTableCellProgress*>(grid->GetCell(row + 1, ColStatus));
}

void CFrameUploadView::AddRow(const QString& folder, const QString& file, int icon, const QString& status)
{
    CTableCtrl* grid = uploadFrame().uploadGrid();
    const int row = grid->InsertRow(QString());
    grid->SetItemText(row, ColGallery, folder);
    grid->SetItemText(row, ColImage, file);
    grid->SetItemImage(row, ColIcon, icon);
    // progressCell finds the cell by this type; with another type its cast gives null and no
    // progress could be shown.
    grid->SetCellType(row, ColStatus, CellClassOf<CTableCellProgress>());
    grid->SetItemText(row, ColStatus, status);
    // The icon column keeps its 32 pixels: an icon without text would
    // measure as a default cell.
    for (const int col : {ColGallery, ColImage, ColStatus})
        grid->WidenColumnToCell(row, col);
    // A long gallery name widens the dialog, so that the status shows.
    uploadFrame().FitUploadGrid();
    grid->update();
}

void CFrameUploadView::ClearRows()
{
    // One row is kept, the heading, so the next record added is record 0 again.
    uploadFrame().uploadGrid()->SetRowCount(1);
    uploadFrame().uploadGrid()->update();
}

void CFrameUploadView::SetRowText(int row, const QString& text)
{
    uploadFrame().uploadGrid()->SetItemText(row + 1, ColStatus, text);
    uploadFrame().uploadGrid()->WidenColumnToCell(row + 1, ColStatus);
    uploadFrame().uploadGrid()->RedrawRow(row + 1);
}

void CFrameUploadView::SetRowIcon(int row, int icon)
{
    uploadFrame().uploadGrid()->SetItemImage(row + 1, ColIcon, icon);
    uploadFrame().uploadGrid()->RedrawRow(row + 1);
}

void CFrameUploadView::ShowRow(int row)
{
    uploadFrame().uploadGrid()->EnsureVisible(row + 1, 0);
}

void CFrameUploadView::CreateProgress(int row, int range)
{
    CTableCellProgress* cell = progressCell(row);
    if (!cell)
        return;
    // The control has to be created first: GetProgressCtrl's result is used below without a null
    // check.
    cell->CreateProgressCtrl();
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetRange32(0, range);
    bar->SetPos(0);
    bar->EnableText(true);
    cell->ShowProgressCtrl(true);
    uploadFrame().uploadGrid()->RedrawRow(row + 1);
}

bool CFrameUploadView::IsProgressCellVisible(int row)
{
    // False for a hidden dialog too, even when the cell lies within the grid's scrolled part.
    return IsWindowVisible() && uploadFrame().uploadGrid()->IsCellVisible(row + 1, ColStatus);
}

void CFrameUploadView::ShowProgress(int row, bool show)
{
    if (CTableCellProgress* cell = progressCell(row); cell && cell->GetProgressCtrl())
        cell->ShowProgressCtrl(show);
}

void CFrameUploadView::SetProgress(int row, int position, const QString& text)
{
    CTableCellProgress* cell = progressCell(row);
    // Without a bar nothing changes, not even the cell's text; SetRowText is the call that writes
    // the status regardless of a bar.
    if (!cell || !cell->GetProgressCtrl())
        return;
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetWindowText(text);
    // The text goes to the cell as well as the bar, because the column is widened to the cell.
    uploadFrame().uploadGrid()->SetItemText(row + 1, ColStatus, text);
    uploadFrame().uploadGrid()->WidenColumnToCell(row + 1, ColStatus);
    bar->SetPos(position);
}

void CFrameUploadView::DestroyProgress(int row)
{
    if (CTableCellProgress* cell = progressCell(row)) {
        cell->DestroyProgressCtrl();
        uploadFrame().uploadGrid()->RedrawRow(row + 1);
    }
}

void CFrameUploadView::AddEvent(const QString& text, std::uint32_t colour, int record)
{
    // Colour 0 means no colour of its own, so black, whose value is also 0, cannot be asked for.
    uploadFrame().AddEvent(text, colour == 0 ? CLR_DEFAULT : colour, record);
}

void CFrameUploadView::ClearEventColour(int record)
{
    uploadFrame().ClearEventColour(record);
}

void CFrameUploadView::ClearEvents()
{
    uploadFrame().ClearEvents();
}

void CFrameUploadView::SetStatusText(const QString& text)
{
    uploadFrame().SetStatusText(text);
}

void CFrameUploadView::ShowCountdown(int range, int position, const QString& text)
{
    uploadFrame().ShowCountdown(range, position, text);
}

void CFrameUploadView::HideCountdown()
{
    uploadFrame().HideCountdown();
}

void CFrameUploadView::SetButtons(const zel::transfer::UploadButtons& buttons)
{
    uploadFrame().SetButtons(buttons);
}

void CFrameUploadView::SetBusy(bool busy)
{
    // Qt stacks override cursors, so each true needs its own false: after two calls with true, one
    // with false still leaves the wait cursor showing.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
