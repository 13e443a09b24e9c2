/*
 * Shows the items of a folder (kind 1), a gallery (2) or an order (3), drawn as cells or listed in
 * the details grid, and the list of galleries (4). The application object holds what is requested;
 * UpdateContent compares it with the m_shown fields, reads or lays out what differs, then drops a
 * preview that belongs to other content. Items, store and layout live in two blocks, and kinds 2
 * and 3 share the gallery's. A provider makes thumbnails in batches, and its results come back
 * through event() to OnTNProviderNotify. It must be ended before the items or store of a block are
 * cleared.
 */
#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "controls/draw/FrameControl.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/WaitCursor.h"
#include "platform/ui/MessageBox.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "ui/dialogs/DialogCommands.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/GalleriesGrid.h"
#include "ui/view/MainFormDropTarget.h"
#include "ui/view/MainViewHost.h"
#include "ui/view/PopupMenu.h"

// Qt
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolTip>

using namespace zel::content;

namespace {

constexpr const char* Group = "TN_Provider";
constexpr int Timer2Ms = 2000;

enum ViewCommand : int {
    ID_VIEW_GALLERIES = 33068,
    ID_VIEW_DETAILS = 33028,
    ID_VIEW_THUMBNAIL = 33081,
    ID_VIEW_TILE = 33079,
};

enum ItemCommand : int {
    ID_DESELECT = 33045,
    ID_SELECT = 33046,
    ID_RENAME = 33047,
    ID_ROTATE_CW = 33048,
    ID_ROTATE_CCW = 33049,
    ID_DELETE = 33052,
    ID_PROPERTIES = 33053,
};

// Used when the constructor gets no host, so that m_host is never null and is called without a
// test.
IMainViewHost& noHost()
{
    static IMainViewHost none;
    return none;
}

} // namespace

CMainForm::CMainForm(CZELApp& app, IMainViewHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), m_app(app), m_host(host ? host : &noHost())
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the background of such a widget, so paintEvent must fill the whole exposed
    // rectangle itself before it draws or returns.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    m_dropTarget = std::make_unique<CMainFormDropTarget>(*this);
    m_app.SetMainForm(this);

    // What the details grid's menu, end of edit and F2 do on an item.
    m_itemOps.rename = [this](CThumbItem* item, const QString& name) { return RenameImage(item, name); };
    m_itemOps.rotate = [this](CThumbItem* item, bool clockwise) { RotateOne(item, clockwise); };
    m_itemOps.remove = [this](CThumbItem* item) { DeleteOne(item); };
    m_itemOps.properties = [this](CThumbItem* item) { ShowProperties(item); };
    // The grid pointer is read when the command runs, not here, since the grid may not exist yet.
    // Without a grid, or without exactly one selected row, the row passed is -1.
    m_detailsRename = [this] { EditDetailsName(m_details ? m_details->SelectedRow() : -1); };
}

CMainForm::~CMainForm()
{
    // Timer 2 and the drop target go before the provider, which writes the
    // stores and is ended before they are closed.
    m_timer2.stop();
    m_dropTarget.reset();
    Kill_TN_Provider();
    SaveGridWidths();
    clearItems(m_folder);
    clearItems(m_gallery);
    DestroyUploadDialogs();
    // Unregisters this form only while it is still the registered one, so a form that has taken
    // its place stays known to the application.
    if (m_app.GetMainForm() == this)
        m_app.SetMainForm(nullptr);
}

// A folder start goes through SetCurrentFolder, while a gallery is filled right here. For the
// gallery the shown kind, tile flag and id are set first, because showGallery reads m_shownGallery
// and not the application's current id. A later UpdateContent for the same gallery then finds
// nothing to change.
void CMainForm::OnInitialUpdate()
{
    updateScrollBars(kEmptyExtent);
    if (m_app.m_ContentKind == 1) {
        const QString start = m_app.m_Settings.LastFolder.isEmpty() ? m_app.m_CurrentFolder
                                                                    : m_app.m_Settings.LastFolder;
        m_app.SetCurrentFolder(start);
    } else if (m_app.m_ContentKind == 2) {
        zel::util::WaitCursor wait;
        m_shownKind = 2;
        m_shownTile = m_app.m_bTileView;
        if (m_app.m_pDB)
            m_app.m_pDB->SelectGallery(m_app.m_CurrentGalleryID, 0);
        m_shownGallery = m_app.m_CurrentGalleryID;
        showGallery(true);
    }
    m_timer2.start(Timer2Ms, this);
}

// ---- Requested state ----

void CMainForm::UpdateContent(bool force)
{
    updateContent(force);
    followShownContent();
}

// Settles one difference after another, in a fixed order: the galleries list, leaving that list, a
// change between cells and details, and last a refresh within the same view. ShowDetails and
// ShowDrawnView fill the view themselves, so a change of view returns without the refresh below.
void CMainForm::updateContent(bool force)
{
    CZELDB* db = m_app.m_pDB.get();
    if (!db || !db->IsOpen())
        return;
    db->CountOrderedImages();
    if (m_app.m_ContentKind == 4) {
        // Shown again: galleries may have been added, changed or removed
        // meanwhile.
        if (m_shownKind != 4)
            ShowGalleriesList();
        else
            FillGalleriesGrid();
        return;
    }
    if (m_shownKind == 4) {
        LeaveGalleriesList();
        // Forced, RefreshDetails and RefreshDrawn read the content again although the folder or
        // gallery is the same as before the list was shown.
        force = true;
    }
    if (m_app.m_ViewMode != m_shownViewType) {
        if (m_app.m_ViewMode == 2)
            ShowDetails();
        else
            ShowDrawnView();
        return;
    }
    if (m_shownViewType == 2)
        RefreshDetails(force);
    else
        RefreshDrawn(force);
}

void CMainForm::ShowGalleriesList()
{
    // Must come before hideItems, which moves the scroll bars to 0,0 and would leave that as the
    // saved position.
    if (m_shownViewType != 2 && m_shownKind != 1)
        m_gallery.layout.scroll = scrollPosition();
    hideItems(m_gallery, true);
    hideItems(m_folder, false);
    m_prevShownKind = m_shownKind;
    m_shownKind = 4;
    ShowGrid(m_details, false);
    FillGalleriesGrid();
    ShowGrid(m_galleriesGrid, true);
}

