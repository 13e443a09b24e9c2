/*
 * Builds and runs the application's main window: two docked bars on the left, two tool bar rows,
 * the menu and an exchangeable central view. A command from a menu, key, button or posted message
 * ends in OnCommand, which checks it against a fresh CommandState and then runs its entry in the
 * handler table. The idle driver and the opening menus bring the actions in line with that same
 * state. The commands must exist before the bars and menus that show them, and the bars before the
 * stored layout is restored. Placement and layout are saved on closing, while the window is still
 * visible.
 */
#include "ui/frame/MainFrame.h"

// Local
#include "app/MainView.h"
#include "app/ZELApp.h"
#include "controls/browse/ShellFileDialog.h"
#include "controls/draw/Colors.h"
#include "controls/grid/TableCtrl.h"
#include "controls/layout/FlexWnd.h"
#include "controls/layout/SizeDockBar.h"
#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "core/ui/Contrast.h"
#include "core/ui/Splash.h"
#include "platform/registry/Profile.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PostMessage.h"
#include "service/account/FTPSettingsDlg.h"
#include "service/account/TimeoutsDlg.h"
#include "service/dialogs/FSUReportDlg.h"
#include "ui/dialogs/galleries/GalleryCommands.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/content/ThumbLists.h"
#include "ui/frame/OrderStatusBar.h"
#include "ui/dialogs/DialogCommands.h"
#include "ui/dialogs/DialogValues.h"
#include "ui/left/ControlForm.h"
#include "ui/preview/PreviewForm.h"
#include "ui/printing/PrintSheet.h"
#include "ui/setup/ZELSetupDlg.h"
#include "ui/view/MainForm.h"

// Qt
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

// System
#include <cstdio>

using namespace zel::frame;

namespace {

// Empty until setClock is called, and now() then uses the system time. The times handed to
// m_afRule come from now(), so another clock moves its start, its ticks and its delayed scheduling
// together.
Clock g_clock;
QString g_programFolder;

// One cell of the tool bar strips in pixels. buttonIcon cuts by this size and the tool bar takes
// it as its icon size, so all three bitmaps must be laid out in these steps.
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 33;
constexpr int kOrderBarHeight = 32;
// Full scale of the skin's progress element in pixels.
constexpr int kProgressScale = 300;

// The nine tool bar buttons in strip order.
constexpr std::array<int, 9> kToolButtons = {ID_SELECT_ALL,  ID_DESELECT_ALL, ID_COPY_TO_GALLERY,
                                             ID_ROTATE_CCW,  ID_ROTATE_CW,    ID_RENAME,
                                             ID_SORT_BUTTON, ID_FIND,         ID_DELETE_SELECTED};

// Hands out a reference to the live settings: an assignment through it, as in onImageViewer,
// changes the running application at once, but storing the value takes a separate profile write.
AppSettings& settings()
{
    return zel::appSettings();
}

// Windows' MulDiv: a * b / c rounded half away from zero.
int mulDiv(int a, int b, int c)
{
    // A zero divisor is answered with -1, which a caller cannot tell from a true result of -1.
    // StepProgress therefore returns early when its total is below 1.
    if (c == 0)
        return -1;
    // The product of two ints fits into 64 bits, so only the final cast back to int can lose
    // anything.
    const long long product = static_cast<long long>(a) * b;
    // Half the divisor is added away from zero before the truncating division. For 1 * 300 / 7 the
    // product is 300 and half is 3, so 303 / 7 gives 43 where plain division gives 42; with -1 the
    // result is -43.
    const long long half = (c < 0 ? -c : c) / 2;
    const long long rounded = ((product < 0) != (c < 0)) ? (product - (c < 0 ? -half : half)) / c
                                                         : (product + (c < 0 ? -half : half)) / c;
    return static_cast<int>(rounded);
}

// The client area until the main view is there: the application's
// background colour.
class BackgroundWidget : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), zel::draw::toQColor(settings().ClrBkGround));
    }
};

// Cuts the picture of one button out of three strips with the same layout. Index 2 takes the
// pixels from x 160 to 239 of each strip; the hot strip serves as QIcon::Active, the mode for a
// button under the mouse.
QIcon buttonIcon(int index, const QPixmap& normal, const QPixmap& disabled, const QPixmap& hot)
{
    const QRect cell(index * kButtonWidth, 0, kButtonWidth, kButtonHeight);
    QIcon icon;
    icon.addPixmap(normal.copy(cell), QIcon::Normal);
    icon.addPixmap(disabled.copy(cell), QIcon::Disabled);
    icon.addPixmap(hot.copy(cell), QIcon::Active);
    return icon;
}

const QString kQuickStartMissing =
    QStringLiteral("System configuration problem (file QSG.htm not found). Contact Velmora support.");
const QString kCloseRefused =
    QStringLiteral("There is active Full Size Upload Dialog. Please close it first");
const QString k5100 = QStringLiteral(
    "There is running uploading process for gallery %1. It is locked untill the process ended.");
const QString k332 =
    QStringLiteral("ATTENTION! You are about to delete a gallery, created on an original folder! All "
                   "images from that folder will be erased from your computer!");
const QString k304 = QStringLiteral("Are you sure you want to delete gallery %1?");

// Ctrl+Alt+T: the Inet block, the status-code switch and the test-upload
// switch through the time-outs dialog; on OK all three return and the block
// is stored, which also hands the service client the new values.
void onTimeouts(CZELApp& app, QWidget* parent)
{
    CTimeoutsDlg dialog(parent);
    dialog.setSettings(app.m_Settings.Inet, app.m_Settings.Velmra_Error_checking);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    // The whole block is replaced first and TestUpload is set on the new one. In the other order
    // the assignment of the block would overwrite the switch.
    app.m_Settings.Inet = dialog.inetSettings();
    app.m_Settings.Inet.TestUpload = dialog.testUpload();
    app.m_Settings.Velmra_Error_checking = dialog.errorChecking();
    app.SaveInetSettings();
}

// Ctrl+Alt+F: the FTP values of the Inet block; on OK the block is stored,
// which also hands the service client its copy and the log writer the new
// password.
void onFtpSettings(CZELApp& app, QWidget* parent)
{
    CFTPSettingsDlg dialog(parent);
    dialog.setSettings(app.m_Settings.Inet);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    app.m_Settings.Inet = dialog.inetSettings();
    app.SaveInetSettings();
}

// The dialog borrows the application's database pointer and does not own it. It is set before the
// modal run, and the dialog is gone again when this function returns.
void onUploadReport(CZELApp& app, QWidget* parent)
{
    CFSUReportDlg dialog(parent);
    dialog.m_pDB = app.m_pDB.get();
    zel::ui::runModal(dialog);
}

} // namespace

void zel::frame::setClock(Clock clock)
{
    g_clock = std::move(clock);
}

std::time_t zel::frame::now()
{
    return g_clock ? g_clock() : std::time(nullptr);
}

void zel::frame::setProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

