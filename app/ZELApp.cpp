#include "app/ZELApp.h"
#include "store/db/DatabaseChain.h"
#include "store/db/FolderOverlap.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/ProofPictures.h"
#include "store/thumbs/Thumbnails.h"

// Local
#include "app/MainFrameStandIn.h"
#include "app/MainView.h"
#include "app/ProgramFolder.h"
#include "controls/draw/Colors.h"
#include "core/instance/InstanceGate.h"
#include "core/lock/LockAF.h"
#include "core/thread/Thread.h"
#include "core/trace/LiveHold.h"
#include "core/trace/Trace.h"
#include "core/ui/Contrast.h"
#include "core/ui/SkinHost.h"
#include "core/ui/Splash.h"
#include "core/ui/TitleFit.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/ipc/ViewerStart.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/sys/SystemInfo.h"
#include "platform/sys/Version.h"
#include "platform/ui/MessageBox.h"
#include "service/account/VelmoraAttrDlg.h"
#include "service/client/VelmoraServer.h"

// Qt
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

// System
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace {

const QString kApplicationName = QStringLiteral("ZEL 2.3");
const QString kRegistryKey = QStringLiteral("VelmoraNet");

CZELApp* g_theApp = nullptr;
MainFrameFactory g_frameFactory;

// Function-local, so a program may install its dialog before main runs.
CZELApp::SetupDialog& setupDialog()
{
    static CZELApp::SetupDialog dialog;
    return dialog;
}

QString g_programFolder; // empty: the program's own
int g_viewerWaitMs = zel::app::kViewerWaitMs;
// Looks for a quillet being started every 100 ms until it listens or the
// wait is over; one application object runs at a time.
std::unique_ptr<QTimer> g_viewerWait;

void endViewerWait()
{
    if (!g_viewerWait || !g_viewerWait->isActive())
        return;
    g_viewerWait->stop();
    zel::trace::releaseLiveRecords();
}

using zel::app::programFolder;

} // namespace

void zel::app::setProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

