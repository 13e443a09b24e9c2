// The main view's two grids: the details grid (view type 2) and the
// galleries grid (content kind 4), their rows, widths, menus and the
// deletion of galleries.

#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/WaitCursor.h"
#include "platform/registry/Profile.h"
#include "platform/ui/MessageBox.h"
#include "ui/content/GridTexts.h"
#include "ui/content/ItemSort.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/GalleriesGrid.h"
#include "ui/view/MainViewHost.h"
#include "ui/view/PopupMenu.h"

// Qt
#include <QCursor>
#include <QDateTime>

using namespace zel::content;

namespace {

// Builds, fills and serves two table grids laid over the viewport, one with a row per image and
// one with a row per gallery. Each grid is created on first use, takes its stored column widths
// and is refilled whole, with row 0 kept for the headings. Image rows carry a pointer to their
// item and gallery rows the gallery's id, which is how menus, renames and deletions find what a
// row stands for after a sort. Notifications from both arrive in OnGridNotify, told apart by
// control id. Image rows must go before the items they point at.
constexpr int IDC_DETAILS = 10003;
constexpr int IDC_GALLERIES = 10004;
constexpr int kDetailsColumns = 5;
constexpr int kGalleriesColumns = 6;
constexpr int kGalleriesDefaultWidths[kGalleriesColumns] = {140, 100, 80, 120, 120, 80};
const QString kWidthSection = QStringLiteral("WorkingSettings");

// OnDetailsRClick takes 0 from runMenu as nothing chosen, so no command may have that value.
enum MenuCommand : int {
    ID_RENAME = 33047,
    ID_ROTATE_CW = 33048,
    ID_ROTATE_CCW = 33049,
    ID_DELETE = 33052,
    ID_PROPERTIES = 33053,
    ID_DELETE_GALLERIES = 33070,
};

const QString kLocked = QStringLiteral(
    "There is running uploading process for gallery %1. It is locked untill the process ended.");
const QString kLockedMany = QStringLiteral(
    "There is running uploading process for a gallery. It is locked untill the process ended.");

// Column 2 of the details grid, for example, is kept under ReportView_column_2. The number is the
// column's position, so moving a column would give it another one's stored width.
QString widthEntry(bool details, int col)
{
    return QString::asprintf(details ? "ReportView_column_%d" : "GalleriesView_column_%d", col);
}

// Stored widths apply only when column 0 has one; otherwise the grid's own
// (details) or the defaults (galleries), widened to show each heading. A
// column without a stored width fits its rows once they are filled.
void loadWidths(CTableCtrl& grid, bool details)
{
    const int columns = details ? kDetailsColumns : kGalleriesColumns;
    std::vector<int> stored;
    // A missing entry reads as 0, the same value that a column fitted to its rows stores, so both
    // are treated alike.
    for (int col = 0; col < columns; ++col)
        stored.push_back(zel::profile::GetProfileInt(kWidthSection, widthEntry(details, col), 0));
    // One bit for each column: five columns give (1 << 5) - 1 = 31, six give 63.
    const std::uint32_t fitAll = (1u << columns) - 1;
    if (stored[0] > 0) {
        grid.ApplyStoredColumnWidths(stored, {}, fitAll);
        return;
    }
    // No stored widths: each heading, a date with its time and the longest
    // gallery status show whole in the font in use.
    const int dateColumn = details ? 4 : 1;
    // A width only grows here: it starts from the grid's own or the default value and takes the
    // widest text, measured in the heading cell's font.
    for (int col = 0; col < columns; ++col) {
        int width = details ? grid.GetColumnWidth(col) : kGalleriesDefaultWidths[col];
        if (CTableCellBase* heading = grid.GetCell(0, col)) {
            QStringList texts{heading->GetText()};
            // Month names differ in length, so each of the twelve is measured. Day 28 exists in
            // every month, and 23:59:59 gives two digits in each part of the time. For other
            // columns the condition fails at once and the loop adds nothing.
            for (int month = 1; col == dateColumn && month <= 12; ++month) {
                const QDateTime late(QDate(2026, month, 28), QTime(23, 59, 59));
                texts.append(zel::content::formatLocalTime(std::time_t(late.toSecsSinceEpoch()), !details));
            }
            if (!details && col == 2)
                texts.append(QStringLiteral("not published,not synched"));
            for (const QString& text : texts)
                width = std::max(width, heading->GetTextExtent(text).width());
        }
        grid.SetColumnWidth(col, width);
    }
    grid.ApplyStoredColumnWidths(stored, {}, fitAll);
}

// Common start of both grids: a single heading row, no data rows, hidden. The callers then add
// headings, the compare function and widths; ShowGrid gives the grid its place.
void setupGrid(CTableCtrl& grid, int id, int columns)
{
    grid.SetDlgCtrlID(id);
    grid.SetRowCount(1);
    grid.SetColumnCount(columns);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    grid.SetListMode(true);
    // A row is what is chosen: a click on a heading selects no column, which
    // would highlight cells of rows that are not chosen.
    grid.SetFixedColumnSelection(false);
    grid.SetGridLines(3);
    grid.SetGridLineColor(0x808080);
    grid.hide();
}

} // namespace

