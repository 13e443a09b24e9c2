#pragma once

// Local
#include "store/db/CZELDB.h"
#include "store/db/OrderItem.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/ZELDoc.h"
#include "core/settings/Settings.h"
#include "app/PrintSettings.h"
#include "service/autofulfil/OrderCheck.h"

// Qt
#include <QObject>
#include <QString>
#include <QStringList>

// System
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CSkinDlg;
class CVelmoraServer;
class ZELTrace;
class ILeftPanel;
class IMainView;
class QWidget;

// The application object of zunt: owns the settings, the database object,
// the service object and the state the windows share; `InitInstance` is the
// whole start-up and `ExitInstance` the shutdown. One exists per process,
// created by main after the QApplication (`theApp()`).
class CZELApp
{
public:
    CZELApp();
    ~CZELApp();
    CZELApp(const CZELApp&) = delete;
    CZELApp& operator=(const CZELApp&) = delete;

    // Start-up with the program's arguments (the first is the program).
    // False: end at once (second instance, registration switch).
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    // The registration switches "RegServer" / "UnregServer" after '-' or '/'
    // write or remove the application id keys; false ends start-up.
    bool InitComServer(const QStringList& arguments);
    // Background and text colour of the dialogs (0x00BBGGRR).
    void SetDialogBkColor(std::uint32_t background, std::uint32_t text);
    // Sets the dialog colours again whenever the desktop replaces the
    // application's palette (a platform theme reading its colour scheme
    // after start-up, a scheme changed while running), which drops them,
    // and makes them each dialog's own when it is first shown, so that its
    // labels and boxes take them over palettes the desktop gives their class.
    void FollowDesktopPalette();
    // The registration switch on a command line: the rest of the line after
    // a '-' or '/' is exactly "RegServer" or "UnregServer", in any case.
    enum class Switch { None, RegServer, UnregServer };
    static Switch RegistrationSwitch(const QStringList& arguments);

    // The database chain, step by step.
    bool OpenDatabase();
    bool CheckDatabaseVersion(int& version);
    bool LoadRoots(const QString& galleriesFolder);
    bool LoadGalleries();
    bool LoadDatabaseExtras();
    bool LoadGalleryDefaults();

    static void SetCentralTNFolder(const QString& folder);
    static QString GetCentralTNFolder();

    // Settings (see core/settings): these keep the application's names and
    // work on `m_Settings`.
    void LoadDatabasePaths();
    void LoadSettings();
    void LoadInetSettings();
    void LoadAFSettings();
    void SaveSettings();
    void SaveInetSettings();
    void SaveAFSettings();
    void LoadServiceAccount(bool force);
    void SaveGalleriesFolder();
    QString GetShopperID() const;
    void SetShopperID(const QString& id);
    QString GetHttpBoundary() const;
    QString GetSourceName() const;
    // The index sheets' settings (`m_PrintSettings`), section "PrintSettings".
    void LoadPrintSettings();
    void SavePrintSettings();
    void GetLargeTNSize(int& cx, int& cy) const;
    QString GetAccountUser() const { return m_Settings.VelmoraUSER; }
    QString GetAccountPassword() const { return m_Settings.VelmoraPassword; }

    // The dialog lock (core/lock) and the pending auto-fulfilment mark.
    void UnlockAF();
    int OpenDialogCount() const;
    bool AFPending() const;
    void SetAFPending(bool pending);
    // One auto-fulfilment run: the service's order list merged into the
    // catalogue and, unless only orders are checked, its images uploaded.
    void PerformAF();
    // The order check started by hand (the left panel's Check Order, and
    // again after the order's images went to the upload dialog): shows the
    // order list (kind 3) when the service has orders.
    void CheckOrder_State(bool refresh);

    void StartLogViewer();
    // The log writer takes the Logging setting. Turned on from off, the day's
    // file beside the catalogue opens at once: a "start log" record sent
    // while logging was off (as at a start with Logging 0) was dropped.
    void ApplyLoggingMode();
    // Sets up the skin host and loads "zel2.skn" from the program's folder
    // when it is there; true when a skin is in force.
    bool InitSkin();
    void SetContentKind(int kind);
    void SetCurrentGallery(int galleryId, int imageId);
    // Leaves the galleries list for the kind shown before it and shows the
    // folder.
    void SetCurrentFolder(const QString& path);
    // Asks the main view to keep its scroll position; true without a view.
    bool SaveViewScrollPosition();
    // The main view registers itself for its lifetime.
    void SetMainForm(IMainView* view) { m_mainView = view; }
    // The folder-monitoring suspension lives in core/util (process-wide and
    // counted); these delegate to it.
    void SuspendFolderMonitoring();
    std::uint32_t ResumeFolderMonitoring();
    bool IsMonitoringActive() const;
    std::uint32_t MonitoringResumedAt() const;

    // "HALDORIN - <current gallery>", or "HALDORIN" without a database.
    QString MainTitle() const;
    QString BuildText() const { return m_buildText; }

    IMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // Takes the main window (start-up makes it through the factory) and
    // has the dialog lock schedule its delayed runs.
    void SetMainFrame(std::unique_ptr<IMainFrame> frame);
    // The main view (the registered one, else the frame's) and the frame's
    // left panel; null when there is none.
    IMainView* GetMainForm() const;
    ILeftPanel* GetLeftPanel() const;

    // Deletes the gallery from the catalogue and, when its folder is safe to
    // name (a loaded, non-empty root; a name that is not "", "." or ".." and
    // holds no '/'), the folder with everything in it; otherwise the folder
    // stays and an error line names it. Then the panel and the view drop it
    // and the next gallery becomes current. False when the catalogue refused.
    bool DeleteLocalGallery(int galleryId, bool purge);
    // The gallery shown after deleting `galleryId`: the one after it in the
    // loaded list, the one before it when it is the last, -1 when it is the
    // only one (or not loaded).
    static int NextGalleryAfterDelete(const std::vector<GalleryRecord>& galleries, int galleryId);

    // The idle rule, called with the count of idle calls since the last
    // input or posted event: true while more idle time is wanted. At 10 and
    // 11 the main view saves at most one dirty thumbnail store.
    bool OnIdle(int count);
    QWidget* GetMainWnd() const;
    CZELDoc* GetDocument() const { return m_document.get(); }

    // The service client's copy of the settings it works with, and handing
    // it a fresh one after the account or the Inet block changed (the
    // savers below do it themselves).
    void UpdateServerSettings();

    // The desktop's main frame, installed by zunt's main (the layer above
    // the application object); without it start-up shows a stand-in.
    static void setMainFrameFactory(MainFrameFactory factory);

    // Asks for the galleries folder and the database file, given filled in
    // with the current values; false when the user cancelled. Start-up asks
    // when either setting is missing.
    using SetupDialog = std::function<bool(QString& galleriesFolder, QString& databaseFile)>;
    // The set-up dialog, installed by zunt's main like the frame factory;
    // without one the paths stay missing, as after a cancelled dialog.
    static void setSetupDialog(SetupDialog dialog);

    // ---- members, in the application's order ----
    AppSettings& m_Settings; // the process-wide record (zel::appSettings())
    PrintSettings m_PrintSettings;
    std::unique_ptr<CZELDB> m_pDB;
    int m_ContentKind = 1;
    int m_PrevContentKind = 1;
    int m_ViewMode = 1;
    bool m_bTileView = false;
    bool m_bHotSelect = false;
    bool m_bPreviewWithProof = false;
    QString m_CurrentFolder = QStringLiteral(".");
    int m_CurrentGalleryID = -1;
    int m_FocusImageID = -1;
    int m_ViewValue = 1; // the main view's own
    int m_SortCommand = -1;
    bool m_bDescending = false;
    // The service's open orders, sorted by gallery id and file name; the
    // order check (content kind 3) shows them.
    std::vector<OrderItem> m_OrderList;
    bool m_bSkinAvailable = false;
    std::unique_ptr<CVelmoraServer> m_pServer;
    bool m_bComStep = false;
    bool m_bViewerRunning = false; // a viewer answered at start-up
    bool m_bViewerStarted = false; // this run started it
    std::uint32_t m_DialogBkColor = 0;
    std::uint32_t m_DialogTextColor = 0;
    std::unique_ptr<QObject> m_paletteWatch;

private:
    // The order check's steps shared by the run and the Check Order button.
    zel::af::OrderFetch FetchOrders(const zel::af::OrderCheckTexts& texts, ZELTrace& trace);
    void applyImageSettings();
    bool runDatabaseChain();
    void logStartLines(const QString& logFolder);
    void tellSettingsReset();
    // Tells once of settings left out of a damaged settings file.
    void tellSettingsDamage();
    // A settings folder that can't be written (a read-only mount): nothing
    // this run changes is kept, and the user hears it once at start-up.
    void tellSettingsUnwritable();
    void logRegistryNotices(const QString& logFolder);
    void createCentralTNFolder();

    std::unique_ptr<CZELDoc> m_document;
    std::unique_ptr<IMainFrame> m_mainFrame;
    IMainView* m_mainView = nullptr;
    std::unique_ptr<CSkinDlg> m_pSkinDlg; // hosts the skin engine for the whole run
    QString m_buildText;
    bool m_logOpened = false;     // start-up has opened the day's log
    bool m_settingsReset = false; // settings were lost in this run (a file unreadable, lines left out)
};

// The one application object, or null outside zunt.
CZELApp* theApp();

// The application id keys of the registration switches.
namespace zel::app {
inline const QString kAppIdKey = QStringLiteral("AppID\\{B9F9F5F0-A32E-43d8-83AB-0A25CC24989E}");
inline const QString kAppIdExeKey = QStringLiteral("AppID\\ZEL.EXE");
inline const QString kAppIdValue = QStringLiteral("{B9F9F5F0-A32E-43d8-83AB-0A25CC24989E}");

// The build text of a "FileVersion" text: blanks removed, ',' as '.', and
// the build date ("2, 3, 0, 0" gives "2.3.0.0. March 19,2004").
QString buildTextFromVersion(const QString& versionText);
} // namespace zel::app