QString zel::app::programFolder()
{
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

void zel::app::setViewerWait(int ms)
{
    g_viewerWaitMs = ms;
}

CZELApp* theApp()
{
    return g_theApp;
}

CZELApp::CZELApp() : m_Settings(zel::appSettings())
{
    m_Settings = AppSettings();
    zel::lock::SetAFPending(false);
    g_theApp = this;
}

CZELApp::~CZELApp()
{
    endViewerWait();
    g_viewerWait.reset();
    zel::lock::setScheduleDelayedAF({});
    m_mainFrame.reset();
    if (g_theApp == this)
        g_theApp = nullptr;
}

void CZELApp::setMainFrameFactory(MainFrameFactory factory)
{
    g_frameFactory = std::move(factory);
}

void CZELApp::setSetupDialog(SetupDialog dialog)
{
    setupDialog() = std::move(dialog);
}

void CZELApp::UpdateServerSettings()
{
    if (m_pServer)
        m_pServer->LoadSettings();
}

void CZELApp::SetMainFrame(std::unique_ptr<IMainFrame> frame)
{
    m_mainFrame = std::move(frame);
    zel::lock::setScheduleDelayedAF([this] {
        if (m_mainFrame)
            m_mainFrame->ScheduleDelayedAF();
    });
}

IMainView* CZELApp::GetMainForm() const
{
    if (m_mainView)
        return m_mainView;
    return m_mainFrame ? m_mainFrame->MainView() : nullptr;
}

ILeftPanel* CZELApp::GetLeftPanel() const
{
    return m_mainFrame ? m_mainFrame->LeftPanel() : nullptr;
}

int CZELApp::NextGalleryAfterDelete(const std::vector<GalleryRecord>& galleries, int galleryId)
{
    const auto it = std::find_if(galleries.begin(), galleries.end(),
                                 [&](const GalleryRecord& g) { return g.GalleryID == galleryId; });
    if (it == galleries.end() || galleries.size() < 2)
        return -1;
    return std::next(it) != galleries.end() ? std::next(it)->GalleryID : std::prev(it)->GalleryID;
}

bool CZELApp::DeleteLocalGallery(int galleryId, bool purge)
{
    if (!m_pDB)
        return false;
    // The catalogue joins root and name: an empty or dotted name, a name
    // with a separator or a root that is not loaded would name the root, its
    // parent, another folder or a path relative to wherever zunt was started.
    QString folder;
    if (const GalleryRecord* gallery = m_pDB->GetGallery(galleryId)) {
        const QString root = m_pDB->GetGalleryRootPath(*gallery);
        const QString& name = gallery->Name;
        const bool safe = !root.isEmpty() && !name.isEmpty() && name != QLatin1String(".") &&
                          name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
        // Nor is a folder that is, or holds, another root's or gallery's.
        const auto clash = safe ? zel::store::findFolderClash(*m_pDB, root + QLatin1Char('/') + name,
                                                              gallery->RootID, false, galleryId)
                                : zel::store::FolderClash{};
        const bool shared = clash.overlap == zel::store::FolderOverlap::Same ||
                            clash.overlap == zel::store::FolderOverlap::Contains;
        if (safe && !shared)
            folder = m_pDB->GetGalleryPath(galleryId);
        else if (shared)
            WriteTraceText('E', 0, "Gallery",
                           zel::store::folderClashText(root + QLatin1Char('/') + name, clash) +
                               QStringLiteral(" It is not deleted."));
        else
            WriteTraceText('E', 0, "Gallery",
                           QStringLiteral("The folder of gallery \"%1\" (root \"%2\") is not a safe path and is "
                                          "not deleted")
                               .arg(name, root));
    }
    const int next = NextGalleryAfterDelete(m_pDB->Galleries(), galleryId);
    if (!m_pDB->DeleteGallery(galleryId, purge))
        return false;
    // The view ends the thumbnail provider and closes the store first: the
    // provider must not write into the folder while it is deleted.
    if (IMainView* view = GetMainForm())
        view->ForgetGallery(galleryId);
    if (!folder.isEmpty())
        Delete_Directory(folder);
    if (ILeftPanel* panel = GetLeftPanel())
        panel->RemoveGallery(galleryId);
    SetCurrentGallery(next, -1);
    return true;
}

bool CZELApp::OnIdle(int count)
{
    // The framework's own idle work wants more time only on the first call.
    const bool frameworkMore = count < 1;
    if (count < 10)
        return true;
    if (count <= 11) {
        if (IMainView* view = GetMainForm())
            view->SaveDirtyStore();
        return count == 10 ? true : frameworkMore;
    }
    return frameworkMore;
}

QWidget* CZELApp::GetMainWnd() const
{
    return m_mainFrame ? m_mainFrame->window() : nullptr;
}

bool CZELApp::InitInstance(const QStringList& arguments)
{
    // 1. A second start brings the first one's window to the front and ends.
    // The gate guards the settings folder too: the settings name the
    // catalogue, and a start from a shell without the desktop's runtime
    // folder must not open it beside the running one.
    CInstanceGate gate(kApplicationName, zel::reg::Registry::folder());
    const auto turnAway = [&gate] {
        // The running instance is the other one: a start while this message
        // is open must not find the gate held by this one.
        gate.Release();
        zel::ui::messageBox(QStringLiteral("One instance of Haldorin is already running."), QString(), zel::ui::MB_OK);
        gate.BringRunningInstanceToFront();
        return false;
    };
    if (gate.FindRunningInstance())
        return turnAway();
    // 2. Registration switches.
    if (!InitComServer(arguments))
        return false;
    // The gate is taken before the first dialog, so a start while this one's
    // set-up or account dialog is open is turned away (and brings that dialog
    // to the front) instead of opening the same catalogue a second time.
    if (!gate.RegisterThisInstance(nullptr) && gate.FindRunningInstance())
        return turnAway();
    // 3-5. No OLE, control container or keyboard cues to set up here.
    m_bSkinAvailable = InitSkin();
    // Every dialog from here on is wide enough for its title.
    zel::ui::installTitleFit();

    // The folder scan reads image facts through the imaging layer.
    zel::thumbs::installImageInfoReader();

    // 6. The profile: HKEY_CURRENT_USER\Software\VelmoraNet\ZEL 2.3.
    zel::profile::setApplication(kRegistryKey, kApplicationName);
    zel::settings::describeSettingsKeys();

    // 7-8. Paths and settings.
    tellSettingsUnwritable();
    LoadDatabasePaths();
    LoadSettings();

    // 9-16. The log: its folder is the database file's.
    const QString logFolder = ExtractFolder(m_Settings.DB);
    DeleteOldLogs(logFolder, m_Settings.OldestLog);
    StartLogViewer();
    logStartLines(logFolder);
    logRegistryNotices(logFolder);
    m_logOpened = true;

    // 17. The central thumbnail store folder beside the database.
    createCentralTNFolder();

    // 18-21. Account, print settings, the Inet block again (now with the
    // account's fallbacks) and the dialog colours.
    LoadServiceAccount(false);
    LoadPrintSettings();
    LoadInetSettings();
    SetDialogBkColor(m_Settings.ClrBkGround, m_Settings.ClrSelTabText);
    FollowDesktopPalette();

    // 24. The database chain; each failure has shown its message.
    runDatabaseChain();

    // 25. The service object and the first gallery.
    m_pServer = std::make_unique<CVelmoraServer>();
    UpdateServerSettings();
    m_ContentKind = 1;
    if (m_pDB && !m_pDB->Galleries().empty())
        m_CurrentGalleryID = m_pDB->Galleries().front().GalleryID;

    // 22, 26. The document and the main window.
    m_document = std::make_unique<CZELDoc>();
    m_document->OnNewDocument();
    SetMainFrame(g_frameFactory ? g_frameFactory() : std::make_unique<MainFrameStandIn>());

    // 27. The splash over the main window; start-up does not wait for it.
    if (m_Settings.Splash) {
        QWidget* frame = m_mainFrame->window();
        auto* splash = new CStartupSplash(frame); // owned by the frame, deletes itself when hidden
        splash->CreateSplash(frame, QString(), 2000,
                             CStartupSplash::FadeIn | CStartupSplash::Shadow | CStartupSplash::CenterOwner |
                                 CStartupSplash::HideOnClick);
        if (splash->LoadSplashBitmap(IDB_SPLASH, 65535, 65535, 65535))
            splash->ShowSplash();
        else
            splash->deleteLater();
    }

    // 28-29.
    if (m_pDB && !m_pDB->Galleries().empty()) {
        SetCurrentGallery(m_pDB->Galleries().front().GalleryID, -1);
        m_mainFrame->UpdateTitle();
    }
    SetContentKind(1);
    m_mainFrame->window()->show();

    // 30. A later start brings this main window to the front.
    gate.RegisterThisInstance(m_mainFrame->window());
    return true;
}

int CZELApp::ExitInstance()
{
    if (m_mainFrame)
        m_mainFrame->SaveWindowState();
    // An end by a signal leaves the main window open: its transfer dialogs
    // are closed here, while the service client their workers use still
    // exists.
    if (IMainView* view = GetMainForm())
        view->CloseTransferDialogs();
    // A worker given up at exit may still be inside a request of the service
    // client: the client then stays for the few moments the process has left.
    if (CThread::AbandonedThreadsRunning())
        (void)m_pServer.release();
    m_pServer.reset();
    m_pSkinDlg.reset();
    m_bComStep = false;
    m_pDB.reset();
    WriteTraceText('I', 0, "StartStop", QStringLiteral("IEF404I ZEL ENDED. build: ") + m_buildText);
    WriteTraceText('0', 0, "stop log", QString());
    if (m_bViewerStarted)
        WriteTraceText('0', 0, "exit log", QString());
    zel::trace::flushLiveRecords(200);
    return 0;
}

namespace {
// The dialog colours as a dialog's own: a desktop theme may give labels,
// boxes and groups palettes of their own class, which a child takes over
// its dialog's unless the dialog's colours are its own. Only the window
// roles are set; fields and buttons keep the desktop's.
// The edge of a box or a list, and a box's mark, in a colour that shows on
// the dialog colours.
QString dialogEdgeSheet(QWidget& w, const QPalette& dialogs)
{
    const QString edge =
        zel::ui::visibleMarkColour(dialogs.color(QPalette::Window), dialogs.color(QPalette::WindowText)).name();
    if (qobject_cast<QAbstractItemView*>(&w))
        return QStringLiteral("QAbstractItemView { border: 1px solid %1; }").arg(edge);
    const QString kind = QLatin1String(qobject_cast<QRadioButton*>(&w) ? "QRadioButton" : "QCheckBox");
    return QStringLiteral("%1::indicator { border-color: %2; } %1::indicator:checked { background-color: %2; }")
        .arg(kind, edge);
}

// The skin edges boxes and lists in the colour its sheet names, which it
// takes from the desktop rather than from a dialog's own colours: on them
// each box and list of the dialog is edged in the dialog's text colour.
void edgeControls(QDialog& dialog, const QPalette& colours)
{
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QAbstractItemView*>(w))
            w->setStyleSheet(dialogEdgeSheet(*w, colours));
}

void ownDialogColours(QDialog& dialog)
{
    const QPalette dialogs = QApplication::palette("QDialog");
    QPalette own;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
            own.setColor(group, role, dialogs.color(group, role));
    dialog.setPalette(own);
    dialog.setProperty("zelDialogColours", true);
    // A field stands on its own colour, not the dialog's: it keeps the
    // desktop's field colour and a text colour that reads there, over
    // what the dialog's colours would pass down to it.
    const QPalette desktop = QApplication::palette();
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QComboBox*>(w) &&
            !qobject_cast<QTextEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w)) {
            continue;
        }
        QPalette field = w->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor base = desktop.color(group, QPalette::Base);
            field.setColor(group, QPalette::Base, base);
            field.setColor(group, QPalette::Text,
                           group == QPalette::Disabled ? desktop.color(group, QPalette::Text)
                                                       : zel::ui::readableTextColour(base, desktop.color(group, QPalette::Text)));
        }
        w->setPalette(field);
        // The sheet's field colours are read from the field's palette when
        // it is polished: again, now that it holds its own.
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    edgeControls(dialog, dialogs);
}

