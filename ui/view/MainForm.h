#pragma once

// Local
#include "app/MainView.h"
#include "store/thumbs/TNStorage.h"
#include "ui/content/ThumbLists.h"
#include "ui/content/TNProvider.h"

// Qt
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>

// System
#include <memory>

class CZELApp;
class IMainViewHost;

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
class CMainForm : public QAbstractScrollArea, public IMainView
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
    void StopProcessing() override { Kill_TN_Provider(); }
    void SaveDirtyStore() override;
    bool SaveScrollPosition() override;
    void AddFileInTransfer(const QString& path) override { m_inTransfer.add(path); }
    void RemoveFileInTransfer(const QString& path) override { m_inTransfer.remove(path); }
    bool IsFileInTransfer(const QString& path) const override { return m_inTransfer.contains(path); }
    QStringList PrintFiles(int listKind) const override;
    bool PrintThumbnail(int listKind, const QString& path, QSize atLeast, QImage& image) const override;
    void RedrawOrderImage(int galleryId, int imageId) override;

    // The upload dialogs are not part of this view yet.
    bool IsTransferActive() const { return false; }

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

private:
    // One list with its placement and its store.
    struct Block
    {
        explicit Block(int storeUserId) : store(storeUserId) {}
        zel::content::ThumbItems items;
        zel::content::ThumbLayout layout;
        CZEL_TN_Storage store;
        bool hidden = true; // the paint reads it
    };

    Block* shownBlock();
    const Block* shownBlock() const;
    const Block* blockOfKind(int kind) const;
    Block& blockFor(const CThumbItem* item);
    QPoint toDocument(QPoint viewportPoint) const;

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
    void RefreshThumbnails(Block& block, const QString& folder);
    std::vector<std::uint32_t> visibleIds(const Block& block, bool withoutThumbnailOnly) const;
    void OnTNProviderNotify(TNResult& result);
    void UpdateSizeSummary();
    void redrawItem(const CThumbItem* item);
    void redrawIndexes(const Block& block, const std::vector<int>& indexes);
    void scrollIntoView(const CThumbItem& item);
    void showPreviewOf(const CThumbItem& item);
    int proofOfShownGallery() const;
    int previewIndex(const Block& block) const;
    void setAllSelected(Block& block, bool selected);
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

    std::unique_ptr<CTNProvider> m_provider;
    std::uint64_t m_batch = 0; // of the running provider; 0 none
    int m_batchSize = 0;

    zel::content::TransferList m_inTransfer;
    QBasicTimer m_timer2;
};