// ---- Creation and widths ----

void CMainForm::CreateReportGrid()
{
    // FillDetails calls this each time, so an existing grid is kept together with the widths the
    // user gave it.
    if (m_details)
        return;
    m_details = new CReportGrid(viewport()); // owned by the viewport
    CReportGrid& grid = *m_details;
    grid.SetOwner(this);
    setupGrid(grid, IDC_DETAILS, kDetailsColumns);
    const char* headings[kDetailsColumns] = {"Name", "Size", "Image Properties", "Image Tag", "Creation Date"};
    const std::uint32_t formats[kDetailsColumns] = {0, DT_RIGHT, DT_CENTER, 0, 0};
    for (int col = 0; col < kDetailsColumns; ++col) {
        grid.SetItemText(0, col, QString::fromLatin1(headings[col]));
        if (formats[col])
            grid.SetItemFormat(0, col, formats[col] | DT_SINGLELINE | DT_VCENTER);
    }
    grid.GetDefaultCell(false, false)->SetSelBackClr(0xE3B485);
    CReportGrid* self = m_details;
    // The function captures the very grid it is given to, so the pointer is good for as long as
    // that grid can call it.
    grid.SetCompareFunction([self](LPARAM a, LPARAM b, LPARAM) { return CompareDetailsRows(*self, a, b); });
    // Comes after the headings are set, because loadWidths measures their texts.
    loadWidths(grid, true);
}

