// CMainForm's rename of one image, the key F2, the batch rename and the
// properties sheet.
#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "core/util/Monitoring.h"
#include "core/util/Paths.h"
#include "core/util/WaitCursor.h"
#include "platform/ui/MessageBox.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/content/Properties.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/MultiRenameDlg.h"
#include "ui/view/PropertiesDlg.h"
#include "ui/view/RenameDlg.h"

// Qt
#include <QFileInfo>
#include <QHash>
#include <QScrollBar>

using namespace zel::content;

namespace {

// %1 takes the name of the shown gallery, or nothing when the catalogue has no record of it.
const QString k5100 = QStringLiteral(
    "There is running uploading process for gallery %1. It is locked untill the process ended.");

} // namespace

// Only the folder list (kind 1) and the gallery list (kind 2) can be renamed. The null for other
// kinds is the callers' signal to do nothing, so a new caller must test for it.
ThumbItems* CMainForm::currentList()
{
    switch (m_app.m_ContentKind) {
    case 1:
        return &m_folder.items;
    case 2:
        return &m_gallery.items;
    default:
        return nullptr;
    }
}

// A gallery's folder is looked up in the database and is empty while no database is open. Any
// other kind gets the shown folder.
QString CMainForm::currentFolder() const
{
    if (m_app.m_ContentKind == 2)
        return m_app.m_pDB ? m_app.m_pDB->GetGalleryPath(m_shownGallery) : QString();
    return m_shownFolder;
}

// True means the user has already been told, so callers just return without a message of their
// own. Outside a gallery nothing is locked.
bool CMainForm::refusedForTransfer()
{
    // The transfer list holds full paths: the gallery is locked when one of
    // them lies in its folder.
    if (m_app.m_ContentKind != 2 || !IsGalleryInTransfer(m_shownGallery))
        return false;
    const GalleryRecord* g = m_app.m_pDB ? m_app.m_pDB->GetGallery(m_shownGallery) : nullptr;
    zel::ui::messageBox(k5100.arg(g ? g->Name : QString()), QString(), zel::ui::MB_ICONERROR, this);
    return true;
}

// The new name is checked within the item's own folder before the file is touched, and m_path
// changes only once RenameImageFile has succeeded. A false return therefore leaves the item
// pointing at its old file. Redrawing is left to the caller.
bool CMainForm::RenameImage(CThumbItem* item, const QString& newName)
{
    if (!item)
        return false;
    QString name = newName;
    const QString oldName = item->fileName();
    const QString folder = QFileInfo(item->m_path).path();
    const NameCheck check = CheckNewName(folder, oldName, name);
    if (check == NameCheck::Invalid) {
        zel::ui::messageBox(invalidNameText(), QString(), zel::ui::MB_ICONERROR, this);
        return false;
    }
    zel::util::WaitCursor wait;
    if (check == NameCheck::Exists) {
        zel::ui::messageBox(nameInUseText(), QString(), zel::ui::MB_ICONERROR, this);
        return false;
    }
    // The block that holds the item decides this, not the content kind: an item of the folder
    // block is renamed with a null database.
    const bool gallery = &blockFor(item) == &m_gallery;
    QString newPath;
    if (!RenameImageFile(item->m_path, name, gallery ? m_app.m_pDB.get() : nullptr, m_shownGallery,
                         item->m_imageId, blockFor(item).store, newPath))
        return false;
    item->m_path = newPath;
    return true;
}

// With several images selected, the first in list order is taken and the others are left alone.
// The lock is asked about only once a selected item is found, so the key gives no message when
// nothing is selected.
void CMainForm::RenameSelected()
{
    ThumbItems* list = currentList();
    if (!list)
        return;
    CThumbItem* first = nullptr;
    for (const auto& item : *list) {
        if (item->m_selected) {
            first = item.get();
            break;
        }
    }
    if (!first || refusedForTransfer())
        return;
    // The details view has no drawn cell to put the box over: its grid edits
    // the row's name in place.
    if (m_shownViewType == 2) {
        if (m_details)
            EditDetailsName(m_details->RowOfItem(first));
        return;
    }
    RenameInPlace(first);
}

// Opens the grid's own editor on the name column. A row without an item is ignored, so a caller
// may pass a row it has not checked.
void CMainForm::EditDetailsName(int row)
{
    if (!m_details || !m_details->ItemOfRow(row))
        return;
    m_details->SetFocusCell(row, 0);
    m_details->OnEditCell(row, 0, QPoint(-1, -1), VK_LBUTTON);
}