// An empty folder counts as not set, so passing an empty string to setProgramFolder brings back
// the folder of the executable.
QString zel::frame::programFolder()
{
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

// Reads the ten comma-separated numbers written by formatPlacement. On false, p is left as the
// caller passed it, because the values go into locals first.
bool zel::frame::parsePlacement(const QString& text, FramePlacement& p)
{
    const QByteArray bytes = text.toLatin1();
    unsigned flags = 0, show = 0;
    int v[8] = {};
    if (std::sscanf(bytes.constData(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7]) != 10)
        return false;
    p.flags = flags;
    p.showCmd = show;
    p.minPosition = QPoint(v[0], v[1]);
    p.maxPosition = QPoint(v[2], v[3]);
    // The text holds right and bottom as the first pixel outside the window, while the two-point
    // QRect takes the last pixel inside. Values 100,50,900,650 thus give corners (100,50) and
    // (899,649), a size of 800 by 600.
    p.normal = QRect(QPoint(v[4], v[5]), QPoint(v[6] - 1, v[7] - 1));
    return true;
}

// The inverse of parsePlacement. Right and bottom are written as left plus width and top plus
// height; QRect::right() and bottom() are one less and would shrink the window by a pixel at each
// save and load.
QString zel::frame::formatPlacement(const FramePlacement& p)
{
    return QString::asprintf("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd, p.minPosition.x(),
                             p.minPosition.y(), p.maxPosition.x(), p.maxPosition.y(), p.normal.left(),
                             p.normal.top(), p.normal.left() + p.normal.width(),
                             p.normal.top() + p.normal.height());
}

// ---------------------------------------------------------------------------

// Drives the application's idle rule from the event loop: each time the
// loop is about to wait, the rule is called with a rising count until it
// wants no more; input and posted events start the count again.
class CMainFrame::IdleDriver : public QObject
{
public:
    explicit IdleDriver(CMainFrame& frame) : m_frame(frame)
    {
        // aboutToBlock comes just before the event loop sleeps, which is the moment the queue has
        // run empty.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::onIdle);
        // Installed on the application object, the filter sees input for the other windows and
        // dialogs too, so typing in a dialog also starts a new idle round.
        qApp->installEventFilter(this);
    }
    ~IdleDriver() override
    {
        // The application object may already be gone when the frame is destroyed late, hence the
        // test.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Paint, timer and similar events do not restart the count. If they did, a repaint caused
        // by the idle work itself would start the next round and the program would never come to
        // rest.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            m_count = 0;
            m_done = false;
            break;
        default:
            if (event->type() == zel::ui::WindowMessageEvent::eventType()) {
                m_count = 0;
                m_done = false;
            }
            break;
        }
        // The filter only watches; returning true would keep the event from its receiver.
        return false;
    }

private:
    void onIdle()
    {
        // m_running stops re-entry: if the idle work opens a nested event loop, that loop also
        // signals aboutToBlock and would otherwise start a second round inside the first.
        if (m_done || m_running)
            return;
        m_running = true;
        for (;;) {
            // The framework's own idle work: the tool bar follows the rules.
            if (m_count == 0)
                m_frame.updateCommandUI();
            // Without an application object the rule asks for one more call at count 0 and for
            // none at count 1, so the round ends after two passes.
            const bool more = theApp() ? theApp()->OnIdle(m_count) : m_count < 1;
            ++m_count;
            if (!more) {
                m_done = true;
                break;
            }
        }
        m_running = false;
    }

    CMainFrame& m_frame;
    int m_count = 0;
    bool m_done = false;
    bool m_running = false;
};

// ---------------------------------------------------------------------------

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrame"));
    // The frame outlives its own closing. OnCommand still uses its members after the ID_APP_EXIT
    // handler has called close(), and whoever holds the frame decides when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(new BackgroundWidget(this));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    // The order is fixed: createBars and createToolBar read m_actions, createMenu hangs the sort
    // menu on a button of m_toolBar, and LoadBarState compares the stored list with the bars
    // present, so it follows the last of them.
    createCommands();
    createBars();
    createToolBar();
    createMenu();
    createOrderStatusBar();
    // Kept for setLeftPanel, which picks a column width of its own only when no stored layout was
    // applied.
    m_barLayoutLoaded = LoadBarState();
    attachSkin();

    m_afTimer.setParent(this); // found by its name, like the old window timer
    m_afTimer.setObjectName(QStringLiteral("afTimer"));
    m_afTimer.setInterval(kTimerMs);
    connect(&m_afTimer, &QTimer::timeout, this, &CMainFrame::OnTimer);
    m_afTimer.start();
    // A QTimer cannot fail to be created: no "timer has not been created" path.

    m_afRule.Start(zel::frame::now(), settings().AF.AF_on_startup);

    // Only sets geometry and window state; the frame stays hidden until ActivateFrame shows it.
    preparePlacement();
    UpdateTitle();
    // Started last, because the first idle pass calls updateCommandUI and needs the finished
    // action table.
    m_idle = std::make_unique<IdleDriver>(*this);
}

CMainFrame::~CMainFrame()
{
    // The view reports to this frame until it goes: it goes first, while the
    // frame is still whole.
    m_view = nullptr;
    delete takeCentralWidget();
    // BeginProgress registers this frame as the dialog's consumer. If a run is still open, the
    // registration is withdrawn here, or the dialog would keep a pointer to a destroyed frame.
    if (CSkinDlg* dialog = zel::ui::skinDialog(); dialog && m_progressTotal > 0)
        dialog->setConsumer(nullptr);
}

// ---- creation ---------------------------------------------------------------

void CMainFrame::createBars()
{
    m_leftBar = new CSizeDockBarG(this); // owned by the frame
    m_leftBar->CreateWithSize(QStringLiteral("ZEL Conrol Bar 2"), this, QSize(140, 100), IDW_LEFT_BAR);
    m_leftBar->setBarStyle(m_leftBar->barStyle() | 0x34);
    m_leftBar->setAllowedAreas(Qt::LeftDockWidgetArea);
    // A placeholder until setLeftPanel brings the real panel. The preview bar gets one as well,
    // which is why previewForm() casts and may return null.
    m_leftBar->setWidget(new QWidget(m_leftBar));

    m_previewBar = new CSizeDockBarG(this); // owned by the frame
    m_previewBar->CreateWithSize(QStringLiteral("Preview"), this, QSize(140, 100), IDW_PREVIEW_BAR,
                                 CSizeDockBar::SCBS_SIZECHILD);
    m_previewBar->setBarStyle(m_previewBar->barStyle() | 0x34);
    m_previewBar->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_previewBar->setWidget(new QWidget(m_previewBar));

    // splitDockWidget divides the place of a bar that is already docked, so the left bar goes in
    // first; the vertical split then puts the preview beneath it.
    addDockWidget(Qt::LeftDockWidgetArea, m_leftBar);
    splitDockWidget(m_leftBar, m_previewBar, Qt::Vertical);

    // A floating bar is a window of its own: the keys must work there too.
    for (auto& [id, action] : m_actions) {
        m_leftBar->addAction(action);
        m_previewBar->addAction(action);
    }
}