void CMainForm::LeaveGalleriesList()
{
    ShowGrid(m_galleriesGrid, false);
    // The kind from before the list is the shown one again, so the refresh that follows has
    // something to compare with. Kind 4 has no block, and ShowDrawnView would show nothing for it.
    m_shownKind = m_prevShownKind;
    if (m_shownKind == 1)
        m_gallery.layout.reset();
    else if (m_shownKind == 2)
        m_folder.layout.reset();
}

void CMainForm::ShowDetails()
{
    // The position of the cells is saved first, since hideItems sets the scroll bars back to 0,0.
    // It is kept in the block's layout, where SetScrollState reads it when the cells are shown
    // again.
    switch (m_shownKind) {
    case 1:
        m_folder.layout.scroll = scrollPosition();
        hideItems(m_folder, true);
        break;
    case 2:
    case 3:
        m_gallery.layout.scroll = scrollPosition();
        hideItems(m_gallery, false);
        break;
    default:
        break;
    }
    // From here shownBlock() returns null, so the cells beneath the grid are no longer painted,
    // redrawn or given tool tips.
    m_shownViewType = 2;
    RefreshDetails(false);
}

void CMainForm::ShowDrawnView()
{
    ShowGrid(m_details, false);
    m_shownViewType = 1;
    m_shownTile = m_app.m_bTileView;
    // The items already listed are kept and not read again. For a folder or gallery
    // RefreshThumbnails builds its requests from them, which is how a list first read for the
    // details grid gets its pictures. An order's items are laid out without starting a provider.
    switch (m_shownKind) {
    case 1:
        m_gallery.layout.reset();
        RefreshThumbnails(m_folder, m_shownFolder);
        break;
    case 2:
        m_folder.layout.reset();
        RefreshThumbnails(m_gallery, m_app.m_pDB ? m_app.m_pDB->GetGalleryPath(m_shownGallery) : QString());
        break;
    case 3:
        showItems(m_gallery);
        break;
    default:
        break;
    }
}

// Lists the items without making thumbnails: the headers collected here are not given to a
// provider. clearItems has left thumbnailsDone false, so ShowDrawnView or showAgain can tell or
// ask for what is missing once the cells are drawn. A folder or gallery that is already listed is
// read again only when forced; an order is read each time.
void CMainForm::RefreshDetails(bool force)
{
    zel::util::WaitCursor wait;
    const int kind = m_app.m_ContentKind;
    HeaderList headers;
    if (kind == 1) {
        if (m_app.m_CurrentFolder != m_shownFolder || force) {
            clearItems(m_folder);
            m_shownFolder = m_app.m_CurrentFolder;
            if (IsExistingFolder(m_shownFolder))
                CreateEmptyFolderThumbnails(m_shownFolder, m_folder.store, headers, m_folder.items);
        }
    } else if (kind == 2) {
        if (m_app.m_CurrentGalleryID != m_shownGallery || force) {
            clearItems(m_gallery);
            QString folder;
            CreateEmptyGalleryThumbnails(*m_app.m_pDB, m_app.m_CurrentGalleryID, m_gallery.store, folder, headers,
                                         m_gallery.items, &m_gallery.leftOut);
            m_shownGallery = m_app.m_CurrentGalleryID;
        }
    } else if (kind == 3) {
        // clearItems also sets m_shownGallery to -1, so a later request for a real gallery id does
        // not match and replaces the order's items in this shared block.
        clearItems(m_gallery);
        CreateCheckOrderThumbnails(*m_app.m_pDB, m_app.m_OrderList, m_gallery.store, m_gallery.items);
    }
    m_shownKind = kind;
    m_shownTile = m_app.m_bTileView;
    FillDetails(kind == 1 ? m_folder.items : m_gallery.items);
    ShowGrid(m_details, true);
    // The rows are the list: the status tells its size, not the hidden cells'.
    UpdateSizeSummary();
}

// Two flags steer the refresh. "changed" clears the block and reads it anew, which also shows it;
// "redisplay" alone only shows the items it still holds. Going from a folder back to gallery 7,
// which the gallery block still holds, sets redisplay but not changed, so showAgain brings the
// cells back without reading the gallery.
void CMainForm::RefreshDrawn(bool force)
{
    zel::util::WaitCursor wait;
    const int kind = m_app.m_ContentKind;
    bool redisplay = false;
    if (m_app.m_bTileView != m_shownTile) {
        // Another cell size: the old positions and scroll mean nothing.
        Block& block = kind == 1 ? m_folder : m_gallery;
        block.layout.reset();
        redisplay = true;
    }
    if (kind == 1) {
        if (m_shownKind == 2 || m_shownKind == 3) {
            // A block that is already hidden had its position saved earlier, and the bars no
            // longer hold it; saving again would overwrite it.
            if (!m_gallery.hidden)
                m_gallery.layout.scroll = scrollPosition();
            hideItems(m_gallery, true);
            redisplay = true;
        }
        const bool changed = m_app.m_CurrentFolder != m_shownFolder || force;
        if (changed) {
            hideItems(m_folder, true);
            clearItems(m_folder);
            m_shownFolder = m_app.m_CurrentFolder;
            if (IsExistingFolder(m_shownFolder)) {
                HeaderList headers;
                CreateEmptyFolderThumbnails(m_shownFolder, m_folder.store, headers, m_folder.items);
                FillThumbnails(m_folder, m_shownFolder, headers, false);
            } else {
                showItems(m_folder);
            }
        }
        if (redisplay && !changed)
            showAgain(m_folder);
    } else if (kind == 2) {
        if (m_shownKind == 1) {
            if (!m_folder.hidden)
                m_folder.layout.scroll = scrollPosition();
            hideItems(m_folder, true);
            redisplay = true;
        }
        // An order's items lie in the same block as a gallery's, so after an order the gallery is
        // read again whatever its id.
        const bool changed = m_app.m_CurrentGalleryID != m_shownGallery || force || m_shownKind == 3;
        if (changed) {
            hideItems(m_gallery, true);
            clearItems(m_gallery);
            m_shownGallery = m_app.m_CurrentGalleryID;
            showGallery(force);
        }
        if (redisplay && !changed)
            showAgain(m_gallery);
        // Comes after the cells are laid out, since it scrolls to the item's position in the
        // layout.
        FocusImage();
    } else if (kind == 3) {
        hideItems(m_folder, true);
        hideItems(m_gallery, true);
        clearItems(m_gallery);
        CreateCheckOrderThumbnails(*m_app.m_pDB, m_app.m_OrderList, m_gallery.store, m_gallery.items);
        showItems(m_gallery);
    }
    m_shownKind = kind;
    m_shownTile = m_app.m_bTileView;
}

