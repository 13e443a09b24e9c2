#pragma once

// Local
#include "app/MainView.h"
#include "controls/grid/GridTypes.h"
#include "service/transfer/TransferOwner.h"
#include "store/thumbs/TNStorage.h"
#include "ui/content/DragDrop.h"
#include "ui/content/Rename.h"
#include "ui/content/ThumbLists.h"
#include "ui/content/TNProvider.h"

// Qt
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>

// System
#include <functional>
#include <memory>

class CFTPUploadDlg;
class CFullUploadExDlg;
class CGalleriesGrid;
class CSyncExDlg;
class CTableCtrl;
class CReportGrid;
class CMainFormDropTarget;
class CZELApp;
class IMainViewHost;
class QMimeData;
class CZELDB;
class ZELTrace;
namespace zel::content {
struct LaunchPlan;
}

// The right-hand content view of the main window: a folder (kind 1), a
// gallery (kind 2) or the order check (kind 3) as thumbnails or tiles, which
// it lays out and paints itself. The application object holds what is to be
// shown; UpdateContent makes the view match it.
//
// Paint draws only the rows that meet the exposed rectangle; a change of one
// item is an update of its cell. One thumbnail provider runs at a time; it is
// ended (its queue dropped, its requests in hand finished) before any store
// is cleared, closed or entered anew, and its results carry its batch number
// so that a replaced batch's results are dropped.
//
// The details grid and the galleries list (view type 2, kind 4) are other
// widgets; here they only keep the state that the drawn views follow.
class CMainForm : public QAbstractScrollArea, public IMainView, public IGridNotifyTarget
{
    Q_OBJECT
public:
    // Registers itself as the application's main view for its lifetime.
    CMainForm(CZELApp& app, IMainViewHost* host = nullptr, QWidget* parent = nullptr);
    ~CMainForm() override;

    // Loads the start content and starts timer 2.
    void OnInitialUpdate();

    // ---- IMainView ----
    int ItemCount(int contentKind) const override;
    int SelectedCount(int contentKind) const override;
    int OrderImageCount() const override;
    void OnViewCommand(int id) override;
    bool IsViewCommandEnabled(int id) const override;
    bool IsViewCommandChecked(int id) const override;
    void SelectAll() override;
    void DeselectAll() override;
    // The find dialog over the catalogue and the current gallery.
    void Find() override;
    bool CanLeaveContent() const override { return !m_provider; }
    void UpdateContent(bool force) override;
    bool IsGalleryInTransfer(int galleryId) const override;
    void ForgetGallery(int galleryId) override;
    void StopProcessing() override
    {
        m_cancel = true;
        Kill_TN_Provider();
    }
    void SaveDirtyStore() override;
    bool SaveScrollPosition() override;
    void AddFileInTransfer(const QString& path) override { m_inTransfer.add(path); }
    void RemoveFileInTransfer(const QString& path) override { m_inTransfer.remove(path); }
    bool IsFileInTransfer(const QString& path) const override { return m_inTransfer.contains(path); }
    QStringList PrintFiles(int listKind) const override;
    bool PrintThumbnail(int listKind, const QString& path, QSize atLeast, QImage& image) const override;
    void RedrawOrderImage(int galleryId, int imageId) override;

    void Sort(int sortCommand, bool descending) override;
    // Sorts what the view shows by a key (MainFormSort.cpp).
    void SortItems(int key, bool descending);

    // ---- Details grid and galleries grid (MainFormGrids.cpp) ----
    void CreateReportGrid();
    void CreateGalleriesGrid();
    bool IsDetailsShown() const;
    void FillDetails(const zel::content::ThumbItems& items);
    void FillGalleriesGrid();
    void SelectAllGalleries(bool select);
    void OnGalleriesSelChanged();
    int CountSelectedGalleries() const;
    void Delete_Selected_Galleries();
    // The row of a gallery that is gone, and the row of an item that is
    // about to go (a row never outlives its item: events are pumped between
    // removals).
    void RemoveGalleryRow(int galleryId);
    void RemoveDetailsRow(const CThumbItem* item);
    // Shows the item's present name, size, properties and time in its row.
    void UpdateDetailsRow(const CThumbItem* item);
    // Stores the widths of the grids that exist ("WorkingSettings").
    void SaveGridWidths() const;
    CReportGrid* detailsGrid() const { return m_details; }
    CGalleriesGrid* galleriesGrid() const { return m_galleriesGrid; }
    LRESULT OnGridNotify(NMHDR* header) override;
    // What the details grid's menu and end of edit call on an item: the
    // view's own rename, rotate, delete and properties (tests record).
    struct ItemOperations
    {
        std::function<bool(CThumbItem* item, const QString& newName)> rename;
        std::function<void(CThumbItem* item, bool clockwise)> rotate;
        std::function<void(CThumbItem* item)> remove;
        std::function<void(CThumbItem* item)> properties;
    };
    ItemOperations& itemOperations() { return m_itemOps; }
    // ---- Image operations (MainFormImageOps.cpp) ----
    // Copies or moves the selected images into a gallery the user picks.
    void CopyToGallery() override;
    void RotateSelected(bool clockwise) override;
    void DeleteSelected() override;
    // The item menu's Rotate CW/CCW and Delete on one image.
    void RotateOne(CThumbItem* item, bool clockwise);
    void DeleteOne(CThumbItem* item);
    bool cancelRequested() const { return m_cancel; }