void CMainFrame::createToolBar()
{
    m_toolBar = new QToolBar(this); // owned by the frame
    // The bars are named by their numeric id. saveState and restoreState match bars by object
    // name, and LoadBarState checks the stored ids against the same names, so a renamed bar loses
    // its stored layout.
    m_toolBar->setObjectName(QString::number(IDW_TOOLBAR));
    m_toolBar->setWindowTitle(QStringLiteral("Tool bar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(kButtonWidth, kButtonHeight));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Keeps QMainWindow's own pop-up, which lets the user hide bars, from opening over this one.
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    const QString colour = zel::ui::toolBarColour().name();
    m_toolBar->setStyleSheet(
        QStringLiteral("QToolBar { background: %1; border: none; spacing: 0px; padding: 0px; }"
                       "QToolButton { border: none; background: transparent; "
                       "min-width: 87px; min-height: 39px; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton::menu-indicator { image: none; }")
            .arg(colour));
    const QPixmap normal = zel::ui::loadBitmapResource(IDB_TOOLBAR);
    const QPixmap disabled = zel::ui::loadBitmapResource(IDB_TOOLBAR_DISABLED);
    const QPixmap hot = zel::ui::loadBitmapResource(IDB_TOOLBAR_HOT);
    for (std::size_t i = 0; i < kToolButtons.size(); ++i) {
        // at() throws if a button's id is absent from the command table, so each id in
        // kToolButtons needs an entry there.
        QAction* action = m_actions.at(kToolButtons[i]);
        action->setIcon(buttonIcon(static_cast<int>(i), normal, disabled, hot));
        m_toolBar->addAction(action);
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)))
            button->setObjectName(QString::number(kToolButtons[i]));
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::createOrderStatusBar()
{
    // Starts a second tool bar row, so the order bar lies below the buttons instead of beside
    // them.
    addToolBarBreak(Qt::TopToolBarArea);
    auto* bar = new COrderStatusBar(this); // owned by the frame
    bar->setObjectName(QString::number(IDW_ORDER_BAR));
    bar->setWindowTitle(QStringLiteral("Order status"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setMinimumHeight(kOrderBarHeight);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // A press goes through OnCommand like any menu choice, so it has no effect while the upload
    // command is disabled.
    bar->setOnPress([this] { OnCommand(ID_UPLOAD_FULL_IMAGES); });
    m_checkOrder = new QLabel(QStringLiteral("Check order"), bar); // owned by the bar
    m_checkOrder->setObjectName(QString::number(IDC_CHECK_ORDER));
    m_checkOrder->setAlignment(Qt::AlignCenter);
    // Setting a pixmap replaces the label's text; the picture is what the user sees.
    m_checkOrder->setPixmap(zel::ui::loadBitmapResource(IDB_CHECK_ORDER));
    m_checkOrder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_checkOrder->setMinimumHeight(kOrderBarHeight);
    bar->addWidget(m_checkOrder);
    addToolBar(Qt::TopToolBarArea, bar);
    // Stays hidden until ShowOrderStatusBar(true); LoadBarState hides it again after restoring a
    // layout.
    bar->hide();
    m_orderBar = bar;
}

void CMainFrame::createCommands()
{
    for (const CommandEntry& entry : commandTable()) {
        auto* action = new QAction(this); // owned by the frame
        action->setObjectName(QString::number(entry.id));
        if (entry.text)
            action->setText(QString::fromLatin1(entry.text));
        if (entry.keys) {
            QList<QKeySequence> keys;
            // One entry may name several keys separated by semicolons: "F5;Ctrl+R" would become
            // two shortcuts for the same action.
            for (const QString& key : QString::fromLatin1(entry.keys).split(QLatin1Char(';')))
                keys << QKeySequence(key);
            action->setShortcuts(keys);
            // The shortcut works in the window that holds the action. That is the frame through
            // addAction below, and a floating bar through the loop in createBars.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(action);
        m_actions.emplace(id, action);
    }
    // These commands carry a check mark. updateCommandUI and OnCommand copy the checked state only
    // to checkable actions, so a new toggle must be listed here as well as in the command table.
    for (int id :
         {ID_HOT_SELECT, ID_DESCENDING, ID_PREVIEW_PROOF, ID_TOGGLE_FOLDERS, ID_TOGGLE_PREVIEW, ID_SORT_NAME,
          ID_SORT_DATE, ID_SORT_SIZE, ID_VIEW_GALLERIES, ID_VIEW_THUMBNAIL, ID_VIEW_DETAILS, ID_VIEW_TILE})
        m_actions.at(id)->setCheckable(true);

    // Captured once for the handlers that name app. If the frame is built before the application
    // object exists, those handlers do nothing for the frame's whole life, while the ones made by
    // dialog ask theApp() at each call.
    CZELApp* app = theApp();
    auto view = [this](auto call) {
        // m_view is read when the command runs, not when the table is built: at this point there
        // is no view yet, and setMainView may exchange it later.
        return [this, call] {
            if (m_view)
                call(*m_view);
        };
    };
    // The settings and information dialogs, over this window.
    auto dialog = [this](void (*run)(CZELApp&, QWidget*)) {
        return [this, run] {
            if (CZELApp* current = theApp())
                run(*current, this);
        };
    };
    using Handler = std::function<void()>;
    m_handlers = std::map<int, Handler>{
        {ID_VISIT_SITE, [this] { onVisitSite(); }},
        {ID_UPLOAD_THUMBNAILS, view([](IMainView& v) { v.OpenSyncDialog(); })},
        {ID_UPLOAD_FULL_IMAGES, view([](IMainView& v) { v.UploadFullImages(); })},
        {ID_FILE_PRINT_SETUP,
         [this] {
             // A named object, so the lock is held until the handler returns and covers the whole
             // modal dialog; an unnamed temporary would be released before the dialog opened.
             CLockAF lock;
             zel::print::PrintSetup(this);
         }},
        {ID_PRINT_INDEX,
         [this, app] {
             CLockAF lock;
             if (app)
                 zel::print::PrintIndexCommand(*app, this);
         }},
        {ID_APP_EXIT, [this] { close(); }},
        {ID_CUT, [this] { onGridCommand(ID_CUT); }},
        {ID_COPY, [this] { onGridCommand(ID_COPY); }},
        {ID_PASTE, [this] { onGridCommand(ID_PASTE); }},
        {ID_COPY_TO_GALLERY, view([](IMainView& v) { v.CopyToGallery(); })},
        {ID_DELETE_SELECTED, view([](IMainView& v) { v.DeleteSelected(); })},
        {ID_DELETE_GALLERY, [this] { onDeleteGallery(); }},
        {ID_SELECT_ALL, view([](IMainView& v) { v.SelectAll(); })},
        {ID_DESELECT_ALL, view([](IMainView& v) { v.DeselectAll(); })},
        {ID_HOT_SELECT,
         [app] {
             if (app)
                 app->m_bHotSelect = !app->m_bHotSelect;
         }},
        {ID_FIND, view([](IMainView& v) { v.Find(); })},
        {ID_RENAME, view([](IMainView& v) { v.RenameSelected(); })},
        {ID_BATCH_RENAME,
         view([this](IMainView& v) { v.BatchRename(v.SelectedCount(commandState().contentKind) > 0); })},
        {ID_VIEW_GALLERIES, view([](IMainView& v) { v.OnViewCommand(ID_VIEW_GALLERIES); })},
        {ID_VIEW_THUMBNAIL, view([](IMainView& v) { v.OnViewCommand(ID_VIEW_THUMBNAIL); })},
        {ID_VIEW_DETAILS, view([](IMainView& v) { v.OnViewCommand(ID_VIEW_DETAILS); })},
        {ID_VIEW_TILE, view([](IMainView& v) { v.OnViewCommand(ID_VIEW_TILE); })},
        {ID_REFRESH, [this] { onRefresh(); }},
        {ID_SORT_NAME, [this] { onSort(ID_SORT_NAME); }},
        {ID_SORT_DATE, [this] { onSort(ID_SORT_DATE); }},
        {ID_SORT_SIZE, [this] { onSort(ID_SORT_SIZE); }},
        {ID_DESCENDING,
         [app] {
             // This handler only flips the flag. onSort passes it on with the next sort command.
             if (app)
                 app->m_bDescending = !app->m_bDescending;
         }},
        {ID_PREVIEW_PROOF,
         [this, app] {
             if (app)
                 app->m_bPreviewWithProof = !app->m_bPreviewWithProof;
             // The preview shows its picture again, with or without the mark.
             if (auto* form = qobject_cast<CPreviewForm*>(m_previewBar->widget()))
                 form->SetProof(-1);
         }},
        {ID_IMAGE_VIEWER, [this] { onImageViewer(); }},
        {ID_USER_SETTINGS, [this] { onUserSettings(); }},
        {ID_TOGGLE_FOLDERS, [this] { toggleBar(m_leftBar); }},
        {ID_TOGGLE_PREVIEW, [this] { toggleBar(m_previewBar); }},
        {ID_QUICK_START, [this] { onQuickStart(); }},
        {ID_HELP_FINDER, [this] { onHelpTopics(); }},
        {ID_SORT_BUTTON, [] {}}, // the button's pop-up is its whole effect
        {ID_RENAME_KEY,
         [this] {
             // Beyond the enabled test in OnCommand, the key acts only for content kinds 1 and 2;
             // for other kinds it is accepted and does nothing.
             const int kind = commandState().contentKind;
             if (m_view && (kind == 1 || kind == 2))
                 m_view->RenameKey();
         }},
        {ID_ROTATE_CCW, view([](IMainView& v) { v.RotateSelected(false); })},
        {ID_ROTATE_CW, view([](IMainView& v) { v.RotateSelected(true); })},
        {ID_SETUP, [this] { onSetup(); }},
        {ID_SETTINGS, dialog(zel::dialogs::runSettingsCommand)},
        {ID_PREFERENCES, dialog(zel::dialogs::runPreferencesCommand)},
        {ID_GALLERY_SETTINGS, dialog(zel::dialogs::runGallerySettingsCommand)},
        {ID_APP_ABOUT, dialog(zel::dialogs::runAboutCommand)},
        {ID_CONFIGURE_AF, dialog(zel::dialogs::runAutoFulfilmentSettings)},
        {ID_ATTACH_SKIN,
         [this] {
             if (skinInForce())
                 CSkinObject::current()->attachForm(this);
         }},
        {ID_STOP_PROCESSING, [this] { OnStopTNProcessing(); }},
        {ID_TIMEOUTS,
         [this, app] {
             if (app)
                 onTimeouts(*app, this);
         }},
        {ID_NEW_GALLERY,
         [this, app] {
             if (app)
                 zel::galleries::OnCreateGallery(*app, this);
         }},
        {ID_BATCH_GALLERIES,
         [this, app] {
             // Shares its function with ID_CREATE_ROOT; the last argument alone tells the two
             // commands apart.
             if (app)
                 zel::galleries::OnCreateRoot(*app, this, false);
         }},
        {ID_CREATE_ROOT,
         [this, app] {
             if (app)
                 zel::galleries::OnCreateRoot(*app, this, true);
         }},
        {ID_MOVE_GALLERIES,
         [this, app] {
             if (app)
                 zel::galleries::OnMoveGalleries(*app, this);
         }},
        {ID_DELETE_ROOT,
         [this, app] {
             if (app)
                 zel::galleries::OnDeleteRoot(*app, this);
         }},
        {ID_FTP_SETTINGS,
         [this, app] {
             if (app)
                 onFtpSettings(*app, this);
         }},
        {ID_UPLOAD_REPORT,
         [this, app] {
             if (app)
                 onUploadReport(*app, this);
         }},
    };
}

void CMainFrame::createMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("128"));
    auto popup = [this](QMenu* parent, const QString& title, const QString& name) {
        QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
        menu->setObjectName(name);
        // The items are brought up to date just before the menu opens, without waiting for the
        // next idle round.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);
        return menu;
    };
    QMenu* file = popup(nullptr, QStringLiteral("&File"), QStringLiteral("File"));
    QMenu* galleries = popup(file, QStringLiteral("&Galleries"), QStringLiteral("Galleries"));
    QMenu* edit = popup(nullptr, QStringLiteral("&Edit"), QStringLiteral("Edit"));
    QMenu* view = popup(nullptr, QStringLiteral("&View"), QStringLiteral("View"));
    QMenu* options = popup(nullptr, QStringLiteral("&Options"), QStringLiteral("Options"));
    QMenu* window = popup(nullptr, QStringLiteral("&Window"), QStringLiteral("Window"));
    QMenu* help = popup(nullptr, QStringLiteral("&Help"), QStringLiteral("Help"));
    // Not made with popup(), which would put it into the View menu at once. It is inserted later,
    // at the place of the first sort command in the table.
    m_sortMenu = new QMenu(QStringLiteral("&Sort"), view); // owned by the View menu
    m_sortMenu->setObjectName(QStringLiteral("370"));
    connect(m_sortMenu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);

    bool sortPlaced = false;
    for (const CommandEntry& entry : commandTable()) {
        QMenu* target = nullptr;
        switch (entry.place) {
        case MenuPlace::Galleries:
            target = galleries;
            break;
        case MenuPlace::File:
            target = file;
            break;
        case MenuPlace::Edit:
            target = edit;
            break;
        case MenuPlace::View:
            target = view;
            break;
        case MenuPlace::Sort:
            target = m_sortMenu;
            break;
        case MenuPlace::Options:
            target = options;
            break;
        case MenuPlace::Window:
            target = window;
            break;
        case MenuPlace::Help:
            target = help;
            break;
        case MenuPlace::None:
            break;
        }
        // Entries with MenuPlace::None get no menu item but keep their action, so their keys still
        // work.
        if (!target)
            continue;
        // Done once, at the first sort entry, so the submenu stands in the View menu where the
        // command table has its sort group.
        if (target == m_sortMenu && !sortPlaced) {
            view->addMenu(m_sortMenu);
            sortPlaced = true;
        }
        target->addAction(m_actions.at(entry.id));
    }

    if (auto* sortButton =
            qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_actions.at(ID_SORT_BUTTON)))) {
        // The button and the View menu share one QMenu object, so an item's check mark and enabled
        // state are the same in both places. InstantPopup opens it on a plain press.
        sortButton->setMenu(m_sortMenu);
        sortButton->setPopupMode(QToolButton::InstantPopup);
    }
}