// Calls `apply` when the application's palette changed and the dialogs' no
// longer is the one last set (setting it sends the same event), and gives
// each dialog the dialog colours as its own when it is first shown (a
// dialog that set a palette itself keeps it).
class DialogPaletteWatch : public QObject
{
public:
    explicit DialogPaletteWatch(std::function<void()> apply) : m_apply(std::move(apply)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Polish) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && !dialog->testAttribute(Qt::WA_SetPalette))
                ownDialogColours(*dialog);
            else if (dialog)
                edgeControls(*dialog, dialog->palette());
        }
        if (watched == qApp && e->type() == QEvent::ApplicationPaletteChange && !m_applying &&
            QApplication::palette("QDialog") != m_set) {
            m_applying = true;
            m_apply();
            m_set = QApplication::palette("QDialog");
            m_applying = false;
        }
        return false;
    }

public:
    QPalette m_set;

private:
    std::function<void()> m_apply;
    bool m_applying = false;
};
} // namespace

// Every dialog and message box of the program takes these colours.
void CZELApp::SetDialogBkColor(std::uint32_t background, std::uint32_t text)
{
    m_DialogBkColor = background;
    m_DialogTextColor = text;
    QPalette palette = QApplication::palette();
    // A stored "default" marker keeps the style's own colour.
    if (const QColor c = zel::draw::toQColor(background); c.isValid())
        palette.setColor(QPalette::Window, c);
    if (const QColor c = zel::draw::toQColor(text); c.isValid())
        palette.setColor(QPalette::WindowText, c);
    // The text keeps its colour where it reads on the background and turns
    // black or white where it does not (the light default text on the light
    // default grey).
    palette.setColor(QPalette::Active, QPalette::WindowText,
                     zel::ui::readableTextColour(palette.color(QPalette::Window), palette.color(QPalette::WindowText)));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, palette.color(QPalette::Active, QPalette::WindowText));
    QApplication::setPalette(palette, "QDialog");
    // Dialogs shown before keep no stale colours of their own.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->property("zelDialogColours").toBool())
            ownDialogColours(*dialog);
    // A dialog's labels, boxes and groups stand on the dialog's background,
    // so they take its palette, also under the skin's style sheet, which
    // otherwise leaves each child the desktop's.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
}