void CMainForm::RenameInPlace(CThumbItem* item)
{
    if (!item)
        return;
    const CellMetrics m = metrics();
    QRect cell = item->cellRect(m).translated(-scrollPosition());
    // A cell that is only partly in view scrolls too. Its rectangle is then worked out again,
    // because the first one was relative to the old scroll position and would put the box in the
    // wrong place.
    if (!viewport()->rect().contains(cell)) {
        verticalScrollBar()->setValue(item->m_y);
        cell = item->cellRect(m).translated(-scrollPosition());
    }
    if (refusedForTransfer())
        return;
    // The box covers the name, which lies under the picture except in tile mode. With a cell top
    // of 50 and an image height of 120 it opens at 50 + 120 + 4 = 174; in tile mode it opens at
    // 54.
    const int pictureHeight = m.tile ? 0 : m.imageHeight;
    const QPoint at = viewport()->mapToGlobal(QPoint(cell.left() + 2, cell.top() + pictureHeight + 4));
    QString title;
    GetFileTitleFromPath(title, item->fileName());
    // The list may be read again while the box is open: the item is found
    // again by its file and row afterwards.
    Block& block = blockFor(item);
    // The block and the key are both taken while the item is sure to exist. After the box closes
    // the old pointer may dangle, so it is overwritten before it is used again.
    const ItemKey key = ItemKey::of(*item);
    CRenameDlg box(title, at, this);
    if (zel::ui::runModal(box) != zel::ui::IDOK)
        return;
    item = findByKey(block.items, key);
    if (!item) {
        zel::ui::messageBox(goneText(key.fileName()), QString(), zel::ui::MB_ICONEXCLAMATION, this);
        return;
    }
    if (RenameImage(item, box.text()))
        redrawItem(item);
}

void CMainForm::RenameKey()
{
    const int kind = m_app.m_ContentKind;
    const ThumbItems* list = currentList();
    // The details view counts the rows its grid shows selected.
    const int selected = m_shownViewType == 2 && m_details ? int(m_details->SelectedRows().size())
                         : list                            ? countSelected(*list)
                                                           : 0;
    switch (RouteRenameKey(kind, m_app.m_ViewMode, selected)) {
    case RenameRoute::None:
        return;
    case RenameRoute::Box:
        RenameSelected();
        return;
    case RenameRoute::GridEdit:
        // The callback may be unset, and then the key does nothing here.
        if (m_detailsRename)
            m_detailsRename();
        return;
    case RenameRoute::Batch:
        BatchRename(false);
        return;
    case RenameRoute::BatchSelected:
        BatchRename(true);
        return;
    }
}

// The dialog works with bare names and knows no items; it hands its records to ApplyRenames, which
// finds the items again by their old names.
void CMainForm::BatchRename(bool anySelected)
{
    ThumbItems* list = currentList();
    if (!list)
        return;
    QStringList names;
    appendNames(*list, names, anySelected);
    if (refusedForTransfer())
        return;
    CMultiRenameDlg dialog(
        AddTrailingBackslash(currentFolder()), names,
        [this](std::vector<RenameRecord>& records) { return ApplyRenames(records); }, this);
    zel::ui::runModal(dialog);
}

// One file that can't be renamed does not stop the rest: its item keeps the old path and the loop
// goes on. The result is true even then, so it does not tell the dialog that all files were
// renamed.
bool CMainForm::ApplyRenames(std::vector<RenameRecord>& records)
{
    ThumbItems* list = currentList();
    if (!list)
        return true;
    // The hash points into the records, so the vector must not grow while it is in use. If two
    // records share an old name, the later one gets the item. All items are matched before the
    // first rename, so a name given by one record can't be taken for another record's old name.
    QHash<QString, RenameRecord*> byOldName;
    for (RenameRecord& r : records)
        byOldName.insert(r.oldName, &r);
    for (const auto& item : *list) {
        if (RenameRecord* r = byOldName.value(item->fileName()))
            r->item = item.get();
    }
    const bool gallery = m_app.m_ContentKind == 2;
    Block& block = gallery ? m_gallery : m_folder;
    // Lives until the function returns, so it spans all the renames and the redrawing.
    SuspendMonitoring suspend;
    for (RenameRecord& r : records) {
        // A name of the re-read list that no item bears is left alone.
        if (!r.item)
            continue;
        QString newPath;
        if (!RenameImageFile(r.item->m_path, r.newName, gallery ? m_app.m_pDB.get() : nullptr, m_shownGallery,
                             r.item->m_imageId, block.store, newPath))
            continue;
        r.item->m_path = newPath;
        if (m_shownViewType != 2)
            redrawItem(r.item);
    }
    // The grid is refreshed once after the loop, while the drawn views redraw each item as it is
    // renamed.
    if (m_shownViewType == 2)
        RefreshDetails(true);
    return true;
}

// ---- Properties ----

void CMainForm::ShowProperties(CThumbItem* item)
{
    const int kind = m_app.m_ContentKind;
    if (!item || (kind != 1 && kind != 2))
        return;
    CPropertiesDlg dialog(MakePropertiesTexts(*item, kind == 2 ? m_app.m_pDB.get() : nullptr), this);
    zel::ui::runModal(dialog);
}