// The skin's form of the main window: the status texts, the progress bar and
// its cancel button, shown only while a skin is in force.
void CMainFrame::createSkinElements()
{
    QStatusBar* status = statusBar();
    auto* status1 = new QLabel(status); // owned by the status bar
    // The four object names are the link to the skin: SetStatusText, BeginProgress and EndProgress
    // address the elements by these strings, and fitTextsToBackground looks up the two labels the
    // same way.
    status1->setObjectName(QStringLiteral("status1"));
    auto* status2 = new QLabel(status); // owned by the status bar
    status2->setObjectName(QStringLiteral("status2"));
    auto* progress = new QFrame(status); // owned by the status bar
    progress->setObjectName(QStringLiteral("progress1"));
    progress->setFixedHeight(12);
    progress->setAutoFillBackground(true);
    QPalette pal = progress->palette();
    pal.setColor(QPalette::Window, zel::ui::toolBarColour().darker(140));
    progress->setPalette(pal);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), status); // owned by the status bar
    cancel->setObjectName(QStringLiteral("cancel"));
    status->addWidget(status1, 1);
    status->addWidget(status2, 1);
    status->addPermanentWidget(progress);
    status->addPermanentWidget(cancel);
    // The bar and its button take up room only during a run; BeginProgress shows them and
    // EndProgress hides them.
    progress->hide();
    cancel->hide();
}