void CZELApp::FollowDesktopPalette()
{
    if (m_paletteWatch)
        return;
    auto watch = std::make_unique<DialogPaletteWatch>(
        [this] { SetDialogBkColor(m_DialogBkColor, m_DialogTextColor); });
    watch->m_set = QApplication::palette("QDialog");
    qApp->installEventFilter(watch.get());
    m_paletteWatch = std::move(watch);
}

bool CZELApp::InitSkin()
{
    if (!m_pSkinDlg)
        m_pSkinDlg = std::make_unique<CSkinDlg>();
    return zel::ui::initSkinHost(*m_pSkinDlg, programFolder());
}

CZELApp::Switch CZELApp::RegistrationSwitch(const QStringList& arguments)
{
    // The rest of the line after each '-' or '/' must be exactly the switch.
    const QString line = arguments.mid(1).join(QLatin1Char(' '));
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] != QLatin1Char('-') && line[i] != QLatin1Char('/'))
            continue;
        const QString rest = line.mid(i + 1);
        if (rest.compare(QStringLiteral("UnregServer"), Qt::CaseInsensitive) == 0)
            return Switch::UnregServer;
        if (rest.compare(QStringLiteral("RegServer"), Qt::CaseInsensitive) == 0)
            return Switch::RegServer;
    }
    return Switch::None;
}