    // ---- Upload dialog launchers (MainFormUpload.cpp) ----
    // The three transfer dialogs are parentless windows the view owns: each
    // is made on first use and then shown and hidden until the view goes.
    // Upload Thumbnails (kind 2 or 4).
    void OpenSyncDialog() override;
    // Upload Full Images: kind 2 the selected images, kind 3 the order's.
    void UploadFullImages() override;
    void UploadSelectedImages();
    void UploadCheckOrderImages();
    // Auto-fulfilment: the application's order list into the HTTP dialog,
    // whose Start is then pressed (queued).
    void UploadOrderImages() override;
    bool IsTransferActive() const override;
    bool IsFullSizeHttpDialogRunning() const override;
    void CloseTransferDialogs() override { DestroyUploadDialogs(); }
    CSyncExDlg* syncDialog() const { return m_pSyncDlg.get(); }
    CFullUploadExDlg* httpDialog() const { return m_pFullUploadDlg.get(); }
    CFTPUploadDlg* ftpDialog() const { return m_pFTPDlg.get(); }
    // The FTP server's port given to FTP dialogs made from now on; 0 puts
    // the standard port back. Tests only.
    static void setFtpPortForNewDialogs(int port);

    // ---- Items ----
    CThumbItem* FindFolderItem(std::uint32_t id) const;
    CThumbItem* FindGalleryItem(std::uint32_t id) const;
    CThumbItem* FindGalleryItemByImageId(int imageId) const;
    int CountSelectedFolderItems() const;
    int CountSelectedGalleryItems() const;
    void GetSelectedFolderNames(QStringList& names) const;
    void GetSelectedGalleryNames(QStringList& names) const;
    void GetFolderNames(QStringList& names) const;
    void GetGalleryNames(QStringList& names) const;
    const zel::content::ThumbItems& folderItems() const { return m_folder.items; }
    // Items added from outside (benchmarks): placed anew and shown.
    zel::content::ThumbItems& folderItems() { return m_folder.items; }
    void Relayout();
    const zel::content::ThumbItems& galleryItems() const { return m_gallery.items; }

    // ---- Hit tests and selection (points in viewport pixels) ----
    CThumbItem* ItemFromPoint(int contentKind, QPoint point) const;
    CThumbItem* DropTargetFromPoint(int contentKind, QPoint point, bool& atEnd) const;
    void ClickSelect(Qt::KeyboardModifiers modifiers, QPoint point);
    // The item menu (450 to 453) and its command; false when none applies.
    bool ItemContextMenu(CThumbItem* item, QPoint globalPos);
    // The tooltip at a point: the file name over a picture, or over a
    // caption cut short; empty elsewhere.
    QString toolTipText(QPoint point) const;

    // ---- Rename (MainFormRename.cpp) ----
    // Checks and renames an item's file, row and thumbnail; the name may come
    // without extension. True when the file was renamed.
    bool RenameImage(CThumbItem* item, const QString& newName);
    void RenameSelected() override;
    // The name box over the item, then RenameImage.
    void RenameInPlace(CThumbItem* item);
    void RenameKey() override;
    void BatchRename(bool anySelected) override;
    bool ApplyRenames(std::vector<zel::content::RenameRecord>& records);
    // The details grid's in-place edit of its one selected row's name (which
    // ends in RenameImage); tests put their own in its place.
    void setDetailsRename(std::function<void()> edit) { m_detailsRename = std::move(edit); }
    // Opens the grid's own editor over the name cell of a data row.
    void EditDetailsName(int row);
    // The properties sheet of an item (folders and galleries only).
    void ShowProperties(CThumbItem* item);