void CMainFrame::attachSkin()
{
    // Without a skin no status elements are created, and SetStatusText and BeginProgress return
    // early by the same test.
    if (!skinInForce())
        return;
    createSkinElements();
    CSkinObject::current()->attachForm(this);
    if (settings().LeftPanelSkin) {
        SkinDialogForm(m_leftBar, QStringLiteral("FormUntitled"));
        SkinDialogForm(m_previewBar, QStringLiteral("FormUntitled"));
    }
}

bool CMainFrame::skinInForce() const
{
    return theApp() && theApp()->m_bSkinAvailable && CSkinObject::current();
}

// ---- IMainFrame -------------------------------------------------------------

void CMainFrame::UpdateTitle()
{
    setWindowTitle(theApp() ? theApp()->MainTitle() : QStringLiteral("HALDORIN"));
}

void CMainFrame::ScheduleDelayedAF()
{
    m_afRule.ScheduleDelayed(zel::frame::now());
}

void CMainFrame::ShowOrderStatusBar(bool show)
{
    if (!m_orderBar)
        return;
    if (!show) {
        m_orderBar->hide();
        return;
    }
    // isHidden() asks about the bar itself, while isVisible() would also be false whenever the
    // frame is not on screen.
    if (m_orderBar->isHidden())
        m_orderBar->show();
}

void CMainFrame::RefreshContent()
{
    // The application updates the view itself; the left panel follows here.
    if (m_panel)
        m_panel->RefreshContent();
}

void CMainFrame::setMainView(IMainView* view, QWidget* widget)
{
    // The pointer changes before the widget: setCentralWidget disposes of the old central widget,
    // and with it the old view, so m_view must not name it any longer.
    m_view = view;
    setCentralWidget(widget ? widget : new BackgroundWidget(this));
}

void CMainFrame::setLeftPanel(ILeftPanel* panel, QWidget* widget)
{
    // The panel is noted even when no widget comes with it; only the docking and the sizing need
    // one.
    m_panel = panel;
    if (!widget)
        return;
    m_leftBar->setWidget(widget);
    // Without a stored layout the left column is as wide as the panel's texts
    // need in the fonts in use; the preview shares the column.
    if (!m_barLayoutLoaded) {
        // The wider of the two wins: a bar 140 wide with a panel that asks for 210 gives 210,
        // while a panel that asks for 120 leaves 140. Both bars get the width, each keeps its
        // height.
        const int width = std::max(m_leftBar->vertSize().width(), widget->sizeHint().width());
        for (CSizeDockBar* bar : {static_cast<CSizeDockBar*>(m_leftBar), static_cast<CSizeDockBar*>(m_previewBar)})
            bar->setVertSize(QSize(width, bar->vertSize().height()));
    }
}

void CMainFrame::setPreviewWidget(QWidget* widget)
{
    if (widget)
        m_previewBar->setWidget(widget);
}

// ---- commands ---------------------------------------------------------------

CommandState CMainFrame::commandState() const
{
    // A snapshot of all that enabling and checking depend on. Without an application object the
    // first fields keep their defaults, so a caller need not test for one.
    CommandState s;
    if (CZELApp* app = theApp()) {
        s.contentKind = app->m_ContentKind;
        s.databaseOpen = app->m_pDB != nullptr;
        s.hotSelect = app->m_bHotSelect;
        s.descending = app->m_bDescending;
        s.previewWithProof = app->m_bPreviewWithProof;
        s.sortCommand = app->m_SortCommand;
    }
    s.view = m_view;
    // -1 stands for no gallery when there is no panel.
    s.panelGallery = m_panel ? m_panel->CurrentGallery() : -1;
    // isHidden() reports what was asked of the bar, so the check mark stays right while the frame
    // itself is hidden.
    s.foldersVisible = m_leftBar && !m_leftBar->isHidden();
    s.previewVisible = m_previewBar && !m_previewBar->isHidden();
    // The focus is often on a child of the grid, such as a cell editor, so the search climbs the
    // parents to the nearest grid. With none found, gridEnabled stays empty.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<CTableCtrl*>(w)) {
            // The snapshot may outlive the grid. The QPointer turns null when the grid is
            // destroyed, and the command then counts as disabled.
            QPointer<CTableCtrl> guarded(grid);
            s.gridEnabled = [guarded](int id) { return guarded && guarded->IsCommandEnabled(id); };
            break;
        }
    }
    return s;
}

CommandStatus CMainFrame::commandStatus(int id) const
{
    return zel::frame::commandStatus(id, commandState());
}

void CMainFrame::updateCommandUI()
{
    // One snapshot serves the whole loop, so all actions are judged by the same moment and the
    // focus search runs only once.
    const CommandState state = commandState();
    for (auto& [id, action] : m_actions) {
        const CommandStatus status = zel::frame::commandStatus(id, state);
        action->setEnabled(status.enabled);
        if (action->isCheckable())
            action->setChecked(status.checked);
    }
}

QAction* CMainFrame::commandAction(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Returns true when the command was run or deliberately swallowed, false when it is unknown,
// disabled or has no handler. The status is worked out anew, because an action's enabled flag may
// date from the last idle round and PostCommand or a message does not pass through the action at
// all.
bool CMainFrame::OnCommand(int id)
{
    const CommandEntry* entry = findCommand(id);
    if (!entry || !commandStatus(id).enabled)
        return false;
    // A swallowed command counts as handled but runs nothing.
    if (entry->swallow)
        return true;
    const auto handler = m_handlers.find(id);
    if (handler == m_handlers.end())
        return false;
    handler->second();
    // A checked item shows its new state at once, not only at the next idle.
    if (QAction* action = commandAction(id); action && action->isCheckable())
        action->setChecked(commandStatus(id).checked);
    return true;
}

void CMainFrame::onGridCommand(int id)
{
    // The same climb from the focus as in commandState, so the grid that decided whether the
    // command is enabled is also the one that gets it.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<CTableCtrl*>(w)) {
            grid->OnCommand(id);
            return;
        }
    }
}