bool CZELApp::InitComServer(const QStringList& arguments)
{
    using zel::reg::Registry;
    using zel::reg::Root;
    m_bComStep = true;
    switch (RegistrationSwitch(arguments)) {
    case Switch::None:
        return true;
    case Switch::UnregServer:
        Registry::deleteKey(Root::ClassesRoot, zel::app::kAppIdKey);
        Registry::deleteKey(Root::ClassesRoot, zel::app::kAppIdExeKey);
        break;
    case Switch::RegServer:
        Registry::setString(Root::ClassesRoot, zel::app::kAppIdKey, QString(), QStringLiteral("ZEL"));
        Registry::setString(Root::ClassesRoot, zel::app::kAppIdExeKey, QStringLiteral("AppID"), zel::app::kAppIdValue);
        break;
    }
    m_bComStep = false;
    return false;
}

void CZELApp::logStartLines(const QString& logFolder)
{
    WriteTraceText('0', 0, "start log", logFolder);
    const QString started = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd yyyy (dddd)"));
    WriteTraceText('I', 0, "StartStop", QStringLiteral("IEF403I ZEL STARTED ") + started);

    // The log's build line reads the program's own version block.
    zel::sys::CVersionInfo versionInfo;
    versionInfo.Load(zel::sys::ownProgramPath());
    m_buildText = zel::app::buildTextFromVersion(versionInfo.GetFileVersion());
    WriteTraceText('I', 0, "StartStop", QStringLiteral("ZEL build: ") + m_buildText);

    const QString registryBuild = zel::profile::GetProfileString(zel::settings::kSection, QStringLiteral("ZELbuild"));
    if (!registryBuild.isEmpty())
        WriteTraceText('I', 0, "StartStop", QStringLiteral("ZEL build in registry: ") + registryBuild);
    WriteTraceText('I', 0, "StartStop", QStringLiteral("Source=%1, CID=%2").arg(GetSourceName(), GetShopperID()));
    WriteTraceText('I', 0, "StartStop", zel::sys::osDescription());
    WriteTraceText('I', 0, "StartStop", zel::sys::memoryDescription());
    WriteTraceText('I', 0, "StartStop", QStringLiteral("WinInet: ") + zel::sys::internetLibraryVersion());
}

void CZELApp::createCentralTNFolder()
{
    // Without a database there is no folder to put it beside: creating it in
    // whatever folder the program was started from would litter that folder.
    if (m_Settings.DB.isEmpty()) {
        SetCentralTNFolder(QString());
        return;
    }
    const QString folder = ExtractFolder(m_Settings.DB) + QStringLiteral("$$$_TN_STORAGE_$$$/");
    const QString bare = RemoveTrailingBackslash(folder);
    if (!IsExistingFolder(bare)) {
        if (::mkdir(QFile::encodeName(bare).constData(), 0755) != 0) {
            const QString error = GetErrorText(errno);
            zel::ui::messageBox(error, QString(), zel::ui::MB_ICONINFORMATION);
            WriteTraceText('E', 0, "System", error);
        } else {
            SetHiddenAttribute(bare, true);
        }
    }
    SetCentralTNFolder(folder);
}

void CZELApp::SetCentralTNFolder(const QString& folder)
{
    zel::thumbs::SetCentralTNFolder(folder);
}

QString CZELApp::GetCentralTNFolder()
{
    return zel::thumbs::centralTNFolder();
}

bool CZELApp::runDatabaseChain()
{
    int version = 0;
    if (!OpenDatabase() || !CheckDatabaseVersion(version))
        return false;
    if (LoadRoots(m_Settings.GALLERIES) && LoadGalleries() && LoadDatabaseExtras() && LoadGalleryDefaults())
        return true;
    zel::ui::messageBox(zel::store::DatabaseLoadText());
    return false;
}

// The open and the version check show their own messages.
bool CZELApp::OpenDatabase()
{
    m_pDB = zel::store::OpenDatabase(m_Settings.DB);
    // The proof watermarks are looked for beside the catalogue.
    if (m_pDB)
        zel::thumbs::installProofPicturesFor(m_Settings.DB);
    return m_pDB != nullptr;
}