    // ---- Drag and drop (MainFormDragDrop.cpp) ----
    // Reorders the gallery: the selected images go to the drop place at the
    // point. False without a place.
    bool DropFiles(const QStringList& files, QPoint point);
    // Opens an image: the external viewer when one is set, else the desktop.
    void OpenImageFile(const QString& path);
    int timer1Id() const { return m_timer1.timerId(); }
    QPoint mouseDownPoint() const { return m_mouseDown; }
    const zel::content::AutoScroll& autoScroll() const { return m_autoScroll; }

    void Stop_TN_Provider();
    void Kill_TN_Provider();
    bool isProviderRunning() const { return m_provider != nullptr; }

    // What is shown.
    int shownKind() const { return m_shownKind; }
    int shownViewType() const { return m_shownViewType; }
    bool shownTile() const { return m_shownTile; }
    QString shownFolder() const { return m_shownFolder; }
    int shownGallery() const { return m_shownGallery; }
    QPoint scrollPosition() const;
    void scrollTo(QPoint position);
    zel::content::CellMetrics metrics() const;
    int timer2Id() const { return m_timer2.timerId(); }
    CZEL_TN_Storage& folderStore() { return m_folder.store; }
    CZEL_TN_Storage& galleryStore() { return m_gallery.store; }

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Runs the drag of the selected images (tests answer it).
    virtual Qt::DropAction execDrag(std::unique_ptr<QMimeData> data);

private:
    // One list with its placement and its store.
    struct Block
    {
        explicit Block(int storeUserId) : store(storeUserId) {}
        zel::content::ThumbItems items;
        zel::content::ThumbLayout layout;
        CZEL_TN_Storage store;
        bool hidden = true; // the paint reads it
        // Counts the removals from the list: an item taken before a step
        // that pumps events is found again by its key once this moved.
        std::uint64_t generation = 0;
        // Case twins of a gallery folder that the gallery leaves out.
        QStringList leftOut;
        // A provider's batch over this list ran to its end: shown again, the
        // list needs no thumbnail work. Clear for a list only listed in the
        // details, or whose batch was ended early.
        bool thumbnailsDone = false;
    };

    Block* shownBlock();
    const Block* shownBlock() const;
    const Block* blockOfKind(int kind) const;
    Block& blockFor(const CThumbItem* item);
    QPoint toDocument(QPoint viewportPoint) const;

    void updateContent(bool force);
    void ShowGalleriesList();
    void LeaveGalleriesList();
    void ShowDetails();
    void ShowDrawnView();
    void RefreshDetails(bool force);
    void RefreshDrawn(bool force);

    void showFolder(bool folderChanged, bool force);
    void showGallery(bool force);
    void FocusImage();

    void hideItems(Block& block, bool clearPreview);
    void showItems(Block& block);
    void clearItems(Block& block);
    void layoutBlock(Block& block);
    void SetScrollState(const Block& block);
    void ResetScrollSizes(QSize extent);
    void updateScrollBars(QSize extent);
    void FillThumbnails(Block& block, const QString& folder, const zel::content::HeaderList& headers, bool gallery);
    void startProvider(Block& block, const QString& folder, const zel::content::HeaderList& headers, bool gallery);
    void RefreshThumbnails(Block& block, const QString& folder);
    // A hidden list shown again in a drawn view, with the thumbnail work it
    // still lacks.
    void showAgain(Block& block);
    void RemakeDamagedThumbnails();
    void postRemake();
    QString folderOf(const Block& block) const;
    std::vector<std::uint32_t> visibleIds(const Block& block, bool withoutThumbnailOnly) const;
    void OnTNProviderNotify(TNResult& result);
    void UpdateSizeSummary();
    void redrawItem(const CThumbItem* item);
    void redrawIndexes(const Block& block, const std::vector<int>& indexes);
    void scrollIntoView(const CThumbItem& item);
    void showPreviewOf(const CThumbItem& item);
    // Every picture the preview is given goes through here, so that it is
    // known which list, folder or gallery it belongs to.
    void showPreview(const Block& block, const QString& path, int proofKind);
    // After the view changed what it shows: a preview of anything else (the
    // last gallery's photo over a folder) is forgotten.
    void followShownContent();
    int proofOfShownGallery() const;
    int previewIndex(const Block& block) const;
    void setAllSelected(Block& block, bool selected);
    // Image operations' parts.
    void refuseUnknownFolder(ZELTrace& trace, int galleryId);
    bool refuseLockedGalleries(const std::vector<CThumbItem*>& items);
    bool rotateItem(CThumbItem& item, bool clockwise, int kind);
    // The thumbnail, details row and catalogue row of a turned file; `item`
    // null when it went from the list meanwhile.
    bool followRotation(CThumbItem* item, const zel::content::ItemKey& key, int kind);
    void removeItem(Block& block, CThumbItem* item);
    void showAgainAfterDelete(int kind);
    void selectOne(CThumbItem& item, bool selected);