void CMainFrame::onSort(int id)
{
    CZELApp* app = theApp();
    if (!app)
        return;
    // Recorded even without a view, since the check mark of the sort menu is taken from it.
    app->m_SortCommand = id;
    if (m_view)
        m_view->Sort(id, app->m_bDescending);
}

void CMainFrame::onRefresh()
{
    // The view is asked first whether its present content may be left; if it refuses, the refresh
    // is dropped.
    if (m_view && m_view->CanLeaveContent())
        m_view->UpdateContent(true);
}

void CMainFrame::toggleBar(QWidget* bar)
{
    bar->setVisible(bar->isHidden());
}

void CMainFrame::onSetup()
{
    CZELApp* app = theApp();
    if (!app)
        return;
    CZELSetupDlg dialog(this);
    dialog.setGalleriesFolder(app->m_Settings.GALLERIES);
    dialog.setDatabaseFile(app->m_Settings.DB);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return;
    // The open catalogue stays open; the new paths take effect at the next start.
    app->m_Settings.GALLERIES = dialog.galleriesFolder();
    app->m_Settings.DB = dialog.databaseFile();
    zel::settings::SaveDatabasePaths(app->m_Settings);
}

void CMainFrame::onUserSettings()
{
    if (CZELApp* app = theApp())
        app->LoadServiceAccount(true);
}

// Opens a page or file with the desktop's program for it; when there is
// none the user hears so, with the address to open by hand.
void CMainFrame::openWithDesktop(const QUrl& url)
{
    if (zel::shell::openUrl(url))
        return;
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    zel::ui::messageBox(QStringLiteral("%1 could not be opened: no program to open it was found.").arg(where),
                        QStringLiteral("Error"), zel::ui::MB_ICONERROR, this);
}

void CMainFrame::onVisitSite()
{
    openWithDesktop(QUrl(QStringLiteral("http://") + settings().VelmoraURL));
}

void CMainFrame::onHelpTopics()
{
    openWithDesktop(QUrl(QStringLiteral("http://") + settings().VelmoraURL + QStringLiteral("/help")));
}

void CMainFrame::onImageViewer()
{
    CLockAF lock; // the file dialog counts as a command dialog
    CShellFileDialog dialog(true, QString(), settings().ExternalViewer, OFN_HIDEREADONLY | OFN_NOVALIDATE,
                            QStringLiteral("Program Files (*.exe)|*.exe|All Files (*.*)|*.*|"), this);
    if (dialog.DoModal() != zel::ui::IDOK)
        return;
    const QString chosen = dialog.GetPathName();
    // A path typed by hand may name nothing that can be run: the user hears
    // why, and the viewer set before stays.
    if (const QString refusal = zel::dialogs::viewerPathRefusal(chosen); !refusal.isEmpty()) {
        zel::ui::messageBox(refusal, QString(), zel::ui::MB_ICONEXCLAMATION, this);
        return;
    }
    settings().ExternalViewer = chosen;
    zel::profile::WriteProfileString(zel::settings::kSection, QStringLiteral("ExternalViewer"),
                                     settings().ExternalViewer);
}

void CMainFrame::onQuickStart()
{
    const QString guide = programFolder() + QStringLiteral("/QSG.htm");
    // Tested before opening, so a missing guide gets its own message instead of the general one
    // from openWithDesktop.
    if (!QFileInfo(guide).isFile()) {
        zel::ui::messageBox(kQuickStartMissing, QStringLiteral("Error"), zel::ui::MB_ICONERROR, this);
        return;
    }
    openWithDesktop(QUrl::fromLocalFile(guide));
}

void CMainFrame::onDeleteGallery()
{
    CZELApp* app = theApp();
    if (!app || !app->m_pDB || !m_panel)
        return;
    const int id = m_panel->CurrentGallery();
    // The panel's choice may have no record, for instance when nothing is selected; the command
    // then ends without a message.
    const GalleryRecord* gallery = app->m_pDB->GetGallery(id);
    if (!gallery)
        return;
    const QString name = gallery->Name;
    // A gallery that is being uploaded is refused before any question is asked.
    if (m_view && m_view->IsGalleryInTransfer(id)) {
        zel::ui::messageBox(k5100.arg(name), QString(), zel::ui::MB_ICONERROR, this);
        return;
    }
    // A CreationType other than 0 brings the stronger warning about the original folder, which
    // names no gallery; for 0 the plain question with the name is used.
    const QString question = gallery->CreationType != 0 ? k332 : k304.arg(name);
    // Only Yes deletes. No, Cancel and closing the box all leave the gallery, and MB_DEFBUTTON2
    // makes No the default, so a hasty Enter deletes nothing.
    if (zel::ui::messageBox(question, QString(),
                            zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION | zel::ui::MB_DEFBUTTON2,
                            this) != zel::ui::IDYES)
        return;
    app->DeleteLocalGallery(id, false);
}

// ---- status texts and progress ------------------------------------------------

void CMainFrame::SetSizeTexts(int totalCount, double totalKB, int selectedCount, double selectedKB)
{
    const zel::content::SizeSummary s{totalCount, totalKB, selectedCount, selectedKB};
    SetSizeSummary(zel::content::totalText(s), zel::content::selectedText(s));
}

void CMainFrame::SetStatusText(int pane, const QString& text)
{
    if (!skinInForce())
        return;
    // At most 255 characters are shown, and the same shortened text is what GetStatusText returns.
    const QString shown = text.left(255);
    // Pane 0 is the first text; any other number means the second, here and in GetStatusText.
    CSkinObject::current()->setElementText(pane == 0 ? QStringLiteral("status1") : QStringLiteral("status2"),
                                           shown);
    m_paneTexts[pane == 0 ? 0 : 1] = shown;
}

QString CMainFrame::GetStatusText(int pane) const
{
    return m_paneTexts[pane == 0 ? 0 : 1];
}

void CMainFrame::BeginProgress(int kind, const QString& /*caption*/, int total)
{
    if (!skinInForce())
        return;
    CSkinObject* skin = CSkinObject::current();
    // The first pane's text is kept before it is blanked, and EndProgress puts it back. The two
    // steps cannot be exchanged, or the blank would be saved.
    m_savedPane0 = m_paneTexts[0];
    SetStatusText(0, QString());
    m_progressTotal = total;
    m_progressPosition = 0;
    skin->resetProgress();
    // As consumer this frame receives the cancel button's OnCancel until EndProgress withdraws it.
    if (CSkinDlg* dialog = zel::ui::skinDialog())
        dialog->setConsumer(this);
    skin->showElement(QStringLiteral("progress1"), true);
    skin->showElement(QStringLiteral("cancel"), true);
    // Remembered for OnStopTNProcessing, which picks the view's stop call by it.
    m_processingKind = kind;
}

void CMainFrame::StepProgress()
{
    // Steps that arrive with no run open, or after the skin has gone, are ignored; this also keeps
    // the divisor below above zero.
    if (m_progressTotal < 1 || !CSkinObject::current())
        return;
    ++m_progressPosition;
    // The position is scaled to 300 pixels: step 10 of 40 gives 75. It is calculated from the
    // start each time, so rounding errors do not add up.
    CSkinObject::current()->setProgressExtent(mulDiv(m_progressPosition, kProgressScale, m_progressTotal));
}