bool CZELApp::CheckDatabaseVersion(int& version)
{
    if (m_pDB && zel::store::CheckDatabaseVersion(*m_pDB, version))
        return true;
    m_pDB.reset();
    return false;
}

bool CZELApp::LoadRoots(const QString& galleriesFolder)
{
    if (m_pDB && m_pDB->LoadGalleryRoots(galleriesFolder))
        return true;
    m_pDB.reset();
    return false;
}

bool CZELApp::LoadGalleries()
{
    if (m_pDB && m_pDB->LoadGalleries())
        return true;
    m_pDB.reset();
    return false;
}

bool CZELApp::LoadDatabaseExtras()
{
    return true;
}

bool CZELApp::LoadGalleryDefaults()
{
    if (m_pDB && m_pDB->LoadDefaultSettings())
        return true;
    m_pDB.reset();
    return false;
}

void CZELApp::LoadDatabasePaths()
{
    bool valid = zel::settings::LoadDatabasePathValues(m_Settings);
    // The first look into the settings file: one that could not be read has
    // been moved aside, and the user hears of it before the set-up dialog
    // asks for the paths again; so of lines left out of a damaged one.
    tellSettingsReset();
    tellSettingsDamage();
    if (valid)
        return;
    // Paths lost with a damaged line may still be read from its copy.
    if (zel::settings::RecoverDatabasePaths(m_Settings))
        valid = zel::settings::LoadDatabasePathValues(m_Settings);
    if (valid)
        return;
    QString galleries = m_Settings.GALLERIES;
    QString database = m_Settings.DB;
    if (!setupDialog() || !setupDialog()(galleries, database))
        return;
    m_Settings.GALLERIES = galleries;
    m_Settings.DB = database;
    zel::settings::SaveDatabasePaths(m_Settings);
}

void CZELApp::tellSettingsReset()
{
    const QString text = zel::settings::TakeSettingsReset();
    if (text.isEmpty())
        return;
    m_settingsReset = true;
    zel::ui::messageBox(text, QStringLiteral("Warning"), zel::ui::MB_ICONWARNING);
}

void CZELApp::tellSettingsDamage()
{
    const QStringList texts = zel::settings::TakeSettingsDamage();
    if (texts.isEmpty())
        return;
    m_settingsReset = true;
    zel::ui::messageBox(QStringLiteral("The settings file was damaged: what could not be read is left out.\n\n") +
                            texts.join(QStringLiteral("\n\n")),
                        QStringLiteral("Warning"), zel::ui::MB_ICONWARNING);
}

void CZELApp::tellSettingsUnwritable()
{
    const QString why = zel::reg::Registry::unwritableReason();
    if (why.isEmpty())
        return;
    const QString text = QStringLiteral("The settings folder %1 can't be written (%2). Settings changed in this "
                                        "run are not kept.")
                             .arg(zel::reg::Registry::folder(), why);
    zel::reg::Registry::addNotice('W', text);
    zel::ui::messageBox(text, QStringLiteral("Warning"), zel::ui::MB_ICONWARNING);
}

void CZELApp::logRegistryNotices(const QString& logFolder)
{
    if (!m_settingsReset || zel::trace::loggingMode() != 0 || logFolder.isEmpty()) {
        zel::settings::logRegistryNotices();
        return;
    }
    // The lost settings took the Logging value with them, and its default
    // is off: the day's log gets this start's notices all the same, the one
    // place where they can be read again later.
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logFolder);
    zel::settings::logRegistryNotices();
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
}

void CZELApp::LoadSettings()
{
    zel::settings::LoadSettings(m_Settings);
    tellSettingsReset();
    tellSettingsDamage();
    // At start-up the log opens after this and takes the notices then (a
    // log file name left by an earlier run in this process is no open log).
    if (m_logOpened)
        zel::settings::logRegistryNotices();
    applyImageSettings();
}

// Thumbnail creation and the stores read these from any thread: hand them a
// copy whenever the settings change.
void CZELApp::applyImageSettings()
{
    zel::thumbs::setImageSettings({m_Settings.ExifStampProcessing, m_Settings.ResizeParam, m_Settings.LeadQuality});
    zel::thumbs::setDatabasePath(m_Settings.DB);
}

void CZELApp::LoadInetSettings()
{
    zel::settings::LoadInetSettings(m_Settings);
}

void CZELApp::LoadAFSettings()
{
    zel::settings::LoadAFSettings(m_Settings);
}

void CZELApp::SaveSettings()
{
    zel::settings::SaveSettings(m_Settings);
    ApplyLoggingMode();
    applyImageSettings();
    UpdateServerSettings();
}