void CMainForm::showGallery(bool /*force*/)
{
    HeaderList headers;
    QString folder;
    if (m_app.m_pDB && m_shownGallery >= 0)
        CreateEmptyGalleryThumbnails(*m_app.m_pDB, m_shownGallery, m_gallery.store, folder, headers,
                                     m_gallery.items, &m_gallery.leftOut);
    // With nothing listed and nothing to make, the empty block is shown and no provider is
    // started. Headers without items still go to the provider.
    if (m_gallery.items.empty() && headers.empty())
        showItems(m_gallery);
    else
        FillThumbnails(m_gallery, folder, headers, true);
}

// Scrolls to the requested image, selects it and previews it, once for each request.
// m_focusedImage remembers the id, so later refreshes do not pull the view back after the user has
// scrolled away; DeselectAll sets it to -1 and so allows the same image to be focused again. An id
// that is not in the list is not remembered and is tried again at the next refresh.
void CMainForm::FocusImage()
{
    const int wanted = m_app.m_FocusImageID;
    if (wanted < 0 || wanted == m_focusedImage)
        return;
    CThumbItem* item = FindGalleryItemByImageId(wanted);
    if (!item)
        return;
    verticalScrollBar()->setValue(item->m_y);
    selectOne(*item, true);
    showPreviewOf(*item);
    m_focusedImage = wanted;
}

// Changes the requested state and leaves the display to UpdateContent. A view that is already on
// returns early, except while the galleries are listed: with kind 4 and view mode 2, the details
// command leaves the mode at 2 but sets the kind to 2, so the gallery replaces the list.
void CMainForm::OnViewCommand(int id)
{
    CZELApp& a = m_app;
    switch (id) {
    case ID_VIEW_GALLERIES:
        if (a.m_ContentKind == 4)
            return;
        a.m_PrevContentKind = a.m_ContentKind;
        a.m_ContentKind = 4;
        break;
    case ID_VIEW_DETAILS:
        if (a.m_ContentKind != 4 && a.m_ViewMode == 2)
            return;
        a.m_ViewMode = 2;
        break;
    case ID_VIEW_THUMBNAIL:
    case ID_VIEW_TILE: {
        const bool tile = id == ID_VIEW_TILE;
        if (a.m_ContentKind != 4 && a.m_ViewMode == 1 && a.m_bTileView == tile)
            return;
        a.m_ViewMode = 1;
        a.m_bTileView = tile;
        break;
    }
    default:
        return;
    }
    // Leaving the galleries list by a view type always shows the gallery.
    if (id != ID_VIEW_GALLERIES && a.m_ContentKind == 4)
        a.m_ContentKind = 2;
    if (IMainFrame* frame = a.GetMainFrame())
        frame->RefreshContent();
    UpdateContent(false);
}

bool CMainForm::IsViewCommandEnabled(int id) const
{
    if (id == ID_VIEW_GALLERIES)
        return m_app.m_ContentKind == 2 || m_app.m_ContentKind == 4;
    return id == ID_VIEW_DETAILS || id == ID_VIEW_THUMBNAIL || id == ID_VIEW_TILE;
}

// While the galleries are listed none of the three view types is checked, although m_ViewMode and
// m_bTileView keep the values they will be shown with afterwards.
bool CMainForm::IsViewCommandChecked(int id) const
{
    const CZELApp& a = m_app;
    switch (id) {
    case ID_VIEW_GALLERIES:
        return a.m_ContentKind == 4;
    case ID_VIEW_DETAILS:
        return a.m_ContentKind != 4 && a.m_ViewMode == 2;
    case ID_VIEW_THUMBNAIL:
        return a.m_ContentKind != 4 && a.m_ViewMode == 1 && !a.m_bTileView;
    case ID_VIEW_TILE:
        return a.m_ContentKind != 4 && a.m_ViewMode == 1 && a.m_bTileView;
    default:
        return false;
    }
}

// ---- Counts, names, finding ----

int CMainForm::ItemCount(int contentKind) const
{
    if (contentKind == 4)
        return m_app.m_pDB ? int(m_app.m_pDB->Galleries().size()) : 0;
    const Block* block = blockOfKind(contentKind);
    return block ? int(block->items.size()) : 0;
}

int CMainForm::SelectedCount(int contentKind) const
{
    if (contentKind == 4)
        return CountSelectedGalleries();
    const Block* block = blockOfKind(contentKind);
    return block ? countSelected(block->items) : 0;
}

int CMainForm::OrderImageCount() const
{
    // Outside an order the gallery block holds ordinary gallery items, which must not be counted.
    // Within one only state 1 counts, so the number falls as RedrawOrderImage moves images on to
    // state 2.
    if (m_shownKind != 3)
        return 0;
    return int(std::count_if(m_gallery.items.begin(), m_gallery.items.end(),
                             [](const auto& item) { return item->m_state == 1; }));
}

CThumbItem* CMainForm::FindFolderItem(std::uint32_t id) const
{
    return findById(m_folder.items, id);
}

CThumbItem* CMainForm::FindGalleryItem(std::uint32_t id) const
{
    return findById(m_gallery.items, id);
}

CThumbItem* CMainForm::FindGalleryItemByImageId(int imageId) const
{
    for (const auto& item : m_gallery.items) {
        if (item->m_imageId == imageId)
            return item.get();
    }
    return nullptr;
}