    CZELApp& m_app;
    IMainViewHost* m_host;

    int m_shownKind = 1;
    int m_shownViewType = 1;
    bool m_shownTile = false;
    QString m_shownFolder = QStringLiteral(".");
    int m_shownGallery = -1;
    int m_focusedImage = -1;
    int m_prevShownKind = 1;
    int m_keyRangeAnchor = -1;

    Block m_folder{1};
    Block m_gallery{2};

    // What the preview's picture was chosen from: the list, and its folder
    // or gallery at that moment.
    struct PreviewOwner
    {
        const Block* block = nullptr;
        QString folder;
        int gallery = -1;
        bool operator==(const PreviewOwner&) const = default;
    };
    PreviewOwner ownerOfShown(const Block& block) const;
    PreviewOwner m_previewOwner;

    std::unique_ptr<CTNProvider> m_provider;
    Block* m_providerBlock = nullptr; // the list the running provider fills
    bool m_remakePosted = false;
    std::uint64_t m_batch = 0; // of the running provider; 0 none
    int m_batchSize = 0;

    // Rename: the shown gallery is being uploaded (told to the user).
    bool refusedForTransfer();
    zel::content::ThumbItems* currentList();
    QString currentFolder() const;

    zel::content::TransferList m_inTransfer;
    // Set by Stop and by a progress window's Cancel; an operation's loop
    // stops on it.
    bool m_cancel = false;
    QBasicTimer m_timer2;

    // Children of the viewport, owned by Qt.
    CReportGrid* m_details = nullptr;
    CGalleriesGrid* m_galleriesGrid = nullptr;
    ItemOperations m_itemOps;
    void ShowGrid(CTableCtrl* grid, bool show);
    void ClearDetailsRows();
    void SelectAllDetailsRows(bool select);
    void OnDetailsClick(int row, int col);
    void OnDetailsDblClick(int row, int col);
    void OnDetailsRClick(int row, int col);
    LRESULT OnDetailsEndEdit(int row, int col);
    void OnGalleriesRClick(int row, int col);
    std::function<void()> m_detailsRename;

    // Drag and drop: the held left button (timer 1, the automatic scroll).
    void beginButtonHold(QPoint point);
    void endButtonHold();
    void OnTimer1();
    std::unique_ptr<CMainFormDropTarget> m_dropTarget;
    QBasicTimer m_timer1;
    QPoint m_mouseDown{-100, -100};
    QPoint m_lastMouse;
    zel::content::AutoScroll m_autoScroll;

    // What the transfer dialogs ask of the view.
    class UploadOwner : public zel::transfer::ITransferOwner
    {
    public:
        explicit UploadOwner(CMainForm& view) : m_view(view) {}
        void AddFileInTransfer(const QString& path) override { m_view.AddFileInTransfer(path); }
        void RemoveFileInTransfer(const QString& path) override { m_view.RemoveFileInTransfer(path); }
        void ClearFilesInTransfer() override { m_view.m_inTransfer = {}; }
        void RedrawOrderImage(const ImageStatusRecord& record) override;
        bool DeleteLocalGallery(int galleryId, bool purge) override;

    private:
        CMainForm& m_view;
    };
    // The catalogue the dialogs work on; null, logged, without one or
    // without the service client.
    CZELDB* launchCatalogue(ZELTrace& trace) const;
    bool ensureHttpDialog();
    void showHttpDialogRestored(bool created);
    // A refused command: the dialog in the way comes to the front, then the
    // plan's message is shown.
    void refuse(const zel::content::LaunchPlan& plan);
    // Stops what the dialogs run and deletes them (HTTP, FTP, then
    // synchronisation); the view's destructor calls it once the provider
    // has ended.
    void DestroyUploadDialogs();
    // Declared before the dialogs, which call it until they go.
    UploadOwner m_uploadOwner{*this};
    std::unique_ptr<CSyncExDlg> m_pSyncDlg;
    std::unique_ptr<CFullUploadExDlg> m_pFullUploadDlg;
    std::unique_ptr<CFTPUploadDlg> m_pFTPDlg;
};