void CZELApp::SaveInetSettings()
{
    zel::settings::SaveInetSettings(m_Settings);
    UpdateServerSettings();
}

void CZELApp::SaveAFSettings()
{
    zel::settings::SaveAFSettings(m_Settings);
}

void CZELApp::LoadServiceAccount(bool force)
{
    const bool complete = zel::settings::LoadServiceAccountValues(m_Settings);
    if (complete && !force)
        return;
    CVelmoraAttrDlg dialog;
    dialog.setUserId(m_Settings.VelmoraUSER);
    dialog.setPassword(m_Settings.VelmoraPassword);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    m_Settings.VelmoraUSER = dialog.userId();
    m_Settings.VelmoraPassword = dialog.password();
    zel::settings::SaveServiceAccount(m_Settings);
    UpdateServerSettings();
}

void CZELApp::SaveGalleriesFolder()
{
    zel::settings::SaveGalleriesFolder(m_Settings);
}

QString CZELApp::GetShopperID() const
{
    return zel::settings::GetShopperID();
}

void CZELApp::SetShopperID(const QString& id)
{
    zel::settings::SetShopperID(id);
}

QString CZELApp::GetHttpBoundary() const
{
    return zel::settings::GetHttpBoundary();
}

QString CZELApp::GetSourceName() const
{
    return zel::settings::GetSourceName();
}

void CZELApp::LoadPrintSettings()
{
    m_PrintSettings = zel::print::loadPrintSettings();
}

void CZELApp::SavePrintSettings()
{
    zel::print::savePrintSettings(m_PrintSettings, CLengthValue::printerPixelsPerMillimetre());
}

void CZELApp::GetLargeTNSize(int& cx, int& cy) const
{
    cx = m_Settings.LargeTN_cx;
    cy = m_Settings.LargeTN_cy;
}

void CZELApp::UnlockAF()
{
    zel::lock::Unlock();
}

int CZELApp::OpenDialogCount() const
{
    return zel::lock::OpenDialogCount();
}

bool CZELApp::AFPending() const
{
    return zel::lock::AFPending();
}

void CZELApp::SetAFPending(bool pending)
{
    zel::lock::SetAFPending(pending);
}

zel::af::OrderFetch CZELApp::FetchOrders(const zel::af::OrderCheckTexts& texts, ZELTrace& trace)
{
    if (!m_pServer) {
        trace.Log('E', "%s", "No service client");
        return zel::af::OrderFetch::NoConnection;
    }
    const zel::af::OrderCheckRequest request{*m_pServer, m_pDB.get(), m_Settings.VelmoraURL,
                                             static_cast<int>(m_Settings.Inet.ShortConnect), texts, GetMainWnd()};
    return zel::af::fetchOrders(request, trace, m_OrderList);
}

void CZELApp::PerformAF()
{
    // Counted as an open dialog for the whole run: a start that falls due
    // inside one of its message boxes runs one second after it, not nested.
    CLockAF lock;
    ZELTrace trace("PerformAF", "AF");
    if (FetchOrders(zel::af::kRunTexts, trace) != zel::af::OrderFetch::Done || m_OrderList.empty())
        return;
    std::stable_sort(m_OrderList.begin(), m_OrderList.end(), CompareOrderItems);
    if (!m_Settings.AF.AF_co_only) {
        if (IMainView* view = GetMainForm())
            view->UploadOrderImages();
    } else if (m_mainFrame) {
        m_mainFrame->SetStatusText(
            1, QStringLiteral("You have %1 images required for the order fulfillment").arg(m_OrderList.size()));
    }
}

void CZELApp::CheckOrder_State(bool refresh)
{
    if (!refresh && m_ContentKind == 3) {
        SetContentKind(2);
        return;
    }
    CLockAF lock;
    ZELTrace trace("CheckOrder_State", "VlServer");
    if (FetchOrders(zel::af::kCheckTexts, trace) != zel::af::OrderFetch::Done)
        return;
    if (!m_OrderList.empty()) {
        std::stable_sort(m_OrderList.begin(), m_OrderList.end(), CompareOrderItems);
        SetContentKind(3);
    } else if (!refresh) {
        zel::ui::messageBox(QStringLiteral("You have no orders"), QStringLiteral("Information"),
                            zel::ui::MB_OK | zel::ui::MB_ICONINFORMATION, GetMainWnd());
    } else {
        SetContentKind(2);
    }
}