int CMainForm::CountSelectedFolderItems() const
{
    return countSelected(m_folder.items);
}

int CMainForm::CountSelectedGalleryItems() const
{
    return countSelected(m_gallery.items);
}

void CMainForm::GetSelectedFolderNames(QStringList& names) const
{
    appendNames(m_folder.items, names, true);
}

void CMainForm::GetSelectedGalleryNames(QStringList& names) const
{
    appendNames(m_gallery.items, names, true);
}

void CMainForm::GetFolderNames(QStringList& names) const
{
    appendNames(m_folder.items, names, false);
}

void CMainForm::GetGalleryNames(QStringList& names) const
{
    appendNames(m_gallery.items, names, false);
}

bool CMainForm::IsGalleryInTransfer(int galleryId) const
{
    if (!m_app.m_pDB || m_inTransfer.isEmpty())
        return false;
    const QString folder = m_app.m_pDB->GetGalleryPath(galleryId);
    // A gallery with no known folder counts as not in transfer.
    return !folder.isEmpty() && m_inTransfer.containsInFolder(folder);
}

// The row goes in any case, but the items are cleared only if the block holds this gallery. With
// gallery 7 in the block, id 5 removes just its row, while 7 or any negative id empties the block
// too.
void CMainForm::ForgetGallery(int galleryId)
{
    RemoveGalleryRow(galleryId);
    if (galleryId >= 0 && galleryId != m_shownGallery)
        return;
    hideItems(m_gallery, true);
    clearItems(m_gallery);
    m_shownGallery = -1;
}

// Writes at most one store per call, trying the folder's first, so with both dirty the gallery's
// waits for a later call. A locked store is passed over rather than waited for.
void CMainForm::SaveDirtyStore()
{
    for (CZEL_TN_Storage* store : {&m_folder.store, &m_gallery.store}) {
        if (store->isDirty() && !store->isLocked() && !store->isMemoryOnly()) {
            store->Flush();
            return;
        }
    }
}

// False means that a provider is running and nothing was saved. True is also returned when there
// was no position to save, as in the details, an order or the galleries list.
bool CMainForm::SaveScrollPosition()
{
    if (m_provider)
        return false;
    const int kind = m_app.m_ContentKind;
    if ((kind == 1 || kind == 2) && m_shownKind == kind && m_shownViewType == 1)
        (kind == 1 ? m_folder : m_gallery).layout.scroll = scrollPosition();
    return true;
}

void CMainForm::RedrawOrderImage(int galleryId, int imageId)
{
    if (m_shownKind != 3)
        return;
    for (const auto& item : m_gallery.items) {
        if (item->m_galleryId == galleryId && item->m_imageId == imageId) {
            if (item->SetState(2))
                redrawItem(item.get());
            return;
        }
    }
}

// ---- Selection ----

void CMainForm::SelectAll()
{
    const int kind = m_app.m_ContentKind;
    if (kind == 1 || kind == 2) {
        setAllSelected(kind == 1 ? m_folder : m_gallery, true);
        SelectAllDetailsRows(true);
        UpdateSizeSummary();
    } else if (kind == 4) {
        SelectAllGalleries(true);
    }
}

void CMainForm::Find()
{
    zel::dialogs::runFindCommand(m_app, this);
}

void CMainForm::DeselectAll()
{
    // Forgotten, not only hidden: nothing chosen is left for the proof
    // switch or a gallery's settings to show again.
    m_host->ClearPreview();
    m_focusedImage = -1;
    const int kind = m_app.m_ContentKind;
    if (kind == 1 || kind == 2) {
        setAllSelected(kind == 1 ? m_folder : m_gallery, false);
        SelectAllDetailsRows(false);
        UpdateSizeSummary();
    } else if (kind == 4) {
        SelectAllGalleries(false);
    }
}

void CMainForm::setAllSelected(Block& block, bool selected)
{
    for (const auto& item : block.items) {
        if (item->SetSelected(selected))
            redrawItem(item.get());
    }
}

void CMainForm::selectOne(CThumbItem& item, bool selected)
{
    if (item.SetSelected(selected))
        redrawItem(&item);
}

void CMainForm::ClickSelect(Qt::KeyboardModifiers modifiers, QPoint point)
{
    Block& block = m_shownKind == 1 ? m_folder : m_gallery;
    const QPoint doc = toDocument(point);
    const int index = IndexFromPoint(block.layout, int(block.items.size()), metrics(), doc, false);
    // The index alone is not enough: the point must also lie inside the cell's rectangle. A click
    // in the gap between two cells therefore counts as one on empty ground and deselects
    // everything.
    if (index < 0 || !block.items[size_t(index)]->cellRect(metrics()).contains(doc)) {
        DeselectAll();
        m_focusedImage = -1;
        return;
    }
    const ClickOutcome out = zel::content::ClickSelect(block.items, index, modifiers & Qt::ControlModifier,
                                                       modifiers & Qt::ShiftModifier, m_app.m_bHotSelect,
                                                       previewIndex(block));
    // Only the cells the selection rule reports are redrawn, not the whole view.
    redrawIndexes(block, out.redraw);
    if (out.showPreview)
        showPreviewOf(*block.items[size_t(index)]);
    UpdateSizeSummary();
}

int CMainForm::previewIndex(const Block& block) const
{
    return indexOfPath(block.items, m_host->PreviewFile());
}

int CMainForm::proofOfShownGallery() const
{
    if (m_shownKind != 2 || !m_app.m_pDB)
        return -1;
    const GalleryRecord* g = m_app.m_pDB->GetGallery(m_shownGallery);
    return g ? g->Proof : -1;
}

void CMainForm::showPreviewOf(const CThumbItem& item)
{
    showPreview(blockFor(&item), item.m_path, proofOfShownGallery());
}

// Identifies content by its block together with the folder or gallery id in it, so that two
// galleries shown one after the other in the same block are told apart.
CMainForm::PreviewOwner CMainForm::ownerOfShown(const Block& block) const
{
    return {&block, &block == &m_folder ? m_shownFolder : QString(), &block == &m_gallery ? m_shownGallery : -1};
}

