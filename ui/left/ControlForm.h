#pragma once

#include "app/MainView.h"
#include "controls/layout/FlexDialog.h"
#include "ui/left/PanelLogic.h"
#include "ui/left/ZELFolderTreeCtrl.h"

// Qt
#include <QFont>
#include <QPixmap>
#include <QTimer>

// System
#include <functional>

class CFlatTipButton;
class CGalleryListCtrl;
class CPanelTabCtrl;
class CZELApp;
class IMainViewHost;
struct GalleryRecord;

// The left panel: a "FOLDERS" tab with the folder tree and a "GALLERIES"
// tab with the galleries list and the buttons Create New Gallery, Gallery
// Profile and Check Order. Tab switches and selections change the
// application's content (folder, gallery, order list) and are refused
// while the main view may not change (thumbnails being made) or, for the
// tabs, without a catalogue. Blinks Check Order while ordered images wait.
//
// Keys reach the main window's shortcuts first (the frame gives its actions
// to the bar, floating too); the rest go to the focused control, without
// the dialog's focus navigation.
class CControlForm : public CFlexBarDlg, public ILeftPanel, public IFoldersConsumer
{
    Q_OBJECT

public:
    enum : int {
        IDD = 304,
        IDC_CHECK_ORDER = 1189,
        IDC_NEW_GALLERY = 1187,
        IDC_PROFILE = 1024,
        IDC_TAB = 1178,
        IDC_TREE = 1002,
        IDC_LIST = 1101,
        ID_GALLERY_UP = 1181,
        ID_GALLERY_DOWN = 1182,
    };
    static constexpr int kBlinkMs = 1000;
    // The narrowest default width, and how far a long folder name may widen it.
    static constexpr int kNarrowestPanel = 140;
    static constexpr int kWidestTreeHint = 400;

    // `host` shows the status texts (the main frame).
    CControlForm(CZELApp& app, IMainViewHost* host, QWidget* parent = nullptr);
    ~CControlForm() override;

    // ILeftPanel
    int CurrentGallery() const override { return GetSelectedGalleryId(); }
    void RemoveGallery(int galleryId) override { RemoveGalleryRow(galleryId); }
    void RefreshContent() override;

    // IFoldersConsumer
    void OnFolderSelected(const QString& path) override;
    bool CanUseFolder(const QString& path) override;

    QString GetSelectedFolder() const;
    int GetSelectedGalleryId() const;
    // Appends the gallery's row selected and scrolls it into view.
    void AddGalleryRow(const GalleryRecord& gallery);
    // ILeftPanel: a gallery just added to the catalogue.
    void AddGallery(int galleryId) override;
    bool RemoveGalleryRow(int galleryId);
    // In a gallery or the galleries list, selects exactly the current
    // gallery's row.
    void SyncGallerySelection();
    // The tree's and list's colours from the settings.
    void ApplyColours() override;
    void EnsureFolderVisible();
    bool GetTreeMonitoring() const;
    void SetTreeMonitoring(bool on);

    // The panel's commands (1187, 1024, 1189, 1181, 1182) and their rules.
    bool OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    void UpdateControls(QObject* target, bool disableIfNoHandler) override;
    // One tick of the blink timer.
    void OnTimer();
    // Drags the selected gallery's folder.
    void Begin_Drag_Galleries();

    bool OnInitDialog() override;
    bool isInitialised() const { return m_initialised; }

    CPanelTabCtrl* tabs() const { return m_tabs; }
    CZELFolderTreeCtrl* tree() const { return m_tree; }
    CGalleryListCtrl* galleryList() const { return m_list; }
    CFlatTipButton* button(int id) const;
    QTimer& blinkTimer() { return m_timer; }

    // What the buttons reach, installed by the program when it builds its
    // main window (none: nothing happens): gallery creation, the profile
    // dialog (true on OK, the record edited in place) and the order check
    // with its flag (0 run, 1 run again).
    static void setCreateGallery(std::function<void(QWidget* parent)> handler);
    static void setGalleryProfileDialog(std::function<bool(QWidget* parent, GalleryRecord& gallery)> dialog);
    static void setCheckOrderState(std::function<void(int refresh)> handler);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Wide enough for the tab names, the three buttons and the tree's
    // top folders in the fonts in use.
    QSize sizeHint() const override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutControls();
    void chooseStartFolder();
    void showTab(int index);
    void onTabChanged(int index);
    bool mayChangeView() const;
    bool onListChanging();
    void onListCurrentChanged();
    void selectRowQuietly(int galleryId);
    int selectedPosition() const;
    void moveGallery(bool up);
    void onGalleryProfile();
    void onCheckOrder();
    void applySkinLooks();
    int rowWidth(const QString& name) const;
    void fitColumn(int width);

    CZELApp& m_app;
    IMainViewHost* m_host;
    CFlatTipButton* m_checkOrder = nullptr;
    CFlatTipButton* m_newGallery = nullptr;
    CFlatTipButton* m_profile = nullptr;
    CPanelTabCtrl* m_tabs = nullptr;
    CZELFolderTreeCtrl* m_tree = nullptr;
    CGalleryListCtrl* m_list = nullptr;
    QFont m_tabFont;
    QFont m_nameFont;
    bool m_initialised = false;
    bool m_ready = false; // set up: the first size chooses the start folder
    bool m_sized = false;
    int m_widestName = 0;
    bool m_listClickPending = false;
    bool m_syncing = false;
    zel::left::CheckOrderBlink m_blink;
    QString m_blinkStatus; // the text the blink last wrote
    QTimer m_timer;
};