void CZELApp::ApplyLoggingMode()
{
    const bool turnedOn = zel::trace::loggingMode() == 0 && m_Settings.Logging != 0;
    zel::trace::setLoggingMode(m_Settings.Logging);
    if (turnedOn)
        WriteTraceText('0', 0, "start log", ExtractFolder(m_Settings.DB));
}

void CZELApp::StartLogViewer()
{
    if (m_Settings.Logging < 2)
        return;
    const QString socket = zel::ipc::logViewerSocketPath();
    if (zel::ipc::isListening(socket)) {
        m_bViewerRunning = true;
        return;
    }
    if (g_viewerWait && g_viewerWait->isActive())
        return; // the viewer started a moment ago is still on its way
    // Beside zunt when installed; in the build tree the viewer has its own folder.
    QString program = programFolder() + QStringLiteral("/quillet");
    if (!QFileInfo(program).isExecutable())
        program = programFolder() + QStringLiteral("/../viewer/quillet");
    QProcess viewer;
    viewer.setProgram(program);
    viewer.setArguments({QStringLiteral("/Logger")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(zel::ipc::kViewerStartMinimised), QStringLiteral("1"));
    viewer.setProcessEnvironment(environment);
    if (!viewer.startDetached()) {
        zel::ui::messageBox(QStringLiteral("ZEL Log viewer does not started."));
        return;
    }
    m_bViewerStarted = true;
    // A Qt program takes a while to start, seconds on a busy machine: it is
    // looked for every 100 ms from the event loop while start-up goes on,
    // and the records written meanwhile wait for it.
    zel::trace::holdLiveRecords();
    g_viewerWait = std::make_unique<QTimer>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(g_viewerWait.get(), &QTimer::timeout, g_viewerWait.get(), [this, socket, clock] {
        if (zel::ipc::isListening(socket)) {
            m_bViewerRunning = true;
            endViewerWait();
        } else if (clock->elapsed() >= g_viewerWaitMs) {
            endViewerWait();
            zel::ui::messageBox(QStringLiteral("Can't find ZEL Log viewer main window."));
        }
    });
    g_viewerWait->start(100);
}

QString CZELApp::MainTitle() const
{
    if (!m_pDB)
        return QStringLiteral("HALDORIN");
    const auto* gallery = m_pDB->GetGallery(m_CurrentGalleryID);
    return QStringLiteral("HALDORIN - %1").arg(gallery ? gallery->Name : QString());
}

void CZELApp::SetContentKind(int kind)
{
    m_PrevContentKind = m_ContentKind;
    m_ContentKind = kind;
    if (m_mainFrame) {
        m_mainFrame->UpdateTitle();
        m_mainFrame->ShowOrderStatusBar(kind == 3);
        m_mainFrame->RefreshContent();
    }
    if (IMainView* view = GetMainForm())
        view->UpdateContent(false);
}

void CZELApp::SetCurrentGallery(int galleryId, int imageId)
{
    m_CurrentGalleryID = galleryId;
    m_FocusImageID = imageId;
    if (m_mainFrame) {
        m_mainFrame->UpdateTitle();
        m_mainFrame->RefreshContent();
    }
    if (IMainView* view = GetMainForm())
        view->UpdateContent(false);
}

void CZELApp::SetCurrentFolder(const QString& path)
{
    if (m_ContentKind == 4)
        m_ContentKind = m_PrevContentKind;
    m_CurrentFolder = path;
    if (m_mainFrame)
        m_mainFrame->RefreshContent();
    if (IMainView* view = GetMainForm())
        view->UpdateContent(false);
}

bool CZELApp::SaveViewScrollPosition()
{
    IMainView* view = GetMainForm();
    return view ? view->SaveScrollPosition() : true;
}

void CZELApp::SuspendFolderMonitoring()
{
    ::SuspendFolderMonitoring();
}

std::uint32_t CZELApp::ResumeFolderMonitoring()
{
    return ::ResumeFolderMonitoring();
}

bool CZELApp::IsMonitoringActive() const
{
    return zel::util::folderMonitoringActive();
}

std::uint32_t CZELApp::MonitoringResumedAt() const
{
    return zel::util::folderMonitoringResumedAt();
}

QString zel::app::buildTextFromVersion(const QString& versionText)
{
    QString version = versionText;
    version.remove(QLatin1Char(' '));
    version.replace(QLatin1Char(','), QLatin1Char('.'));
    return version + QStringLiteral(". March 19,2004");
}