void CMainForm::showPreview(const Block& block, const QString& path, int proofKind)
{
    m_previewOwner = ownerOfShown(block);
    m_host->ShowPreview(path, proofKind);
}

// Keeps a preview only while the content it was chosen from is shown. A preview from gallery 7
// survives a switch from thumbnails to tiles, since block and id stay the same, but is cleared
// when gallery 8 or the galleries list appears.
void CMainForm::followShownContent()
{
    const Block* shown = blockOfKind(m_shownKind); // none for the galleries list
    if (shown && m_previewOwner == ownerOfShown(*shown))
        return;
    m_previewOwner = {};
    if (!m_host->PreviewFile().isEmpty())
        m_host->ClearPreview();
}

// ---- Hit tests ----

QPoint CMainForm::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CMainForm::scrollTo(QPoint position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QPoint CMainForm::toDocument(QPoint viewportPoint) const
{
    return viewportPoint + scrollPosition();
}

// Follows the requested view in the application object, not the m_shown fields. Once m_bTileView
// changes, the sizes change at once, and the block must be laid out again before points and cells
// agree.
CellMetrics CMainForm::metrics() const
{
    if (m_app.m_ViewMode == 1 && m_app.m_bTileView) {
        const zel::settings::TileSize tile = zel::settings::tileSize();
        return CellMetrics::tiles(tile.cx, tile.cy);
    }
    return CellMetrics::thumbnail();
}

const CMainForm::Block* CMainForm::blockOfKind(int kind) const
{
    if (kind == 1)
        return &m_folder;
    if (kind == 2 || kind == 3)
        return &m_gallery;
    return nullptr;
}

CMainForm::Block* CMainForm::shownBlock()
{
    // The object itself is not const here, so the cast only removes the const that the shared
    // lookup added.
    return const_cast<Block*>(std::as_const(*this).shownBlock());
}

const CMainForm::Block* CMainForm::shownBlock() const
{
    if (m_shownViewType != 1)
        return nullptr;
    return blockOfKind(m_shownKind);
}

// Compares addresses without reading the item. Whatever is not found in the gallery block is taken
// to be a folder item.
CMainForm::Block& CMainForm::blockFor(const CThumbItem* item)
{
    for (const auto& i : m_gallery.items) {
        if (i.get() == item)
            return m_gallery;
    }
    return m_folder;
}

CThumbItem* CMainForm::ItemFromPoint(int contentKind, QPoint point) const
{
    const Block* block = blockOfKind(contentKind);
    if (!block)
        return nullptr;
    const int index = IndexFromPoint(block->layout, int(block->items.size()), metrics(), toDocument(point), true);
    return index < 0 ? nullptr : block->items[size_t(index)].get();
}

CThumbItem* CMainForm::DropTargetFromPoint(int contentKind, QPoint point, bool& atEnd) const
{
    atEnd = false;
    const Block* block = blockOfKind(contentKind);
    if (!block)
        return nullptr;
    const int index = zel::content::DropTargetFromPoint(block->layout, block->items, metrics(), toDocument(point), atEnd);
    return index < 0 ? nullptr : block->items[size_t(index)].get();
}

QString CMainForm::toolTipText(QPoint point) const
{
    const Block* block = shownBlock();
    if (!block || block->hidden)
        return QString();
    const CellMetrics m = metrics();
    const QPoint doc = toDocument(point);
    const int index = IndexFromPoint(block->layout, int(block->items.size()), m, doc, true);
    if (index < 0)
        return QString();
    const CThumbItem& item = *block->items[size_t(index)];
    // A tile shows its tip over the whole cell. A thumbnail shows it over the frame and image, and
    // over the caption only when the name there is cut short, since a full name needs no tip.
    QRect picture = item.cellRect(m);
    if (!m.tile)
        picture.setHeight(m.frameHeight + m.imageHeight);
    if (picture.contains(doc))
        return item.fileName();
    QRect caption;
    if (item.GetTruncatedNameRect(m, caption) && caption.contains(doc))
        return item.fileName();
    return QString();
}

// ---- Items on screen ----

void CMainForm::hideItems(Block& block, bool clearPreview)
{
    // The items, store and layout stay, so showItems can bring the block back. The scroll position
    // is lost with the reset below, so a caller that wants it again saves it in layout.scroll
    // first.
    block.hidden = true;
    m_host->SetSizeSummary(totalText(SizeSummary()), selectedText(SizeSummary()));
    ResetScrollSizes(kEmptyExtent);
    viewport()->update();
    if (clearPreview)
        m_host->HidePreview();
}

void CMainForm::showItems(Block& block)
{
    block.hidden = false;
    // The layout comes first, because SetScrollState takes the extent and the saved position from
    // it.
    layoutBlock(block);
    SetScrollState(block);
    UpdateSizeSummary();
    viewport()->update();
}

void CMainForm::clearItems(Block& block)
{
    // The provider adds to this store until it is ended.
    Kill_TN_Provider();
    // The rows carry item pointers as their data, so they go before the items are destroyed.
    ClearDetailsRows();
    block.items.clear();
    block.thumbnailsDone = false;
    ++block.generation;
    block.leftOut.clear();
    block.layout.reset();
    m_host->ClearPreview();
    block.store.Close();
    // The block holds no gallery now. Callers that fill it again must set the new id after this
    // call, or it is lost here.
    if (&block == &m_gallery)
        m_shownGallery = -1;
}

void CMainForm::Relayout()
{
    if (Block* block = shownBlock()) {
        block->layout.valid = false;
        showItems(*block);
    }
}

void CMainForm::layoutBlock(Block& block)
{
    // maximumViewportSize() is the size the view would have without scroll bars, so the layout
    // does not depend on whether a bar happens to be visible. The width of a bar is passed along
    // for the layout to allow for.
    LayoutThumbItems(block.layout, block.items, metrics(), maximumViewportSize(), zel::draw::scrollBarExtent(this));
}

void CMainForm::SetScrollState(const Block& block)
{
    // The range must be set before the position, because a scroll bar limits its value to its
    // range: a saved position of 900 set while the range is still 0 to 0 would end up as 0.
    updateScrollBars(block.layout.extent);
    scrollTo(block.layout.scroll);
}

void CMainForm::ResetScrollSizes(QSize extent)
{
    scrollTo(QPoint(0, 0));
    updateScrollBars(extent);
}

void CMainForm::updateScrollBars(QSize extent)
{
    const QSize view = viewport()->size();
    const CellMetrics m = metrics();
    // The largest value brings the far edge of the document to the edge of the view. A document
    // 2000 pixels high in a view of 600 gets the range 0 to 1400, and one smaller than the view
    // gets 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, extent.width() - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setSingleStep(m.columnPitch());
    verticalScrollBar()->setRange(0, std::max(0, extent.height() - view.height()));
    // A page is what the view shows and a line a row; a tenth of the
    // document would jump thousands of items in a large gallery.
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setSingleStep(m.rowPitch());
}

void CMainForm::redrawItem(const CThumbItem* item)
{
    const Block* block = shownBlock();
    if (!item || !block || block->hidden)
        return;
    // Items keep document positions, so the scroll position is taken off: with the view scrolled
    // to 900, a cell at 1000 is redrawn at 100.
    viewport()->update(item->cellRect(metrics()).translated(-scrollPosition()));
}

void CMainForm::redrawIndexes(const Block& block, const std::vector<int>& indexes)
{
    for (int i : indexes)
        redrawItem(block.items[size_t(i)].get());
}

// Scrolls no further than needed, and not at all when the cell is fully visible. With a view of
// 600 scrolled to 500, a cell from 1000 to 1200 sticks out below, so the new position is 1000 +
// 200 - 600 = 600.
void CMainForm::scrollIntoView(const CThumbItem& item)
{
    const QRect cell = item.cellRect(metrics());
    const int top = cell.top() - verticalScrollBar()->value();
    const int height = viewport()->height();
    if (top < 0)
        verticalScrollBar()->setValue(cell.top());
    else if (top + cell.height() > height)
        verticalScrollBar()->setValue(cell.top() + cell.height() - height);
}

void CMainForm::UpdateSizeSummary()
{
    const int kind = m_app.m_ContentKind;
    // For an order or the galleries list no summary is written.
    if (kind != 1 && kind != 2)
        return;
    const Block& block = kind == 1 ? m_folder : m_gallery;
    const SizeSummary s = summarize(block.items);
    m_host->SetSizeSummary(totalText(s) + leftOutText(block.leftOut), selectedText(s));
}

// ---- The provider ----

std::vector<std::uint32_t> CMainForm::visibleIds(const Block& block, bool withoutThumbnailOnly) const
{
    std::vector<std::uint32_t> ids;
    // Without columns the block has not been laid out, and no item has a place on the screen yet.
    if (block.hidden || block.layout.columns <= 0)
        return ids;
    const CellMetrics m = metrics();
    const QRect seen = viewport()->rect().translated(scrollPosition());
    // Rows that are partly visible count too. With a row pitch of 100, four columns and a view
    // showing 250 to 849, the rows are 2 to 8 and the items 8 to 35.
    const int firstRow = std::max(0, seen.top() / m.rowPitch());
    const int lastRow = seen.bottom() / m.rowPitch();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < block.layout.columns; ++column) {
            const size_t index = size_t(row) * size_t(block.layout.columns) + size_t(column);
            if (index >= block.items.size())
                return ids;
            const CThumbItem& item = *block.items[index];
            if (!withoutThumbnailOnly || !item.m_hasThumbnail)
                ids.push_back(item.m_id);
        }
    }
    return ids;
}