void CMainFrame::EndProgress()
{
    // A total of 0 means no run is open, so a repeated call leaves the consumer and the elements
    // alone.
    if (m_progressTotal != 0) {
        if (CSkinDlg* dialog = zel::ui::skinDialog())
            dialog->setConsumer(nullptr);
        m_progressTotal = 0;
        m_progressPosition = 0;
        if (CSkinObject* skin = CSkinObject::current()) {
            skin->showElement(QStringLiteral("progress1"), false);
            skin->showElement(QStringLiteral("cancel"), false);
        }
    }
    SetStatusText(0, m_savedPane0);
    m_processingKind = 0;
}

void CMainFrame::OnStopTNProcessing()
{
    // Kind 1 is stopped through Kill_TN_Provider and kind 2 through StopProcessing. For any other
    // kind only the display is closed.
    if (m_view) {
        if (m_processingKind == 1)
            m_view->Kill_TN_Provider();
        else if (m_processingKind == 2)
            m_view->StopProcessing();
    }
    // Called last, because it resets m_processingKind, which the choice above still needs.
    EndProgress();
}

void CMainFrame::OnCancel()
{
    OnStopTNProcessing();
}

// ---- timer 1 -------------------------------------------------------------------

void CMainFrame::OnTimer()
{
    m_afRule.OnTick(zel::frame::now());
}

bool CMainFrame::AFNeighbours::IsTransferActive() const
{
    // Without a view there is nothing to transfer, so the rule hears false.
    return m_frame.m_view && m_frame.m_view->IsTransferActive();
}

int CMainFrame::AFNeighbours::ContentKind() const
{
    const CZELApp* app = theApp();
    // With no application object the rule is told content kind 1.
    return app ? app->m_ContentKind : 1;
}

int CMainFrame::AFNeighbours::OpenDialogCount() const
{
    return zel::lock::OpenDialogCount();
}

void CMainFrame::AFNeighbours::SetAFPending(bool pending)
{
    zel::lock::SetAFPending(pending);
}

void CMainFrame::AFNeighbours::PerformAF()
{
    if (CZELApp* app = theApp())
        app->PerformAF();
}

// The dock titles and the status texts stand on the background colour of the
// settings, so they take a text colour chosen for it (the desktop's where it
// reads there). Here, so both a new desktop palette and new settings apply.
void CMainFrame::fitTextsToBackground(const QColor& background)
{
    std::vector<QWidget*> texts{m_leftBar, m_previewBar};
    // Looked up without statusBar(), which would make a bar where none is.
    for (const char* name : {"status1", "status2"})
        texts.push_back(findChild<QLabel*>(QLatin1String(name)));
    for (QWidget* w : texts) {
        if (!w)
            continue;
        // Taken from the application's palette and not from the widget's own, which may already
        // hold a colour set by an earlier pass.
        const QColor desktop = QApplication::palette(w).color(QPalette::WindowText);
        const QColor wanted = zel::ui::readableTextColour(background, desktop);
        // This runs from paintEvent, and a new palette or style sheet asks for another repaint.
        // Skipping widgets that already have the wanted colour is what ends that circle.
        if (w->palette().color(QPalette::WindowText) == wanted)
            continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, wanted);
        w->setPalette(palette);
        // The skin's sheet colours the status texts; a sheet of their own
        // puts the chosen colour over it.
        if (qobject_cast<QLabel*>(w))
            w->setStyleSheet(QStringLiteral("color: %1;").arg(wanted.name()));
    }
}

// The client area takes the application's background colour; the bars and
// the menu keep their own.
void CMainFrame::paintEvent(QPaintEvent* event)
{
    const QColor background = zel::draw::toQColor(settings().ClrBkGround);
    fitTextsToBackground(background);
    QPainter p(this);
    p.fillRect(rect(), background);
    // The painter is closed before the base class paints, since a widget can have only one active
    // painter at a time.
    p.end();
    QMainWindow::paintEvent(event);
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == zel::ui::WindowMessageEvent::eventType()) {
        auto* message = static_cast<zel::ui::WindowMessageEvent*>(event);
        // An abandoned message is consumed without running its command.
        if (message->isAbandoned())
            return true;
        // The command id is the low 16 bits of wParam; the upper bits are cut off, so 0x18003 runs
        // command 0x8003.
        if (message->message() == WM_COMMAND)
            OnCommand(static_cast<int>(message->wParam() & 0xFFFF));
        // WM_USER_AF is answered and does nothing else.
        return true;
    }
    return QMainWindow::event(event);
}

// ---- placement and bar layout -----------------------------------------------------

void CMainFrame::preparePlacement()
{
    FramePlacement p;
    const QString stored = zel::profile::GetProfileString(kPlacementSection, kPlacementEntry);
    // Reached on a first start or with an unreadable entry. The geometry is the size to return to
    // from maximised: three quarters of the free area, centred, so 1920 by 1040 gives 1440 by 780.
    if (!parsePlacement(stored, p)) {
        // Restoring from maximised, or a desktop without a window manager
        // that maximises, still gives a window that shows the galleries.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            const QSize size = area.size() * 3 / 4;
            setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        }
        setWindowState(Qt::WindowMaximized);
        return;
    }
    // The stored rectangle may come from a different screen arrangement, so it is fitted to the
    // present screens before use.
    const QRect r = zel::layout::ontoScreen(p.normal);
    move(r.topLeft());
    resize(r.size());
    switch (p.showCmd) {
    case 3:
        setWindowState(Qt::WindowMaximized);
        break;
    case 2:
    case 6:
    case 7:
        // With WPF_RESTORETOMAXIMIZED both states are set together, so the window opens maximised
        // when it is brought back from the task bar.
        setWindowState((p.flags & WPF_RESTORETOMAXIMIZED) ? Qt::WindowMinimized | Qt::WindowMaximized
                                                          : Qt::WindowMinimized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

// Unlike preparePlacement, this shows or hides the window. Codes not listed, 5 among them, simply
// show it in the state it already has.
void CMainFrame::applyShowCommand(unsigned showCmd)
{
    switch (showCmd) {
    case 0:
        hide();
        break;
    case 3:
        showMaximized();
        break;
    case 2:
    case 6:
    case 7:
        showMinimized();
        break;
    case 1:
    case 9:
        showNormal();
        break;
    default:
        show();
        break;
    }
}

void CMainFrame::ActivateFrame(int nCmdShow)
{
    // -1 leaves the choice to the frame: a window already on screen is left alone, a minimised one
    // is restored with 9, and a hidden one is shown with 1.
    if (nCmdShow == -1) {
        if (isVisible() && !isMinimized())
            return;
        nCmdShow = isVisible() ? 9 : 1;
    }
    FramePlacement p;
    if (parsePlacement(zel::profile::GetProfileString(kPlacementSection, kPlacementEntry), p)) {
        // 1 means the usual show and lets the stored code decide, so a frame saved with 3 comes up
        // maximised. Any other request overrides the stored code.
        if (nCmdShow != 1)
            p.showCmd = static_cast<unsigned>(nCmdShow);
        const QRect r = zel::layout::ontoScreen(p.normal);
        // Back to the normal state first, so that the move and resize below set the normal
        // rectangle and not that of a maximised or minimised window.
        if (isMaximized() || isMinimized())
            setWindowState(Qt::WindowNoState);
        move(r.topLeft());
        resize(r.size());
        applyShowCommand(p.showCmd);
    } else if (!isVisible() && (nCmdShow == 1 || nCmdShow == 5)) {
        show(); // the first show keeps the maximised state prepared at creation
    } else {
        applyShowCommand(static_cast<unsigned>(nCmdShow));
    }
    raise();
    activateWindow();
}

// The minimum and maximum positions are not measured and are written with their defaults; the show
// code and the normal rectangle carry the placement.
bool CMainFrame::savePlacement()
{
    FramePlacement p;
    p.normal = zel::layout::normalRect(this);
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) {
        p.flags = (state & Qt::WindowMaximized) ? WPF_RESTORETOMAXIMIZED : 0;
        // A minimised window is never saved as minimised: it is stored as 3 if it was maximised
        // before, otherwise as 5, which preparePlacement treats as a normal window. The next start
        // thus shows something.
        p.showCmd = (p.flags & WPF_RESTORETOMAXIMIZED) ? 3 : 5;
    } else {
        p.showCmd = (state & Qt::WindowMaximized) ? 3 : 1;
    }
    return zel::profile::WriteProfileString(kPlacementSection, kPlacementEntry, formatPlacement(p));
}

namespace {
QStringList barIds(const QMainWindow* frame)
{
    QStringList ids;
    // Only direct children are searched, so bars nested inside the view or a panel do not get into
    // the list.
    for (QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w))
            ids << w->objectName();
    return ids;
}
} // namespace