void CMainForm::CreateGalleriesGrid()
{
    if (m_galleriesGrid)
        return;
    m_galleriesGrid = new CGalleriesGrid(viewport()); // owned by the viewport
    CGalleriesGrid& grid = *m_galleriesGrid;
    grid.SetOwner(this);
    setupGrid(grid, IDC_GALLERIES, kGalleriesColumns);
    grid.SetEditable(false);
    // Galleries leave the grid as their folders (copy only); nothing is
    // dropped into it, since its cells take no text.
    grid.EnableDragAndDrop(true);
    // A plain pointer to what the application owns. FillGalleriesGrid sets it again on each fill,
    // so that the grid follows a change of database.
    grid.m_pDB = m_app.m_pDB.get();
    const char* headings[kGalleriesColumns] = {"Name",   "Creation Date",   "Status",
                                               "Images in Gallery", "Uploaded Images", "Local storage"};
    for (int col = 0; col < kGalleriesColumns; ++col) {
        grid.SetItemText(0, col, QString::fromLatin1(headings[col]));
        grid.SetItemFormat(0, col, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    CGalleriesGrid* self = m_galleriesGrid;
    grid.SetCompareFunction([self](LPARAM a, LPARAM b, LPARAM) { return CompareGalleryRows(*self, a, b); });
    loadWidths(grid, false);
}

void CMainForm::SaveGridWidths() const
{
    // A column fitted to its rows stores 0, so that it fits them again.
    const auto save = [](const CTableCtrl* grid, bool details) {
        // A grid that was never created writes nothing, and the widths stored for it earlier stay
        // as they are.
        if (!grid)
            return;
        const std::vector<int> widths = grid->ColumnWidthsToStore();
        for (size_t col = 0; col < widths.size(); ++col)
            zel::profile::WriteProfileInt(kWidthSection, widthEntry(details, int(col)), widths[col]);
    };
    save(m_details, true);
    save(m_galleriesGrid, false);
}

void CMainForm::ShowGrid(CTableCtrl* grid, bool show)
{
    if (!grid)
        return;
    if (show) {
        // A child widget does not follow its parent's size by itself, so the grid takes the
        // viewport's rectangle each time it is shown.
        grid->setGeometry(viewport()->rect());
        grid->show();
        grid->raise();
    } else {
        grid->hide();
    }
}

bool CMainForm::IsDetailsShown() const
{
    // Tells the chosen mode, not whether the grid's widget is visible; SelectAllDetailsRows asks
    // the widget itself.
    return m_app.m_ViewMode == 2;
}

// ---- Rows ----

void CMainForm::ClearDetailsRows()
{
    // A row keeps a pointer to its item: rows go before items do.
    if (m_details) {
        // The edit ends while its row and item still exist, since OnDetailsEndEdit reads both.
        m_details->EndEditing();
        m_details->DeleteDataRows();
        m_details->SetRowCount(1);
    }
}

void CMainForm::FillDetails(const ThumbItems& items)
{
    CreateReportGrid();
    CReportGrid& grid = *m_details;
    // Comes before the rows are counted anew, so that no row is left with a pointer from an
    // earlier list.
    ClearDetailsRows();
    // One row more than there are items, for the headings: three items give rows 0 to 3, and
    // items[i] goes to row i + 1.
    grid.SetRowCount(int(items.size()) + 1);
    const AppSettings& s = m_app.m_Settings;
    for (size_t i = 0; i < items.size(); ++i) {
        CThumbItem* item = items[i].get();
        const int row = int(i) + 1;
        // The cell class is set first, so that the text, colour and state below go to the final
        // cell. OnDetailsEndEdit relies on this class in column 0.
        grid.SetCellType(row, 0, CellClassOf<CNameGridCell>());
        const std::array<QString, 5> texts = detailsRowTexts(*item);
        const COLORREF back = detailsRowColour(item->m_state, s.ClrWaitingOrder, s.ClrDoneOrder, s.ClrBkGround);
        for (int col = 0; col < kDetailsColumns; ++col) {
            grid.SetItemText(row, col, texts[size_t(col)]);
            // Column 0 gets no item pointer here, so code that wants the item of a row goes
            // through ItemOfRow and not through the data of the name cell.
            if (col > 0)
                grid.SetItemData(row, col, reinterpret_cast<LPARAM>(item));
            grid.SetItemBackColour(row, col, back);
            // The flag is added to the state the cell has, which keeps its other bits. Here the
            // item's selection sets the row's; OnDetailsClick carries it the other way.
            if (item->m_selected)
                grid.SetItemState(row, col, grid.GetItemState(row, col) | GVIS_SELECTED);
        }
        grid.SetItemFormat(row, 1, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
        grid.SetItemFormat(row, 2, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
    // Sorting waits until the rows are complete. A negative command leaves them in the order of
    // the item list.
    if (m_app.m_SortCommand >= 0)
        SortItems(m_app.m_SortCommand, m_app.m_bDescending);
    grid.FitColumnsToContent();
    grid.Refresh();
}

void CMainForm::FillGalleriesGrid()
{
    CreateGalleriesGrid();
    CGalleriesGrid& grid = *m_galleriesGrid;
    grid.DeleteDataRows();
    grid.SetRowCount(1);
    CZELDB* db = m_app.m_pDB.get();
    grid.m_pDB = db;
    // Without an open database the grid keeps its headings and shows no rows.
    if (!db || !db->IsOpen())
        return;
    const std::vector<GalleryRecord> galleries = db->Galleries();
    grid.SetRowCount(int(galleries.size()) + 1);
    int current = -1;
    const COLORREF back = m_app.m_Settings.ClrBkGround;
    for (size_t i = 0; i < galleries.size(); ++i) {
        const int id = galleries[i].GalleryID;
        db->CheckGalleryDone(id);
        // Read after CheckGalleryDone and used in place of the entry in the list above, so that a
        // change made by that call shows in the row.
        const GalleryRecord* gallery = db->GetGallery(id);
        if (!gallery)
            continue;
        const int row = int(i) + 1;
        int uploaded = 0;
        db->CountUploadedImages(id, uploaded);
        const std::uint64_t bytes = GetFolderSize(db->GetGalleryPath(id));
        const std::array<QString, 6> texts = galleryRowTexts(*gallery, uploaded, bytes);
        // The values behind the texts. Column 0 must hold the id, as RemoveGalleryRow,
        // OnGalleriesSelChanged and the deletion read the gallery from there. The last three
        // columns hold plain numbers, so they can be compared as numbers and not as text.
        const LPARAM data[kGalleriesColumns] = {id, id, id, gallery->ImageCount, uploaded, LPARAM(bytes)};
        for (int col = 0; col < kGalleriesColumns; ++col) {
            grid.SetItemText(row, col, texts[size_t(col)]);
            grid.SetItemData(row, col, data[col]);
            grid.SetItemBackColour(row, col, back);
        }
        if (id == m_app.m_CurrentGalleryID)
            current = row;
    }
    // current is still -1 when the current gallery has no row; nothing is selected then.
    if (current > 0)
        grid.SetSelectedRange(current, 0, current, kGalleriesColumns - 1, false);
    // Without rows the headings alone would narrow the columns.
    if (grid.GetRowCount() > 1)
        grid.FitColumnsToContent();
    grid.Refresh();
}

void CMainForm::RemoveGalleryRow(int galleryId)
{
    if (!m_galleriesGrid)
        return;
    // Counting down keeps the rows still to be visited at their indexes when one is deleted; the
    // loop ends at 1 to spare the headings.
    for (int row = m_galleriesGrid->GetRowCount() - 1; row >= 1; --row)
        if (int(m_galleriesGrid->GetItemData(row, 0)) == galleryId)
            m_galleriesGrid->DeleteRow(row);
    m_galleriesGrid->Refresh();
}

void CMainForm::RemoveDetailsRow(const CThumbItem* item)
{
    if (!m_details)
        return;
    for (int row = m_details->GetRowCount() - 1; row >= 1; --row) {
        // Only the pointers are compared and the item is not read. removeItem calls this while the
        // item still exists, so that no row is left pointing at a destroyed one.
        if (m_details->ItemOfRow(row) == item) {
            m_details->EndEditing();
            m_details->DeleteRow(row);
        }
    }
    m_details->Refresh();
}

void CMainForm::UpdateDetailsRow(const CThumbItem* item)
{
    if (!m_details)
        return;
    const std::array<QString, 5> texts = detailsRowTexts(*item);
    for (int row = m_details->GetRowCount() - 1; row >= 1; --row) {
        // The row is searched by its item, because after a sort its number no longer tells the
        // place in the list.
        if (m_details->ItemOfRow(row) != item)
            continue;
        for (int col = 0; col < kDetailsColumns; ++col) {
            m_details->SetItemText(row, col, texts[size_t(col)]);
            // Comes after the new text is set, since the column is widened to what the cell now
            // holds.
            m_details->WidenColumnToCell(row, col);
            m_details->RedrawCell(row, col);
        }
    }
}

void CMainForm::SelectAllDetailsRows(bool select)
{
    if (!m_details || !m_details->isVisible())
        return;
    // With the heading row alone there is nothing to select: a range from row 1 to row 0 would be
    // no range, so that case goes to the clearing branch.
    if (select && m_details->GetRowCount() > 1)
        m_details->SetSelectedRange(1, 0, m_details->GetRowCount() - 1, kDetailsColumns - 1, true);
    else
        m_details->SetSelectedRange(-1, -1, -1, -1, true);
}

// ---- Galleries selection ----

void CMainForm::SelectAllGalleries(bool select)
{
    if (!m_galleriesGrid)
        return;
    CGalleriesGrid& grid = *m_galleriesGrid;
    if (select && grid.GetRowCount() > 1)
        grid.SetSelectedRange(1, 0, grid.GetRowCount() - 1, kGalleriesColumns - 1, true);
    else
        grid.SetSelectedRange(-1, -1, -1, -1, true);
    // In a grid with one gallery, selecting all also makes that gallery current; with two or more
    // the call changes nothing.
    OnGalleriesSelChanged();
}

int CMainForm::CountSelectedGalleries() const
{
    return m_galleriesGrid ? int(m_galleriesGrid->SelectedRows().size()) : 0;
}

void CMainForm::OnGalleriesSelChanged()
{
    if (!m_galleriesGrid)
        return;
    const std::vector<int> rows = m_galleriesGrid->SelectedRows();
    // Only a single selected row moves the current gallery. An empty or a multiple selection
    // leaves the one set before.
    if (rows.size() == 1)
        m_app.SetCurrentGallery(int(m_galleriesGrid->GetItemData(rows.front(), 0)), -1);
}

// ---- Notifications ----

LRESULT CMainForm::OnGridNotify(NMHDR* header)
{
    if (!header)
        return 0;
    // The cast holds only for a header that begins a GridNotify. row and col are read for the two
    // grid ids alone, so no other control routed here may use these ids.
    const auto* n = reinterpret_cast<const GridNotify*>(header);
    if (header->idFrom == IDC_DETAILS) {
        switch (header->code) {
        case NM_CLICK:
        // Handled like a click, so that a selection changed by the keyboard also reaches the
        // items, the preview and the size summary.
        case GRIDN_SELCHANGED:
            OnDetailsClick(n->row, n->col);
            return 0;
        case NM_DBLCLK:
            OnDetailsDblClick(n->row, n->col);
            return 0;
        case NM_RCLICK:
            OnDetailsRClick(n->row, n->col);
            return 0;
        case GRIDN_BEGINLABELEDIT:
            // -1 refuses the edit: only the name in a data row can be changed, not a heading or
            // another column.
            return n->row < 1 || n->col != 0 ? -1 : 0;
        case GRIDN_ENDLABELEDIT:
            return OnDetailsEndEdit(n->row, n->col);
        default:
            return 0;
        }
    }
    if (header->idFrom == IDC_GALLERIES) {
        if (header->code == GRIDN_SELCHANGED)
            OnGalleriesSelChanged();
        else if (header->code == NM_RCLICK)
            OnGalleriesRClick(n->row, n->col);
    }
    return 0;
}

void CMainForm::OnDetailsClick(int row, int /*col*/)
{
    if (!m_details)
        return;
    // The items follow the rows whatever the change came from, a heading
    // or Ctrl+A before any row was current among them.
    for (int r = 1; r < m_details->GetRowCount(); ++r)
        if (CThumbItem* item = m_details->ItemOfRow(r))
            item->m_selected = m_details->IsCellSelected(r, 2);
    // A click on a heading, or a row without an item, leaves the preview as it is, while the flags
    // and the summary are still brought up to date.
    if (CThumbItem* item = row < 1 ? nullptr : m_details->ItemOfRow(row))
        showPreview(blockFor(item), item->m_path, m_app.m_ContentKind == 2 ? proofOfShownGallery() : -1);
    UpdateSizeSummary();
}

void CMainForm::OnDetailsDblClick(int row, int col)
{
    // Row 0 sorts by the column that was hit, a data row opens its image, and a negative row does
    // nothing.
    if (!m_details || row < 0)
        return;
    if (row == 0) {
        m_details->SortItems(col, true);
        return;
    }
    if (CThumbItem* item = m_details->ItemOfRow(row))
        zel::view::openImage(m_app.m_Settings.ExternalViewer, item->m_path, this);
}

void CMainForm::OnDetailsRClick(int row, int /*col*/)
{
    if (!m_details)
        return;
    CThumbItem* item = m_details->ItemOfRow(row);
    if (!item)
        return;
    const zel::view::MenuEntries entries = {
        {QStringLiteral("&Rotate CW"), ID_ROTATE_CW},   {QStringLiteral("Rotate &CCW"), ID_ROTATE_CCW},
        {QStringLiteral("Re&name"), ID_RENAME},         {QStringLiteral("&Delete"), ID_DELETE},
        {QStringLiteral("&Properties..."), ID_PROPERTIES},
    };
    // Taken before the menu opens. From here on the key stands for the image, since the item
    // pointer may no longer be good when runMenu returns.
    const ItemKey key = ItemKey::of(*item);
    const int command = zel::view::runMenu(456, entries, QCursor::pos());
    if (command == 0)
        return;
    // The list, and the grid with it, may have been read again while the
    // menu was open; a row goes before its item, so the rows hold live items.
    item = nullptr;
    for (int r = 1; r < m_details->GetRowCount() && !item; ++r) {
        CThumbItem* candidate = m_details->ItemOfRow(r);
        if (candidate && key.names(*candidate)) {
            item = candidate;
            // A sort or a refill may have moved the image, and the rename below edits by row
            // number.
            row = r;
        }
    }
    if (!item) {
        zel::ui::messageBox(goneText(key.fileName()), QString(), zel::ui::MB_ICONEXCLAMATION, this);
        return;
    }
    switch (command) {
    case ID_RENAME:
        // The lock is checked before the editor opens, so that the user does not type a name that
        // would then be refused.
        if (m_app.m_ContentKind == 2 && item->m_galleryId >= 0 && IsGalleryInTransfer(item->m_galleryId)) {
            const GalleryRecord* gallery = m_app.m_pDB ? m_app.m_pDB->GetGallery(item->m_galleryId) : nullptr;
            zel::ui::messageBox(kLocked.arg(gallery ? gallery->Name : QString()), QString(),
                                zel::ui::MB_ICONERROR);
            return;
        }
        // The focus moves to the row found again, which need not be the one that was clicked.
        m_details->SetFocusCell(row, 0);
        m_details->OnEditCell(row, 0, QPoint(-1, -1), VK_LBUTTON);
        break;
    case ID_ROTATE_CW:
    case ID_ROTATE_CCW:
        if (m_itemOps.rotate) {
            zel::util::WaitCursor wait;
            m_itemOps.rotate(item, command == ID_ROTATE_CW);
        }
        break;
    case ID_DELETE:
        if (m_itemOps.remove)
            m_itemOps.remove(item);
        break;
    case ID_PROPERTIES:
        if (m_itemOps.properties)
            m_itemOps.properties(item);
        break;
    default:
        break;
    }
}

// Returns 0 to accept the edit and -1 to reject it, as after a failed rename. The rename callback
// gets the typed text and does the work.
LRESULT CMainForm::OnDetailsEndEdit(int row, int col)
{
    CThumbItem* item = m_details ? m_details->ItemOfRow(row) : nullptr;
    if (!item || col != 0 || !m_itemOps.rename)
        return -1;
    if (!m_itemOps.rename(item, m_details->GetItemText(row, 0)))
        return -1;
    // The cell takes the name from the item and not from the typed text, so it shows the name the
    // item has after the rename.
    if (auto* cell = dynamic_cast<CNameGridCell*>(m_details->GetCell(row, 0)))
        cell->Renamed(item->fileName());
    return 0;
}

void CMainForm::OnGalleriesRClick(int row, int /*col*/)
{
    // The click must hit a selected row. Elsewhere no menu opens, so the command never appears
    // over a gallery that it would not delete.
    if (!m_galleriesGrid || row < 1 || !m_galleriesGrid->IsCellSelected(row, 0))
        return;
    if (!m_galleriesGrid->IsValidRange(m_galleriesGrid->GetSelectedCellRange()))
        return;
    const zel::view::MenuEntries entries = {{QStringLiteral("Delete selected galleries"), ID_DELETE_GALLERIES}};
    if (zel::view::runMenu(479, entries, QCursor::pos()) == ID_DELETE_GALLERIES)
        Delete_Selected_Galleries();
}

void CMainForm::Delete_Selected_Galleries()
{
    ZELTrace trace("Delete_Selected_Galleries", "Galleries");
    if (!m_galleriesGrid || !m_app.m_pDB)
        return;
    CGalleriesGrid& grid = *m_galleriesGrid;
    if (!grid.IsValidRange(grid.GetSelectedCellRange())) {
        trace.Log('I', "No selected galleries");
        return;
    }
    const std::vector<int> rows = grid.SelectedRows();
    if (rows.empty())
        return;
    int locked = 0;
    int fromOriginal = 0;
    QString lockedName;
    // The whole selection is checked before anything is deleted: one gallery in transfer stops the
    // command for all of them.
    for (int row : rows) {
        const int id = int(grid.GetItemData(row, 0));
        const GalleryRecord* gallery = m_app.m_pDB->GetGallery(id);
        if (!gallery)
            continue;
        if (IsGalleryInTransfer(id)) {
            ++locked;
            lockedName = gallery->Name;
        }
        // A single gallery with a nonzero creation type is enough for the stronger question, which
        // warns about the original folders.
        if (gallery->CreationType != 0)
            ++fromOriginal;
    }
    if (locked > 0) {
        // lockedName holds the last locked gallery found, so it is named only when it is the only
        // one.
        zel::ui::messageBox(locked == 1 ? kLocked.arg(lockedName) : kLockedMany, QString(), zel::ui::MB_ICONERROR);
        return;
    }
    const QString question =
        fromOriginal == 0
            ? QStringLiteral("Are you sure you want to delete selected gallery?")
            : QStringLiteral("You are about to delete selected galleries. Some of these galleries created from the "
                             "original folder(s)!All images from that folder(s) will be erased from your computer!");
    // The second button, No, is the default, so a plain Enter deletes nothing. Any answer other
    // than Yes ends the command.
    const int answer = zel::ui::messageBox(question, QStringLiteral("Question"),
                                           zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION | zel::ui::MB_DEFBUTTON2);
    if (answer != zel::ui::IDYES) {
        trace.Log('I', "User abandoned to delete galleries");
        return;
    }
    // Ids first: a deletion refills the grid, which moves the rows.
    std::vector<int> ids;
    // Last row first: with rows 2, 5 and 7 chosen, the gallery of row 7 is deleted first.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        ids.push_back(int(grid.GetItemData(*it, 0)));
    for (int id : ids) {
        const GalleryRecord* gallery = m_app.m_pDB->GetGallery(id);
        // The name is copied before the deletion, after which the record may be gone while the
        // trace still needs it.
        const QString name = gallery ? gallery->Name : QString();
        if (m_app.DeleteLocalGallery(id, false))
            trace.Log('I', "Gallery %s was deleted", qPrintable(name));
    }
    grid.Refresh();
}