void CMainForm::FillThumbnails(Block& block, const QString& folder, const HeaderList& headers, bool gallery)
{
    // Shown first, because startProvider asks visibleIds which items to make first, and that finds
    // none in a hidden block or one not laid out.
    showItems(block);
    startProvider(block, folder, headers, gallery);
}

// Ends any running batch, whichever block it was for, and starts one for this block. All headers
// are queued before Start, and the items now on screen are submitted after it. If no thread can be
// had, the items remain listed and the status line tells why thumbnails are missing.
void CMainForm::startProvider(Block& block, const QString& folder, const HeaderList& headers, bool gallery)
{
    ZELTrace trace(gallery ? "FillGalleryThumbnails" : "FillFolderThumbnails", Group, "Folder %s",
                   qPrintable(folder));
    Kill_TN_Provider();
    block.thumbnailsDone = false;
    trace.Log('I', gallery ? "starting CTNProvider" : "Starting TN Provider");
    try {
        m_provider = std::make_unique<CTNProvider>(this, block.store);
        m_provider->SetFolder(folder);
        for (const TNHeaderItem& h : headers)
            m_provider->AddRequest(h);
        m_provider->Start();
    } catch (const CThreadException& e) {
        // The system refused a thread: the folder is shown without the
        // thumbnails still to make, and the program goes on.
        m_provider.reset();
        m_batch = 0;
        const QString text = QStringLiteral("Thumbnails can not be made for %1: %2").arg(folder, e.m_text);
        trace.Log('E', "%s", qPrintable(text));
        m_host->SetStatusText(1, text);
        return;
    }
    // OnTNProviderNotify passes this number to applyResult, to match each result with the current
    // batch.
    m_batch = m_provider->batch();
    m_providerBlock = &block;
    m_batchSize = int(headers.size());
    // Small batches run without a progress bar: five headers show none, six do.
    if (headers.size() > 5)
        m_host->BeginProgress(1, QStringLiteral("Processing"), int(headers.size()));
    // With false, every item on screen is named, whether or not it has a thumbnail already;
    // scrolling later names just those still without one.
    m_provider->SubmitRequests(visibleIds(block, false));
}

void CMainForm::RefreshThumbnails(Block& block, const QString& folder)
{
    if (block.items.empty()) {
        showItems(block);
        return;
    }
    // Ended before the headers are built, because a running provider still adds to the store that
    // is read here.
    Kill_TN_Provider();
    HeaderList headers;
    HeadersFromItems(block.items, block.store, headers);
    FillThumbnails(block, folder, headers, &block == &m_gallery);
}