// Returns true only if a stored layout was applied. The list of bars is checked in full before
// anything is changed, so a list that does not fit leaves the default layout untouched.
bool CMainFrame::LoadBarState()
{
    const auto state = zel::profile::GetProfileBinary(kBarStateSection, QStringLiteral("State"));
    const QString listed = zel::profile::GetProfileString(kBarStateSection, QStringLiteral("Bars"));
    if (!state || state->isEmpty() || listed.isEmpty())
        return false;
    const QStringList present = barIds(this);
    for (const QString& text : listed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const long long id = text.toLongLong(&ok);
        // Only the id modulo 65536 is compared, so a stored 131100 matches a bar named 28. Text
        // that is not a number rejects the whole layout.
        if (!ok || !present.contains(QString::number(id % 65536)))
            return false; // a layout naming bars this frame lacks is ignored
    }
    // The sizes are loaded before restoreState lays the bars out.
    CSizeDockBar::LoadAllSizes(this, kBarStateSection);
    if (!restoreState(*state))
        return false;
    // The order status bar follows the content kind, not the stored layout.
    if (m_orderBar)
        m_orderBar->hide();
    return true;
}

void CMainFrame::SaveBarState()
{
    CSizeDockBar::SaveAllSizes(this, kBarStateSection);
    zel::profile::WriteProfileBinary(kBarStateSection, QStringLiteral("State"), saveState());
    zel::profile::WriteProfileString(kBarStateSection, QStringLiteral("Bars"),
                                     barIds(this).join(QLatin1Char(',')));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Tested before anything else, so a refused close has saved nothing and the timer keeps
    // running.
    if (m_view && m_view->IsFullSizeHttpDialogRunning()) {
        zel::ui::messageBox(kCloseRefused, QString(), zel::ui::MB_OK, this);
        event->ignore();
        return;
    }
    // Must come before the event is accepted: the window is hidden afterwards, and SaveWindowState
    // skips a hidden one.
    SaveWindowState();
    // No further tick can start work in m_afRule while the program is closing down.
    m_afTimer.stop();
    // The transfer dialogs are windows of their own: left open they would
    // keep the program running, and their workers with it.
    if (m_view)
        m_view->CloseTransferDialogs();
    event->accept();
}

void CMainFrame::SaveWindowState()
{
    // A closed window has saved already; hidden, its state reads differently.
    if (!isVisible())
        return;
    savePlacement();
    SaveBarState();
}

// ---------------------------------------------------------------------------

void CMainFrame::createMainView(CZELApp& app)
{
    auto* form = new CMainForm(app, this, this); // the frame owns it as its central widget
    setMainView(form, form);
    // Called after setMainView, so that commands and state queries made during the view's first
    // update already find it in m_view.
    form->OnInitialUpdate();
}

void CMainFrame::SetSizeSummary(const QString& total, const QString& selected)
{
    SetStatusText(0, total);
    SetStatusText(1, selected);
}

// Null as long as the bar holds its placeholder or some other widget; the preview methods below
// then do nothing, and PreviewFile returns an empty string.
CPreviewForm* CMainFrame::previewForm() const
{
    return qobject_cast<CPreviewForm*>(m_previewBar->widget());
}

QString CMainFrame::PreviewFile() const
{
    CPreviewForm* form = previewForm();
    return form ? form->file() : QString();
}

void CMainFrame::ShowPreview(const QString& path, int proofKind)
{
    if (CPreviewForm* form = previewForm())
        form->SetImage(path, proofKind);
}

void CMainFrame::HidePreview()
{
    if (CPreviewForm* form = previewForm())
        form->HideImage();
}

void CMainFrame::ClearPreview()
{
    if (CPreviewForm* form = previewForm())
        form->Clear();
}

bool CMainFrame::CreateNewGallery()
{
    CZELApp* app = theApp();
    // False both when there is no application object and when the gallery was not created.
    return app && zel::galleries::OnCreateGallery(*app, this, false);
}

void CMainFrame::PostCommand(int id)
{
    // As if chosen from the menu, after the view's own event is done.
    QMetaObject::invokeMethod(this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

void zel::frame::installMainFrame()
{
    CZELApp::setMainFrameFactory([] {
        auto frame = std::make_unique<CMainFrame>();
        // Set before the view is created, so its first update already has a preview to show
        // pictures in.
        frame->setPreviewWidget(new CPreviewForm(frame->previewBar())); // owned by the bar
        if (CZELApp* app = theApp()) {
            // The panel's hooks are class-wide functions, not members of one panel, and are set
            // before the panel is constructed. They hold a plain pointer to the application, which
            // must outlive them.
            CControlForm::setCreateGallery(
                [app](QWidget* parent) { zel::galleries::OnCreateGallery(*app, parent); });
            CControlForm::setCheckOrderState([app](int refresh) { app->CheckOrder_State(refresh != 0); });
            CControlForm::setGalleryProfileDialog([app](QWidget* parent, GalleryRecord& gallery) {
                if (!app->m_pDB)
                    return false;
                CGalleryProfileDlg dialog(false, *app->m_pDB, parent);
                // The dialog edits a copy. The caller's record is overwritten only after OK, so
                // cancelling or an absent database leaves it unchanged and returns false.
                dialog.m_gallery = gallery;
                dialog.m_rootId = gallery.RootID;
                if (dialog.DoModal() != zel::ui::IDOK)
                    return false;
                gallery = dialog.m_gallery;
                return true;
            });
            auto* panel = new CControlForm(*app, frame.get(), frame->leftBar()); // owned by the bar
            frame->setLeftPanel(panel, panel);
            // Last step, because it runs the view's initial update; by then the panel and the
            // preview are both in place.
            frame->createMainView(*app);
        }
        return frame;
    });
}