void CMainForm::showAgain(Block& block)
{
    // Resets the scroll bars but keeps the preview. showItems, here or through RefreshThumbnails,
    // then restores the position saved in the layout.
    hideItems(block, false);
    // Listed in the details only, or left before its batch ended: the
    // thumbnails still missing are made now, not at the next F5.
    if (!block.thumbnailsDone && m_providerBlock != &block) {
        RefreshThumbnails(block, folderOf(block));
        return;
    }
    showItems(block);
    postRemake();
}

QString CMainForm::folderOf(const Block& block) const
{
    if (&block == &m_gallery)
        return m_app.m_pDB ? m_app.m_pDB->GetGalleryPath(m_shownGallery) : QString();
    return m_shownFolder;
}

// Puts the work off until the current event is done, since it may be asked for in the middle of a
// paint. The flag lets many paints lead to one call, and it is lowered before the work so that the
// work itself can post again. As the timer's context is this form, nothing runs once the form is
// gone.
void CMainForm::postRemake()
{
    if (m_remakePosted)
        return;
    m_remakePosted = true;
    QTimer::singleShot(0, this, [this] {
        m_remakePosted = false;
        RemakeDamagedThumbnails();
    });
}

void CMainForm::RemakeDamagedThumbnails()
{
    // A running batch comes back here at its end.
    Block* block = shownBlock();
    if (m_provider || !block || block->hidden || m_shownKind == 3)
        return;
    HeaderList headers;
    for (const auto& item : block->items) {
        if (!item->m_damaged)
            continue;
        // Cleared as the item is requested. The end of the batch posts another remake, and a mark
        // left standing could start the same batch again and again.
        item->m_damaged = false;
        TNHeaderItem h;
        item->ToHeaderItem(h);
        h.state = 3; // the record removed, the thumbnail made from the file
        headers.push_back(std::move(h));
    }
    if (!headers.empty())
        startProvider(*block, folderOf(*block), headers, block == &m_gallery);
}

// The provider is ended before it is destroyed, and the block and batch number that described it
// are reset with it. It is called both at a batch's normal end and, through Kill_TN_Provider, to
// break one off.
void CMainForm::Stop_TN_Provider()
{
    if (m_provider) {
        m_provider->End();
        m_provider.reset();
        m_providerBlock = nullptr;
        m_batch = 0;
    }
    UpdateSizeSummary();
}

// Breaks off a running batch and closes its progress display. Without a provider it does nothing,
// so callers need not check first.
void CMainForm::Kill_TN_Provider()
{
    if (!m_provider)
        return;
    Stop_TN_Provider();
    m_host->EndProgress();
}

void CMainForm::OnTNProviderNotify(TNResult& result)
{
    CThumbItem* item = nullptr;
    switch (applyResult(result, m_batch, m_folder.items, m_gallery.items, item)) {
    case ResultAction::Ended:
        // Marked before Stop_TN_Provider, which forgets the block. A batch that was broken off
        // does not get here, so its block stays unfinished and showAgain starts it again.
        if (m_providerBlock)
            m_providerBlock->thumbnailsDone = true;
        m_host->EndProgress();
        Stop_TN_Provider();
        // Damaged thumbnails noticed while the batch ran could not be remade then, as
        // RemakeDamagedThumbnails returns while a provider exists.
        postRemake();
        return;
    case ResultAction::Applied:
        redrawItem(item);
        m_host->StepProgress();
        m_host->SetStatusText(1, QString::asprintf("Building TN for %s %s",
                                                   qPrintable(QFileInfo(item->m_path).dir().dirName()),
                                                   qPrintable(item->fileName())));
        return;
    case ResultAction::Removed:
    case ResultAction::Dropped:
        return;
    }
}

// ---- Events ----

bool CMainForm::event(QEvent* e)
{
    syncWithProviders();
    if (e->type() == zel::ui::WindowMessageEvent::eventType()) {
        auto* message = static_cast<zel::ui::WindowMessageEvent*>(e);
        // An abandoned message or one without a record is dropped, but true is returned all the
        // same, so these messages do not reach the base class.
        if (message->message() == WM_TNPROVIDER_NOTIFY && !message->isAbandoned()) {
            if (auto record = message->takeRecord<TNResultRecord>())
                OnTNProviderNotify(record->result);
        }
        return true;
    }
    return QAbstractScrollArea::event(e);
}

bool CMainForm::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The event was sent to the viewport, so its position is already in the coordinates
        // toolTipText expects.
        const QString text = toolTipText(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void CMainForm::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    painter.fillRect(e->rect(), settingsColour(m_app.m_Settings.ClrBkGround));
    const Block* block = shownBlock();
    if (!block || block->hidden || block->items.empty() || block->layout.columns <= 0)
        return;
    const CellMetrics m = metrics();
    const QPoint scroll = scrollPosition();
    // The exposed rectangle is moved into the document to find the rows and columns, and the
    // painter is shifted the other way below, so that each item draws at its document position.
    const QRect exposed = e->rect().translated(scroll);
    const QColor text = captionColour(settingsColour(m_app.m_Settings.ClrSelTabText), palette().color(QPalette::Text));
    painter.translate(-scroll);
    // Only the rows and columns that meet the exposed rectangle.
    const int columns = block->layout.columns;
    const int firstRow = std::max(0, exposed.top() / m.rowPitch());
    const int lastRow = std::min(block->layout.rows - 1, exposed.bottom() / m.rowPitch());
    const int firstColumn = std::max(0, exposed.left() / m.columnPitch());
    const int lastColumn = std::min(columns - 1, exposed.right() / m.columnPitch());
    bool damaged = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const size_t index = size_t(row) * size_t(columns) + size_t(column);
            if (index >= block->items.size())
                break;
            block->items[index]->Draw(painter, m, text);
            damaged = damaged || block->items[index]->m_damaged;
        }
    }
    // A stored thumbnail that failed to decode is made again, after the paint.
    if (damaged)
        postRemake();
}

void CMainForm::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    for (CTableCtrl* grid : {static_cast<CTableCtrl*>(m_details), static_cast<CTableCtrl*>(m_galleriesGrid)})
        if (grid && grid->isVisible())
            grid->setGeometry(viewport()->rect());
    // Both blocks are laid out, the hidden one as well, so that its cells already fit the new
    // width when it is shown.
    layoutBlock(m_folder);
    layoutBlock(m_gallery);
    const Block* block = shownBlock();
    // With a grid on top or the block hidden there are no cells to scroll, so the range becomes
    // empty.
    updateScrollBars(block && !block->hidden ? block->layout.extent : kEmptyExtent);
    viewport()->update();
}

void CMainForm::scrollContentsBy(int dx, int dy)
{
    // Moves the pixels already drawn, so only the uncovered strip has to be painted.
    viewport()->scroll(dx, dy);
    if (m_provider) {
        // The provider is told what has come into view, so that those thumbnails are made ahead of
        // the ones scrolled away.
        if (const Block* block = shownBlock())
            m_provider->Prioritize(visibleIds(*block, true));
    }
}

void CMainForm::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_shownViewType != 1) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    // Without Hot Select a plain click selects on the way down, a Ctrl-click
    // on the way up; Hot Select turns that round.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl == m_app.m_bHotSelect)
        ClickSelect(e->modifiers(), e->position().toPoint());
    beginButtonHold(e->position().toPoint());
}

void CMainForm::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_shownViewType != 1) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    if (e->button() == Qt::LeftButton) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        // The opposite of the test in mousePressEvent, so that with Ctrl held the same way
        // throughout, one click selects once, either on the way down or on the way up.
        if (ctrl != m_app.m_bHotSelect)
            ClickSelect(e->modifiers(), e->position().toPoint());
        endButtonHold();
        return;
    }
    if (e->button() == Qt::RightButton) {
        if (CThumbItem* item = ItemFromPoint(m_shownKind, e->position().toPoint())) {
            ItemContextMenu(item, e->globalPosition().toPoint());
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

bool CMainForm::ItemContextMenu(CThumbItem* item, QPoint globalPos)
{
    // False means that no menu was opened: there was no item, or neither a folder nor a gallery is
    // shown. Once a menu has run the result is true, even if nothing was chosen.
    if (!item)
        return false;
    int menuId = 0;
    if (m_shownKind == 1)
        menuId = item->m_selected ? 452 : 450;
    else if (m_shownKind == 2)
        menuId = item->m_selected ? 453 : 451;
    else
        return false;
    Block& block = m_shownKind == 1 ? m_folder : m_gallery;
    // Taken while the item surely exists. After the menu the old pointer must not be used, and the
    // key finds the item again or shows that it is gone.
    const ItemKey key = ItemKey::of(*item);
    zel::view::MenuEntries entries = zel::view::contextMenu(menuId);
    const int command = zel::view::runMenu(menuId, entries, globalPos);
    if (command == 0)
        return true;
    const bool onItem = command == ID_DESELECT || command == ID_SELECT || command == ID_ROTATE_CW ||
                        command == ID_ROTATE_CCW || command == ID_DELETE || command == ID_RENAME ||
                        command == ID_PROPERTIES;
    // Commands that are not about this one item go to the host.
    if (!onItem) {
        m_host->PostCommand(command);
        return true;
    }
    // The list may have been read again while the menu was open.
    item = findByKey(block.items, key);
    if (!item) {
        zel::ui::messageBox(goneText(key.fileName()), QString(), zel::ui::MB_ICONEXCLAMATION, this);
        return true;
    }
    switch (command) {
    case ID_DESELECT:
        selectOne(*item, false);
        UpdateSizeSummary();
        break;
    case ID_SELECT:
        selectOne(*item, true);
        UpdateSizeSummary();
        showPreviewOf(*item);
        break;
    case ID_ROTATE_CW:
    case ID_ROTATE_CCW:
        RotateOne(item, command == ID_ROTATE_CW);
        break;
    case ID_DELETE:
        DeleteOne(item);
        break;
    case ID_RENAME:
        // Tested after the menu closes, just before the edit would begin, so a transfer started
        // meanwhile counts.
        if (!refusedForTransfer())
            RenameInPlace(item);
        break;
    case ID_PROPERTIES:
        ShowProperties(item);
        break;
    default:
        break;
    }
    return true;
}

void CMainForm::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    if (m_shownViewType == 2) {
        // Accepted without effect, so the base class does not scroll the area beneath the grid.
        e->accept();
        return;
    }
    Block* block = shownBlock();
    const int current = block ? anchorIndex(block->items) : -1;
    // With no item to move from, the keys scroll the view as usual.
    if (current < 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const CellMetrics m = metrics();
    // Only whole rows count, and at least one, so that a page key moves even in a very low view:
    // 650 pixels with a pitch of 200 make 3 rows.
    const int rowsPerPage = std::max(1, viewport()->height() / m.rowPitch());
    // Hot Select reverses Ctrl: with it on, a plain arrow key acts as Ctrl and arrow do with it
    // off.
    const bool ctrl = bool(e->modifiers() & Qt::ControlModifier) != m_app.m_bHotSelect;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int target = KeyTarget(e->key(), current, block->layout.columns, int(block->items.size()), rowsPerPage, ctrl);
    if (target == current) {
        e->accept();
        return;
    }
    const int preview = previewIndex(*block);
    std::vector<int> redraw = KeySelect(block->items, current, target, shift, m_keyRangeAnchor);
    // The cells left and reached are redrawn in any case, besides those KeySelect reports.
    redraw.push_back(current);
    redraw.push_back(target);
    redrawIndexes(*block, redraw);
    scrollIntoView(*block->items[size_t(target)]);
    // An image that is already in the preview is not loaded again.
    if (target != preview)
        showPreviewOf(*block->items[size_t(target)]);
    UpdateSizeSummary();
    e->accept();
}

void CMainForm::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer1.timerId()) {
        OnTimer1();
        return;
    }
    if (e->timerId() == m_timer2.timerId()) {
        // Timer 2 runs every two seconds from OnInitialUpdate on, and the database may be absent
        // or closed at that moment.
        if (m_app.m_pDB && m_app.m_pDB->IsOpen())
            m_app.m_pDB->RefreshOrderedImageCount();
        return;
    }
    QAbstractScrollArea::timerEvent(e);
}
