// The main window itself: close guard, placement, bar layout, the skin's
// status texts and progress, timer 1, the idle rule, Delete Gallery, start-up
// through the factory and what the window shows.

#include "app/ProgramFolder.h"
#include "app/ZELApp.h"
#include "controls/draw/Colors.h"
#include "controls/layout/SizeDockBar.h"
#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "core/ui/SkinHost.h"
#include "platform/registry/Profile.h"
#include "platform/ui/PostMessage.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/frame/FrameDoubles.h"
#include "ui/frame/MainFrame.h"
#include "ui/left/ControlForm.h"
#include "ui/left/GalleryListCtrl.h"
#include "ui/left/ZELFolderTreeCtrl.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/MainForm.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QScopeGuard>
#include <QToolBar>

// System
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace zel::frame;
using zel::profile::GetProfileString;
using zel::profile::WriteProfileString;

namespace {

// The tests' time stands still at this value until a test assigns g_now, which the frame reads
// through the clock set in SetUp. That makes schedules exact: a run due one second ahead is kNow +
// 1, with no tolerance needed.
constexpr std::time_t kNow = 1'700'000'000;
std::time_t g_now = kNow;

// Prepares a clean registry, the fixed clock and an application, but no frame: placement and bar
// layout are read when a frame is constructed, so a test writes its registry entries first and
// calls makeFrame afterwards. The view and panel doubles stand in for the real ones and record
// what the frame asks of them. They outlive the frame, because TearDown destroys the application,
// and with it the frame, before the fixture's members go.
class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        // g_now is global and a test may have moved it, so each test sets it back.
        g_now = kNow;
        zel::frame::setClock([] { return g_now; });
        m_app = std::make_unique<CZELApp>();
    }
    void TearDown() override
    {
        // The application and its frame go first, while the clock they may still ask is in place;
        // only then is the clock taken away.
        m_app.reset();
        zel::frame::setClock({});
    }
    // Hands a new frame to the application and returns a borrowed pointer. It is valid until
    // SetMainFrame is called again or m_app is reset, so tests that release the frame early must
    // not use it afterwards.
    CMainFrame* makeFrame()
    {
        auto frame = std::make_unique<CMainFrame>();
        CMainFrame* raw = frame.get();
        m_app->SetMainFrame(std::move(frame));
        return raw;
    }
    // Reads back what closing a frame wrote. An entry that does not parse is reported as a
    // failure, and the test goes on with the placement as it stands.
    FramePlacement storedPlacement()
    {
        FramePlacement p;
        EXPECT_TRUE(parsePlacement(GetProfileString(kPlacementSection, kPlacementEntry), p));
        return p;
    }
    // Writes the settings of a start on a catalogue in `tf` with the gallery
    // "Wedding" under `galleries`.
    static void writeStartSettings(const zel::test::TempFolder& tf, const QString& galleries)
    {
        // The gallery gets id 100 and parent 0. Tests use the id to select it, and its name turns
        // up in the window title after start-up.
        makeCatalogue(tf.file(QStringLiteral("ZEL.MDB")), galleries, {{100, 0, "Wedding"}});
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("DB"), tf.file(QStringLiteral("ZEL.MDB")));
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("GALLERIES"), galleries);
        zel::profile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Splash"), 0);
    }
    // Starts `app` as zunt does, through the real main frame's factory; the
    // frame it made, or null.
    CMainFrame* startWithMainFrame(CZELApp& app)
    {
        zel::frame::installMainFrame();
        // The fixture's application makes way before `app` starts, so the frame's lookups meet
        // just the one under test.
        m_app.reset();
        if (!app.InitInstance({QStringLiteral("zunt")}))
            return nullptr;
        // The factory is static and would outlast this test, so it is emptied once the frame has
        // been made.
        CZELApp::setMainFrameFactory({});
        return dynamic_cast<CMainFrame*>(app.GetMainFrame());
    }

    std::unique_ptr<CZELApp> m_app;
    ViewDouble m_view;
    PanelDouble m_panel;
};

// A skin file loaded into a skin host of the test's own.
struct FixtureSkin
{
    // Writes a one-rule style sheet under the skin's file name and loads it. The file is closed
    // before the load, since text still in the write buffer would be missing from what the host
    // reads. Tests create this before the frame whose status texts it is to carry.
    FixtureSkin()
    {
        QFile file(folder.file(QString::fromLatin1(zel::ui::kSkinFileName)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("QLabel#status1 { color: #102030; }\n");
        file.close();
        EXPECT_TRUE(zel::ui::initSkinHost(dialog, folder.path()));
    }
    // The style sheet and the current skin belong to the whole process. They are undone while
    // `dialog` still exists, since members are destroyed after this body, so nothing keeps
    // pointing at a skin that is gone.
    ~FixtureSkin()
    {
        qApp->setStyleSheet(QString());
        CSkinObject::setCurrent(nullptr);
    }
    CSkinObject* skin() const { return dialog.skinObject(); }
    // Declared before the dialog and therefore destroyed after it, so the skin's folder is there
    // for as long as the host is.
    zel::test::TempFolder folder;
    CSkinDlg dialog;
};

} // namespace

// Tries the same frame twice, first with the view reporting a running upload and then without, so
// the guard is seen both to hold and to let go.
TEST_F(MainFrameTest, CloseIsRefusedWhileTheHttpUploadRunsAndNothingIsSaved)
{
    CMainFrame* frame = makeFrame();
    frame->setMainView(&m_view);
    m_view.httpRunning = true;
    frame->show();
    zel::test::MessageBoxRecorder boxes;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{"There is active Full Size Upload Dialog. Please close it first"});
    // The guard has to act before any saving: a refused close leaves neither a placement nor a bar
    // state behind, and the timer goes on running because the window stays in use.
    EXPECT_TRUE(GetProfileString(kPlacementSection, kPlacementEntry).isEmpty());
    EXPECT_FALSE(zel::profile::GetProfileBinary(kBarStateSection, QStringLiteral("State")).has_value());
    EXPECT_TRUE(frame->IsAFTimerRunning());

    m_view.httpRunning = false;
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->IsAFTimerRunning());
    EXPECT_FALSE(GetProfileString(kPlacementSection, kPlacementEntry).isEmpty());
}

TEST_F(MainFrameTest, ClosingMinimisedStoresShowAndFromMaximisedStoresMaximised)
{
    // Ten numbers: the flags, the show command, two points, and the normal rectangle as left, top,
    // right and bottom. 40,30 to 840,630 gives the 800 x 600 checked below.
    WriteProfileString(kPlacementSection, kPlacementEntry, QStringLiteral("0,1,-1,-1,-1,-1,40,30,840,630"));
    struct Case
    {
        Qt::WindowStates state;
        unsigned showCmd;
        unsigned flags;
    };
    // The show commands are the Windows ones: 1 normal, 3 maximised, 5 show. A minimised window is
    // stored as 5, so the next start does not come up hidden in the task bar; if it was maximised
    // before, it is stored as 3 with the restore flag.
    for (const Case& c :
         {Case{Qt::WindowNoState, 1, 0}, Case{Qt::WindowMaximized, 3, 0}, Case{Qt::WindowMinimized, 5, 0},
          Case{Qt::WindowMinimized | Qt::WindowMaximized, 3, WPF_RESTORETOMAXIMIZED}}) {
        CMainFrame frame;
        frame.show();
        // Each frame starts from what the one before it stored, perhaps maximised. Setting the
        // full state, not just adding a flag, frees the case from that start.
        frame.setWindowState(c.state);
        ASSERT_TRUE(frame.close());
        const FramePlacement p = storedPlacement();
        EXPECT_EQ(p.showCmd, c.showCmd) << int(c.state);
        EXPECT_EQ(p.flags, c.flags) << int(c.state);
        // The stored rectangle is the normal one in every state. A maximised window that stored
        // its screen-filling size would have nothing to return to.
        EXPECT_EQ(p.normal.size(), QSize(800, 600)) << int(c.state);
    }
}

TEST_F(MainFrameTest, PlacementNeedsAllTenNumbers)
{
    struct Case
    {
        QString stored;
        bool maximised;
    };
    // Anything short of ten readable numbers counts as no placement and opens maximised: the empty
    // entry, the nine numbers and the "x". Of the two complete entries only the show command, 1 or
    // 3, decides.
    const std::vector<Case> cases = {
        {QString(), true},
        {QStringLiteral("0,1,-1,-1,-1,-1,40,30,840"), true},
        {QStringLiteral("0,1,-1,-1,-1,-1,40,30,840,630"), false},
        {QStringLiteral("0,3,-1,-1,-1,-1,40,30,840,630"), true},
        {QStringLiteral("0,1,-1,-1,-1,-1,x,30,840,630"), true},
    };
    for (const Case& c : cases) {
        WriteProfileString(kPlacementSection, kPlacementEntry, c.stored);
        CMainFrame frame;
        EXPECT_EQ(frame.windowState().testFlag(Qt::WindowMaximized), c.maximised) << c.stored.toStdString();
        // The size is compared only for the normal window, as a maximised one has the size of the
        // screen.
        if (!c.maximised) {
            EXPECT_EQ(frame.size(), QSize(800, 600));
        }
    }
    // Far off every screen, the rectangle comes back onto one.
    WriteProfileString(kPlacementSection, kPlacementEntry,
                       QStringLiteral("0,1,-1,-1,-1,-1,9000,9000,9800,9600"));
    CMainFrame frame;
    // The stored rectangle starts at 9000,9000. Taken as it is, the window would open where nobody
    // could reach it; touching the primary screen is all that is asked here.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(frame.geometry()));
}

TEST_F(MainFrameTest, ActivateFrameMapsShowCommandsToWindowStates)
{
    const Qt::WindowStates normal = Qt::WindowNoState, maximised = Qt::WindowMaximized,
                           minimised = Qt::WindowMinimized;
    struct Case
    {
        QString stored;
        int nCmdShow;
        Qt::WindowStates state;
    };
    const QString storedNormal = QStringLiteral("0,1,-1,-1,-1,-1,40,30,840,630");
    const QString storedMaximised = QStringLiteral("0,3,-1,-1,-1,-1,40,30,840,630");
    // Commands 1 and -1 follow the stored state, so a stored 3 opens maximised. 3 maximises
    // whatever was stored, 9 and 5 show the normal window even over a stored 3, and 2, 6 and 7
    // minimise. With nothing stored the window opens maximised.
    const std::vector<Case> cases = {
        {storedNormal, 1, normal},    {storedMaximised, 1, maximised}, {storedMaximised, -1, maximised},
        {storedNormal, 3, maximised}, {storedMaximised, 9, normal},    {storedMaximised, 5, normal},
        {storedNormal, 2, minimised}, {storedNormal, 6, minimised},    {storedNormal, 7, minimised},
        {QString(), 1, maximised},    {QString(), -1, maximised},      {QString(), 3, maximised},
    };
    for (const Case& c : cases) {
        WriteProfileString(kPlacementSection, kPlacementEntry, c.stored);
        CMainFrame frame;
        frame.ActivateFrame(c.nCmdShow);
        EXPECT_TRUE(frame.isVisible());
        // Qt also reports other states, such as the window being active; the mask leaves just the
        // two bits the table speaks of.
        EXPECT_EQ(frame.windowState() & (maximised | minimised), c.state)
            << c.stored.toStdString() << " " << c.nCmdShow;
        if (c.state == normal && !c.stored.isEmpty()) {
            EXPECT_EQ(frame.size(), QSize(800, 600));
        }
    }
    // A visible window that is not minimised stays as it is.
    WriteProfileString(kPlacementSection, kPlacementEntry, storedMaximised);
    CMainFrame frame;
    frame.showNormal();
    // The stored entry says maximised, and -1 follows it for a window not yet shown. Here the
    // window is already visible, so activating must not change what the user sees.
    frame.ActivateFrame(-1);
    EXPECT_FALSE(frame.isMaximized());
    frame.showMinimized();
    // Minimised is the exception: activating has to bring the window back.
    frame.ActivateFrame(-1);
    EXPECT_FALSE(frame.isMinimized());
}

// Stores a layout by closing a frame with its preview bar hidden, then builds new frames on it. A
// hidden preview bar means the layout was applied, a visible one that it was rejected, so this one
// bar tells the outcome in each block.
TEST_F(MainFrameTest, BarLayoutSurvivesARebuildUnlessItNamesAMissingBar)
{
    {
        CMainFrame frame;
        frame.show();
        frame.previewBar()->hide();
        ASSERT_TRUE(frame.close());
    }
    // Kept as the good list of bar ids; both altered lists below are this one with a single id
    // added.
    const QString bars = GetProfileString(kBarStateSection, QStringLiteral("Bars"));
    EXPECT_TRUE(bars.contains(QStringLiteral("59425")) && bars.contains(QStringLiteral("59426")));
    {
        CMainFrame frame;
        EXPECT_TRUE(frame.previewBar()->isHidden());
        EXPECT_FALSE(frame.leftBar()->isHidden());
        EXPECT_TRUE(frame.orderStatusBar()->isHidden());
        EXPECT_EQ(frame.dockWidgetArea(frame.previewBar()), Qt::LeftDockWidgetArea);
    }
    // Ids above 65535 count modulo 65536; a bar this frame lacks voids it all.
    WriteProfileString(kBarStateSection, QStringLiteral("Bars"), bars + QStringLiteral(",124961"));
    {
        CMainFrame frame;
        // 124961 - 65536 = 59425, an id already in the list, so the layout still counts as
        // complete.
        EXPECT_TRUE(frame.previewBar()->isHidden());
    }
    WriteProfileString(kBarStateSection, QStringLiteral("Bars"), bars + QStringLiteral(",59999"));
    {
        CMainFrame frame;
        // 59999 belongs to no bar of the frame. The layout is dropped as a whole, not just the
        // unknown id, and the preview bar is back at its default, visible.
        EXPECT_FALSE(frame.previewBar()->isHidden());
    }
}

TEST_F(MainFrameTest, SizeTextsGoToTheSkinOnly)
{
    struct Case
    {
        int total;
        double totalKB;
        int selected;
        double selectedKB;
        QString pane0, pane1;
    };
    // A size of 0 KB is told as "size unknown", for the total and the selection alike. No selected
    // files leave pane 1 empty, and a total of 0 empties both panes even though the second case
    // claims 3 selected. Sizes are rounded to one decimal: 1536.26 becomes 1536.3.
    const std::vector<Case> cases = {
        {5, 0.0, 0, 0.0, "  Total 5 files (size unknown)", ""},
        {0, 120.0, 3, 4.0, "", ""},
        {3, 1536.26, 2, 10.5, "  Total 3 files (1536.3 KB)", "Selected 2 files (10.5 KB)"},
        {4, 8.0, 2, 0.0, "  Total 4 files (8.0 KB)", "Selected 2 files (size unknown)"},
    };
    {
        FixtureSkin skin;
        // The flag has to be set before the frame is made, because the status labels are created
        // with the frame and only when a skin is in force; the last part of this test shows the
        // labels missing otherwise.
        m_app->m_bSkinAvailable = true;
        CMainFrame* frame = makeFrame();
        auto* status1 = frame->findChild<QLabel*>(QStringLiteral("status1"));
        ASSERT_NE(status1, nullptr);
        for (const Case& c : cases) {
            frame->SetSizeTexts(c.total, c.totalKB, c.selected, c.selectedKB);
            EXPECT_EQ(frame->GetStatusText(0), c.pane0);
            EXPECT_EQ(frame->GetStatusText(1), c.pane1);
            EXPECT_EQ(skin.skin()->elementText(QStringLiteral("status1")), c.pane0);
            EXPECT_EQ(skin.skin()->elementText(QStringLiteral("status2")), c.pane1);
            EXPECT_EQ(status1->text(), c.pane0);
        }
        frame->SetStatusText(1, QString(300, QLatin1Char('x')));
        // Of the 300 characters written, 255 are kept.
        EXPECT_EQ(frame->GetStatusText(1).size(), 255);
        // The frame is released while the skin of this block still exists, since its labels and
        // status texts work through that skin.
        m_app->SetMainFrame(nullptr);
    }
    // Without a skin nothing is shown or kept.
    FixtureSkin skin;
    // A skin is loaded, yet the application's flag says there is none, and the flag decides: no
    // labels, no stored text and nothing passed to the skin.
    m_app->m_bSkinAvailable = false;
    CMainFrame* frame = makeFrame();
    EXPECT_EQ(frame->findChild<QLabel*>(QStringLiteral("status1")), nullptr);
    frame->SetSizeTexts(5, 0.0, 0, 0.0);
    EXPECT_EQ(frame->GetStatusText(0), QString());
    EXPECT_EQ(skin.skin()->elementText(QStringLiteral("status1")), QString());
}

TEST_F(MainFrameTest, ProgressRunsThroughTheSkinsProgressElement)
{
    FixtureSkin skin;
    m_app->m_bSkinAvailable = true;
    CMainFrame* frame = makeFrame();
    frame->setMainView(&m_view);
    CSkinObject* s = skin.skin();

    // Before any Begin a step does nothing.
    frame->StepProgress();
    // With no total set there is nothing to divide by, so an early step must leave position and
    // extent at 0.
    EXPECT_EQ(frame->ProgressPosition(), 0);
    EXPECT_EQ(s->progressExtent(), 0);

    struct Case
    {
        int total;
        std::vector<int> extents;
    };
    // The full extent is 300 and each step shows 300 * done / total, rounded. With 7 files the
    // steps come to 42.86, 85.71 and 128.57, shown as 43, 86 and 129; cutting off the fraction
    // would give 42, 85 and 128.
    for (const Case& c : {Case{4, {75, 150, 225, 300}}, Case{3, {100, 200, 300}}, Case{7, {43, 86, 129}}}) {
        // BeginProgress puts its own text, here empty, over this one and EndProgress brings it
        // back, so the old text has to be in place before the begin.
        frame->SetStatusText(0, QStringLiteral("before"));
        frame->BeginProgress(1, QStringLiteral("Loading"), c.total);
        EXPECT_EQ(frame->GetStatusText(0), QString());
        EXPECT_TRUE(s->isElementShown(QStringLiteral("progress1")));
        EXPECT_TRUE(s->isElementShown(QStringLiteral("cancel")));
        EXPECT_EQ(s->progressExtent(), 0);
        for (int extent : c.extents) {
            frame->StepProgress();
            EXPECT_EQ(s->progressExtent(), extent) << c.total;
        }
        // The widget itself has to follow the skin's number. The last extent of the case is
        // expected, which for 7 files is 129 because that run stops after three steps.
        EXPECT_EQ(frame->findChild<QWidget*>(QStringLiteral("progress1"))->width(), c.extents.back());
        frame->EndProgress();
        EXPECT_EQ(frame->GetStatusText(0), QStringLiteral("before"));
        EXPECT_FALSE(s->isElementShown(QStringLiteral("progress1")));
        EXPECT_EQ(frame->ProcessingKind(), 0);
    }

    // The skin's "cancel" stops what the progress belongs to, then ends it;
    // after the end the frame is no longer the consumer.
    frame->BeginProgress(1, QString(), 5);
    s->fireElement(QStringLiteral("cancel"));
    frame->BeginProgress(2, QString(), 5);
    frame->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    // The first argument of BeginProgress decides what is stopped: 1 ends in Kill_TN_Provider and
    // 2 in StopProcessing. One cancel is fired at the skin and the other clicked on the button, so
    // both ways in are covered.
    EXPECT_EQ(m_view.calls, QStringList({"Kill_TN_Provider", "StopProcessing"}));
    EXPECT_EQ(frame->ProgressTotal(), 0);
    s->fireElement(QStringLiteral("cancel"));
    // The progress has ended, so a further cancel reaches nobody and the count stays at two.
    EXPECT_EQ(m_view.calls.size(), 2);

    // Without a skin in force a progress never starts.
    m_app->m_bSkinAvailable = false;
    // The skin object is still loaded, but the flag is looked at when a progress begins. The total
    // therefore stays 0 and the step after it has no effect.
    frame->BeginProgress(1, QString(), 5);
    frame->StepProgress();
    EXPECT_EQ(frame->ProgressTotal(), 0);
    EXPECT_EQ(s->progressExtent(), 0);
}

namespace {

// WCAG's contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each sRGB channel is made linear first and then weighted, green counting
    // most and blue least.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top whichever argument it was, so the order of the arguments does
    // not matter. White on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A nearly black window with light text roles. A skin that fixed a dark text colour, instead of
// taking the palette's, would fall under the 4.5 asked for on this one.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x20, 0x22, 0x26));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x34, 0x36, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x60));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe0));
    return p;
}

// The message handler is a plain function pointer and cannot carry a capture, so what it collects
// has to be global; the test clears it before use.
QStringList g_styleWarnings;
void recordStyleWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug output is ignored, and of the rest only messages that mention a style are kept, so
    // unrelated warnings from the platform do not fail the test.
    if (type != QtDebugMsg && text.contains(QLatin1String("style"), Qt::CaseInsensitive))
        g_styleWarnings << text;
}

} // namespace

// The skin that ships beside zunt: it loads without a complaint from the
// style sheet parser; every form and control
// type the program tags has its rule; the frame's status texts, progress and
// cancel work through it; and its colours come from the desktop's palette, so
// a dark desktop keeps every text readable.
TEST_F(MainFrameTest, TheShippedSkinShowsStatusProgressAndCancel)
{
    const QString programDir = QStringLiteral(ZUNT_PROGRAM_DIR);
    QFile file(QDir(programDir).filePath(QString::fromLatin1(zel::ui::kSkinFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no skin beside zunt in " << programDir.toStdString();
    const QString sheet = QString::fromUtf8(file.readAll());
    // The types are looked up as property selectors, such as [skin="Label"], and the elements
    // below as object names. This only proves that a rule is present; the later part of the test
    // shows that it works.
    for (const char* type : {"FormStandart", "FormUntitled", "Label", "Button", "Check Box", "Radio Button",
                             "Button.NewGallery", "Button.Profile", "Button.CheckOrders"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("[skin=\"%1\"]").arg(QLatin1String(type)))) << type;
    for (const char* element : {"#status1", "#status2", "#progress1", "#cancel"})
        EXPECT_TRUE(sheet.contains(QLatin1String(element))) << element;

    g_styleWarnings.clear();
    // Installed before the skin is loaded, because the parser complains while the style sheet is
    // being applied.
    const QtMessageHandler previous = qInstallMessageHandler(recordStyleWarnings);
    const QPalette desktop = QApplication::palette();
    // Handler, style sheet, palette and current skin are all shared by the process. The undo sits
    // in a destructor because a failed ASSERT leaves the test by returning, which would skip any
    // lines at its end.
    struct Restore
    {
        QtMessageHandler handler;
        QPalette palette;
        ~Restore()
        {
            qInstallMessageHandler(handler);
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
            CSkinObject::setCurrent(nullptr);
        }
    } restore{previous, desktop};

    CSkinDlg host;
    ASSERT_TRUE(zel::ui::initSkinHost(host, programDir));
    m_app->m_bSkinAvailable = true;

    CMainFrame* frame = makeFrame();
    frame->setMainView(&m_view);
    frame->show();
    auto* status1 = frame->findChild<QLabel*>(QStringLiteral("status1"));
    auto* status2 = frame->findChild<QLabel*>(QStringLiteral("status2"));
    auto* cancel = frame->findChild<QPushButton*>(QStringLiteral("cancel"));
    auto* progress = frame->findChild<QWidget*>(QStringLiteral("progress1"));
    ASSERT_TRUE(status1 && status2 && cancel && progress);

    frame->SetStatusText(0, QStringLiteral("Creating thumbnails"));
    frame->SetStatusText(1, QStringLiteral("30 files"));
    EXPECT_EQ(status1->text(), QStringLiteral("Creating thumbnails"));
    EXPECT_EQ(status2->text(), QStringLiteral("30 files"));

    frame->BeginProgress(1, QString(), 30);
    // The click further down goes to a position on the button, so progress and button have to be
    // really on screen first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->isVisible() && cancel->isVisible(); }));
    for (int i = 0; i < 10; ++i)
        frame->StepProgress();
    // Ten of 30 steps over an extent of 300 make 100.
    EXPECT_EQ(progress->width(), 100);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(m_view.calls, QStringList{"Kill_TN_Provider"});
    EXPECT_EQ(frame->ProgressTotal(), 0);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(status1->text(), QStringLiteral("Creating thumbnails")) << "the text before the progress comes back";

    // The frame made under the desktop's palette goes away, so that the loop can build a new one
    // under each palette it tries.
    m_app->SetMainFrame(nullptr);

    // Readable on a light and on a dark desktop: each skinned text against
    // the colour it is drawn on.
    for (const QPalette& palette : {desktop, darkPalette()}) {
        // Set before the frame and the form are created, so both take their colours from the
        // palette being tried.
        QApplication::setPalette(palette);
        CMainFrame* frame = makeFrame();
        auto* status1 = frame->findChild<QLabel*>(QStringLiteral("status1"));
        auto* status2 = frame->findChild<QLabel*>(QStringLiteral("status2"));
        ASSERT_TRUE(status1 && status2);
        // Style sheet colours reach a widget's palette when it is polished, which normally happens
        // on first showing. These labels are never shown, so it is asked for here.
        status1->ensurePolished();
        status2->ensurePolished();
        QDialog form;
        auto* label = new QLabel(QStringLiteral("Label"), &form);
        auto* button = new QPushButton(QStringLiteral("Button"), &form);
        auto* check = new QCheckBox(QStringLiteral("Check"), &form);
        auto* radio = new QRadioButton(QStringLiteral("Radio"), &form);
        ASSERT_TRUE(SkinDialogForm(&form));
        SkinDialogControls(&form);
        SkinDialogForm(check, QStringLiteral("Check Box"));
        SkinDialogForm(radio, QStringLiteral("Radio Button"));
        // A rule chosen by a property is not looked up again when the property changes.
        // Unpolishing and polishing makes the style match the skin types given just above.
        for (QWidget* w : std::initializer_list<QWidget*>{&form, label, button, check, radio}) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
        const QColor window = form.palette().color(QPalette::Window);
        EXPECT_EQ(window, palette.color(QPalette::Window)) << "the form follows the desktop";
        for (QWidget* w : std::initializer_list<QWidget*>{label, check, radio})
            EXPECT_GE(contrast(w->palette().color(QPalette::WindowText), window), 4.5)
                << w->metaObject()->className() << " on " << window.name().toStdString();
        // The button is measured against its own face and not against the window, since its text
        // is drawn there.
        EXPECT_GE(contrast(button->palette().color(QPalette::ButtonText), button->palette().color(QPalette::Button)),
                  4.5);
        // Every box and mark shows, on a light and on a dark window (the
        // desktop's own style may draw a box in the window's colour and a
        // chosen one as a speck): a box's edge stands out from the window
        // (3:1, as asked of any control's outline), and the mark of a ticked
        // one covers a fair part of the box and stands out from what it
        // covers.
        const auto indicator = [&](QAbstractButton* b, bool checked) {
            b->setChecked(checked);
            b->resize(b->sizeHint());
            QStyleOptionButton option;
            option.initFrom(b);
            const QStyle::SubElement element =
                qobject_cast<QCheckBox*>(b) ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator;
            QImage shot(b->size(), QImage::Format_ARGB32);
            shot.fill(window);
            b->render(&shot);
            return shot.copy(b->style()->subElementRect(element, &option, b));
        };
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{check, radio}) {
            const std::string what = b->metaObject()->className() + std::string(" on ") + window.name().toStdString();
            const QImage off = indicator(b, false);
            const QImage on = indicator(b, true);
            ASSERT_FALSE(off.isNull()) << what;
            // The strongest contrast found anywhere in the unticked box counts as its edge, so a
            // thin outline is enough.
            double edge = 0;
            int marked = 0; // pixels the tick changes by 3:1 or more
            for (int y = 0; y < off.height(); ++y)
                for (int x = 0; x < off.width(); ++x) {
                    const QColor before = off.pixelColor(x, y), after = on.pixelColor(x, y);
                    edge = std::max(edge, contrast(before, window));
                    // Ticked and unticked pictures are compared at the same place, so only what
                    // the mark itself changes is counted, and faint changes under 3:1 are left
                    // out.
                    marked += contrast(after, before) >= 3.0 ? 1 : 0;
                }
            EXPECT_GE(edge, 3.0) << "unticked box of the " << what;
            // At least 15 percent of the area, written without a division: a box of 13 x 13 has
            // 169 pixels and needs 26 marked ones, since 2600 reaches 2535 and 2500 does not.
            EXPECT_GE(marked * 100, off.width() * off.height() * 15) << "mark of the " << what;
        }
        for (QLabel* status : {status1, status2})
            EXPECT_GE(contrast(status->palette().color(QPalette::WindowText),
                               frame->statusBar()->palette().color(QPalette::Window)),
                      4.5)
                << window.name().toStdString();
        m_app->SetMainFrame(nullptr);
    }
    // Checked last, so that complaints raised while either palette was in use count as well as
    // those from loading.
    EXPECT_EQ(g_styleWarnings, QStringList());
}

TEST_F(MainFrameTest, TimerOneTicksTheScheduleWithTheFramesClock)
{
    // Read when the frame is constructed, so it has to be set before makeFrame; the frame then has
    // a run due one second after the clock's time.
    m_app->m_Settings.AF.AF_on_startup = true;
    CMainFrame* frame = makeFrame();
    EXPECT_EQ(frame->DelayedAFStart(), kNow + 1);
    EXPECT_EQ(frame->LastAFStart(), 0);
    auto* timer = frame->findChild<QTimer*>(QStringLiteral("afTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    // WM_USER+109 is answered and starts nothing.
    g_now = kNow + 1;
    // A posted message is delivered only when events are processed. The schedule is due at this
    // very second, so an unchanged value shows that the message did not start it.
    zel::ui::postMessage(frame, WM_USER_AF);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->DelayedAFStart(), kNow + 1);
    // The tick in the start-up second runs it (the run itself fails without
    // a service client, quietly).
    frame->OnTimer();
    // The run is recorded with the clock's time and the schedule is cleared even though the run
    // fails; otherwise each later tick would try again.
    EXPECT_EQ(frame->LastAFStart(), kNow + 1);
    EXPECT_EQ(frame->DelayedAFStart(), 0);

    // The dialog lock's schedule reaches the frame the application holds.
    m_app->SetAFPending(true);
    {
        CLockAF dialog;
    }
    EXPECT_EQ(frame->DelayedAFStart(), kNow + 2);
    m_app->SetAFPending(false);

    m_app->m_Settings.AF.AF_on_startup = false;
    // This second frame is not the application's. Built with the setting off it has nothing
    // scheduled, and a direct call then counts from the same clock.
    CMainFrame quiet;
    EXPECT_EQ(quiet.DelayedAFStart(), 0);
    quiet.ScheduleDelayedAF();
    EXPECT_EQ(quiet.DelayedAFStart(), kNow + 2);
}

TEST_F(MainFrameTest, IdleRuleSavesAStoreAtTenAndElevenOnly)
{
    CMainFrame* frame = makeFrame();
    frame->setMainView(&m_view);
    // OnIdle answers whether it wants another turn. It does up to 10, and the turn at 11 still
    // saves although it answers no; so 10 and 11 each save once and 12 does nothing.
    for (int n = 0; n <= 12; ++n) {
        const int before = m_view.saveDirty;
        EXPECT_EQ(m_app->OnIdle(n), n <= 10) << n;
        EXPECT_EQ(m_view.saveDirty - before, (n == 10 || n == 11) ? 1 : 0) << n;
    }
    // Driven by the event loop when it is about to wait: one idle period
    // saves twice; only an input or posted event starts the count again.
    auto runLoop = [] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runLoop();
    // The first loop uses up whatever idle count the set-up left open, so the saves it caused are
    // wiped before counting.
    m_view.saveDirty = 0;
    runLoop();
    // The timer that ends the loop is neither an input nor a posted message, so it must not
    // restart the count; otherwise an idle program would save again and again.
    EXPECT_EQ(m_view.saveDirty, 0);
    // Any posted message will do. It restarts the idle count, which then runs through 10 and 11
    // and gives the two saves expected.
    zel::ui::postMessage(frame, zel::ui::WM_USER + 1);
    runLoop();
    EXPECT_EQ(m_view.saveDirty, 2);
}

TEST_F(MainFrameTest, DeleteGalleryAsksByCreationTypeAndRefusesAGalleryInTransfer)
{
    zel::test::TempFolder tf;
    const QString root = tf.file(QStringLiteral("Galleries"));
    QDir().mkpath(root + QStringLiteral("/Made"));
    QDir().mkpath(root + QStringLiteral("/Found"));
    // The last number is the gallery's creation type, which picks the question: Made has 0, Found
    // has 1, meaning it lies on an original folder and gets the stronger warning.
    makeCatalogue(tf.file(QStringLiteral("ZEL.MDB")), root, {{10, 0, "Made", 0}, {11, 0, "Found", 1}});
    m_app->m_pDB = std::make_unique<CZELDB>();
    ASSERT_TRUE(m_app->m_pDB->Open(tf.file(QStringLiteral("ZEL.MDB"))));
    ASSERT_TRUE(m_app->m_pDB->LoadGalleryRoots(root));
    ASSERT_TRUE(m_app->m_pDB->LoadGalleries());
    CMainFrame* frame = makeFrame();
    frame->setMainView(&m_view);
    frame->setLeftPanel(&m_panel);
    m_app->m_ContentKind = 2;

    const QString k304 = QStringLiteral("Are you sure you want to delete gallery Made?");
    const QString k332 =
        QStringLiteral("ATTENTION! You are about to delete a gallery, created on an original folder! "
                       "All images from that folder will be erased from your computer!");
    struct Case
    {
        int gallery;
        int answer;
        QString question;
    };
    // Neither case answers yes: one says No, the other Cancel. Both must leave the gallery in the
    // catalogue.
    for (const Case& c : {Case{10, zel::ui::IDNO, k304}, Case{11, zel::ui::IDCANCEL, k332}}) {
        m_panel.current = c.gallery;
        zel::test::MessageBoxRecorder boxes;
        boxes.answer(c.answer);
        EXPECT_TRUE(frame->OnCommand(ID_DELETE_GALLERY));
        ASSERT_EQ(boxes.calls().size(), 1);
        EXPECT_EQ(boxes.calls()[0].text, c.question);
        // The second button is the default, so pressing Enter without reading answers No.
        EXPECT_EQ(boxes.calls()[0].flags,
                  unsigned(zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION | zel::ui::MB_DEFBUTTON2));
        EXPECT_NE(m_app->m_pDB->GetGallery(c.gallery), nullptr);
    }

    m_panel.current = 10;
    // The transfer check comes before the question: the single box that appears is the error, and
    // the gallery stays.
    m_view.inTransfer = {10};
    {
        zel::test::MessageBoxRecorder boxes;
        EXPECT_TRUE(frame->OnCommand(ID_DELETE_GALLERY));
        EXPECT_EQ(boxes.texts(),
                  QStringList{"There is running uploading process for gallery Made. It is locked untill "
                              "the process ended."});
        // The icon of a message box lies in bits 4 to 7 of its flags, and the mask leaves just
        // that part.
        EXPECT_EQ(boxes.calls()[0].flags & 0xF0, unsigned(zel::ui::MB_ICONERROR));
    }
    EXPECT_NE(m_app->m_pDB->GetGallery(10), nullptr);

    m_view.inTransfer.clear();
    {
        zel::test::MessageBoxRecorder boxes;
        boxes.answer(zel::ui::IDYES);
        EXPECT_TRUE(frame->OnCommand(ID_DELETE_GALLERY));
    }
    // A yes removes the gallery from the database, its folder from the disk and its entry from the
    // panel, and the current gallery moves on to 11, the one left. Found and its folder must not
    // be touched.
    EXPECT_EQ(m_app->m_pDB->GetGallery(10), nullptr);
    EXPECT_FALSE(QDir(root + QStringLiteral("/Made")).exists());
    EXPECT_TRUE(QDir(root + QStringLiteral("/Found")).exists());
    EXPECT_EQ(m_panel.removed, QList<int>{10});
    EXPECT_EQ(m_app->m_CurrentGalleryID, 11);

    // Disabled with no current gallery in the panel.
    m_panel.current = -1;
    EXPECT_FALSE(frame->OnCommand(ID_DELETE_GALLERY));
}

TEST_F(MainFrameTest, StartUpThroughTheFactoryMakesTheTitleAndSchedulesPendingRuns)
{
    zel::test::TempFolder tf;
    const QString galleries = tf.file(QStringLiteral("Galleries"));
    QDir().mkpath(galleries);
    writeStartSettings(tf, galleries);
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraURL"),
                       QStringLiteral("www.velmora.test"));
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraUSER"), QStringLiteral("studio"));
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraPassword"), QStringLiteral("pw"));

    zel::test::MessageBoxRecorder boxes;
    CZELApp app;
    auto* frame = startWithMainFrame(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app.GetMainWnd(), frame);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("HALDORIN - Wedding"));
    EXPECT_TRUE(frame->isVisible());
    // Nothing is scheduled by the start itself, so the value seen after the block can come only
    // from the lock.
    EXPECT_EQ(frame->DelayedAFStart(), 0);
    {
        // The pending run is announced while the lock is held and must wait. When the block ends
        // the count drops to 0 and the run is set for one second ahead, kNow + 1, as the clock has
        // not moved.
        CLockAF dialog;
        app.SetAFPending(true);
        EXPECT_EQ(app.OpenDialogCount(), 1);
    }
    EXPECT_EQ(app.OpenDialogCount(), 0);
    EXPECT_EQ(frame->DelayedAFStart(), kNow + 1);
    app.SetAFPending(false);
    app.ExitInstance();
}

// zunt reopens on the last folder, its thumbnails still being made, and the
// folder tree selects that folder and shows it.
TEST_F(MainFrameTest, AtStartTheTreeSelectsAndRevealsTheFolderTheViewShows)
{
    zel::test::TempFolder tf;
    const QString galleries = tf.file(QStringLiteral("Galleries"));
    const QString studio = tf.file(QStringLiteral("Pictures/Studio"));
    QDir().mkpath(galleries);
    QDir().mkpath(studio);
    // Twelve folders, Other00 to Other11, sort ahead of Studio and push it down the tree, so the
    // tree may have to scroll to show it.
    for (int i = 0; i < 12; ++i)
        QDir().mkpath(tf.file(QStringLiteral("Pictures/Other%1").arg(i, 2, 10, QLatin1Char('0'))));
    // Real pictures give the view thumbnails to make, so the tree has to find its folder while
    // that work is under way.
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(photo.save(studio + QStringLiteral("/IMG_%1.jpg").arg(i), "JPG"));
    writeStartSettings(tf, galleries);
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("LastFolder"), studio);

    zel::test::MessageBoxRecorder boxes;
    CZELApp app;
    auto* frame = startWithMainFrame(app);
    ASSERT_NE(frame, nullptr);
    auto* panel = frame->findChild<CControlForm*>();
    ASSERT_NE(panel, nullptr);
    // The application and the panel have to agree on the folder; either could be right while the
    // other still shows the default.
    EXPECT_EQ(app.m_CurrentFolder, studio);
    EXPECT_EQ(panel->GetSelectedFolder(), studio);
    CZELFolderTreeCtrl* tree = panel->tree();
    QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    // Being the current item is not enough, as it may lie outside the visible part. Its rectangle
    // has to fit in the viewport entirely.
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualItemRect(item))) << "scrolled out of sight";
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("HALDORIN - Wedding"));
    app.ExitInstance();
}

TEST_F(MainFrameTest, WindowShowsToolBarColourBackgroundAndOrderBarInKindThreeOnly)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    m_app->m_Settings.ClrBkGround = 0x00336699; // 0x00BBGGRR
    WriteProfileString(kPlacementSection, kPlacementEntry, QStringLiteral("0,1,-1,-1,-1,-1,0,0,1024,768"));
    CMainFrame* frame = makeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_EQ(frame->size(), QSize(1024, 768));
    m_app->SetContentKind(1);

    // Takes the colour from a picture of the whole frame, so what is tested is what finally lies
    // on top at that point and not what the widget alone would draw.
    auto pixelAt = [&](QWidget* w, QPoint p) {
        return frame->grab().toImage().pixelColor(w->mapTo(frame, p));
    };
    QToolBar* toolBar = frame->toolBar();
    // A spot close to the right end and half way down, where the bar's background is expected and
    // no button.
    EXPECT_EQ(pixelAt(toolBar, QPoint(toolBar->width() - 4, toolBar->height() / 2)),
              QColor(0x8D, 0x95, 0x9C));
    QWidget* central = frame->centralWidget();
    // The setting keeps red in its lowest byte: 0x00336699 is red 0x99, green 0x66 and blue 0x33,
    // so the bytes appear here in reverse.
    EXPECT_EQ(pixelAt(central, central->rect().center()), QColor(0x99, 0x66, 0x33));
    EXPECT_TRUE(frame->orderStatusBar()->isHidden());

    m_app->SetContentKind(3);
    // Showing the bar only asks for a new layout; the short wait lets it happen before position
    // and height are read.
    QTest::qWait(20);
    QToolBar* orderBar = frame->orderStatusBar();
    EXPECT_FALSE(orderBar->isHidden());
    EXPECT_GE(orderBar->height(), 32);
    EXPECT_GT(orderBar->y(), toolBar->y());
    // The picture lies across the bar.
    auto* picture = orderBar->findChild<QLabel*>(QStringLiteral("1"));
    EXPECT_GE(picture->width(), orderBar->width() / 2);
    m_app->SetContentKind(2);
    EXPECT_TRUE(orderBar->isHidden());
}

// The whole window at 1024 x 768 against the committed picture, at most 2 off
// per channel. scripts/update-frame-golden writes a new picture.
TEST_F(MainFrameTest, WindowMatchesTheGoldenImage)
{
    // Font, background colour and placement are fixed because each of them changes pixels; left to
    // the machine's defaults, the picture would differ from desktop to desktop.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    m_app->m_Settings.ClrBkGround = 0x00336699;
    WriteProfileString(kPlacementSection, kPlacementEntry, QStringLiteral("0,1,-1,-1,-1,-1,0,0,1024,768"));
    CMainFrame* frame = makeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    m_app->SetContentKind(1);
    // Brings the enabled state of the commands up to date before the picture is taken, as this
    // would otherwise wait for an idle turn.
    frame->updateCommandUI();
    QTest::qWait(20);
    // Both pictures are brought to the same format, so the comparison deals with plain colours and
    // not with differing storage.
    const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1024, 768));

    const QString golden =
        qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/tests/ui/frame/golden/main_frame.png");
    // Only the presence of the variable counts, not its value. The run that writes the picture
    // ends as skipped, because comparing a picture with itself would prove nothing.
    if (qEnvironmentVariableIsSet("ZEL_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        ASSERT_TRUE(shot.save(golden));
        GTEST_SKIP() << "golden image written";
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_RGB32);
    // A picture that is missing or cannot be read loads as an empty image, so it fails here with
    // its path and the loop never reads outside it.
    ASSERT_EQ(expected.size(), shot.size()) << golden.toStdString();
    int worst = 0;
    QPoint where;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
            // The largest of the three channel differences counts. 100,50,50 against 103,50,49
            // gives 3 and fails, while being 2 off in all three channels passes.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > worst) {
                worst = d;
                where = QPoint(x, y);
            }
        }
    }
    EXPECT_LE(worst, 2) << "at " << where.x() << "," << where.y();
}

// In the Details view what is highlighted is what is selected, whichever
// widget has the focus when the keys come: every cell of each chosen row on
// the selection colour and no other, the status bar telling those files, and
// Upload Full Images enabled for them. The keys go to the focused widget
// through the window's own shortcuts, as a user's do.
TEST_F(MainFrameTest, ADetailsSelectionMadeWithTheKeysIsWhatTheCommandsCount)
{
    zel::test::TempFolder tf;
    const QString galleries = tf.file(QStringLiteral("Galleries"));
    QDir().mkpath(galleries);
    writeStartSettings(tf, galleries);
    for (const char* name : {"VelmoraURL", "VelmoraUSER", "VelmoraPassword"})
        WriteProfileString(QStringLiteral("Settings"), QString::fromLatin1(name), QStringLiteral("x"));
    // The shipped skin shows the status texts.
    zel::app::setProgramFolder(QStringLiteral(ZUNT_PROGRAM_DIR));
    const QPalette desktop = QApplication::palette();
    // Undoes the process-wide settings even when an ASSERT returns early. The application is
    // declared later and so destroyed first, before its style sheet is taken away.
    const auto restore = qScopeGuard([&] {
        zel::app::setProgramFolder(QString());
        qApp->setStyleSheet(QString());
        QApplication::setPalette(desktop);
    });

    zel::test::MessageBoxRecorder boxes;
    CZELApp app;
    CMainFrame* frame = startWithMainFrame(app);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(app.m_bSkinAvailable);
    const QString folder = app.m_pDB->GetGalleryPath(100);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    std::vector<qint64> sizes;
    for (int i = 0; i < names.size(); ++i) {
        // Width and colour differ from file to file so that the sizes on disk tend to differ too,
        // and a wrong set of rows shows in the total. The sizes are read back because JPEG
        // compression decides them.
        QImage photo(320 + 40 * i, 240, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(60 * i, 200, 200));
        const QString path = folder + QLatin1Char('/') + names[i];
        ASSERT_TRUE(photo.save(path, "JPG"));
        sizes.push_back(QFileInfo(path).size());
    }
    frame->resize(1400, 900);
    frame->showNormal();
    QApplication::setActiveWindow(frame);
    // Qt names a focused widget only for the active window, and the window's shortcuts need it
    // active as well, so no key may be sent before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    auto* form = frame->findChild<CMainForm*>();
    auto* panel = frame->findChild<CControlForm*>();
    ASSERT_TRUE(form && panel);
    // Waits until the thumbnails are done, for up to a minute, and then briefly for the events
    // that follow; a provider still working could change the rows during a check.
    const auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isProviderRunning(); }, 60000));
        QTest::qWait(20);
    };
    // Sends the key to whatever widget has the focus and not to the grid, since the test is about
    // keys pressed while something else is focused.
    const auto keys = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, mods);
        QCoreApplication::processEvents();
    };
    app.SetCurrentGallery(100, -1);
    app.SetContentKind(2);
    settle();
    form->setFocus();
    keys(Qt::Key_D, Qt::ControlModifier); // Details
    settle();
    CReportGrid* grid = form->detailsGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible());
    // Four pictures and the heading, which is row 0; loops over the files therefore start at 1.
    ASSERT_EQ(grid->GetRowCount(), 5);
    const QColor kSelection(0x85, 0xB4, 0xE3); // the details grid's own
    // Rows are found by name because a click on a heading may reorder them, so a fixed number
    // would not stay with its file.
    const auto rowOf = [&](const QString& name) {
        for (int row = 1; row < grid->GetRowCount(); ++row)
            if (grid->GetItemText(row, 0) == name)
                return row;
        return -1;
    };
    const auto centre = [&](int row, int col) {
        RECT r;
        EXPECT_TRUE(grid->GetCellRect(row, col, r));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // Everything one step leaves: the cells, their colour, the status text,
    // the command's state and what the command would take.
    const auto expectChosen = [&](const QStringList& chosen, const std::string& how) {
        SCOPED_TRACE(how);
        QCoreApplication::processEvents();
        const QImage shot = grid->viewport()->grab().toImage();
        qint64 bytes = 0;
        for (int row = 1; row < grid->GetRowCount(); ++row) {
            const QString name = grid->GetItemText(row, 0);
            const bool on = chosen.contains(name);
            if (on)
                bytes += sizes[size_t(names.indexOf(name))];
            for (int col = 0; col < grid->GetColumnCount(); ++col) {
                RECT r;
                ASSERT_TRUE(grid->GetCellRect(row, col, r));
                EXPECT_EQ(grid->IsCellSelected(row, col), on) << name.toStdString() << " column " << col;
                // The sampled pixel lies 2 in from the right edge and 2 below the top, where no
                // text is expected. A column cut off by the window is sampled at the visible edge,
                // and one that lies wholly outside is skipped.
                const int x = std::min(r.right, shot.width() - 1) - 2; // the window may cut the last column
                if (x > r.left) {
                    EXPECT_EQ(QColor(shot.pixel(x, r.top + 2)) == kSelection, on)
                        << name.toStdString() << " column " << col << " drawn";
                }
            }
        }
        EXPECT_EQ(form->SelectedCount(2), int(chosen.size()));
        // The expected text is worked out from the file sizes: two files of 3072 bytes together
        // give "Selected 2 files (3.0 KB)".
        EXPECT_EQ(frame->GetStatusText(1),
                  chosen.isEmpty() ? QString()
                                   : QString::asprintf("Selected %d files (%.1f KB)", int(chosen.size()),
                                                       double(bytes) / 1024.0));
        // The status is worked out when asked for, while the action shows the new state only after
        // the refresh in the next line; both have to agree with the selection.
        EXPECT_EQ(frame->commandStatus(ID_UPLOAD_FULL_IMAGES).enabled, !chosen.isEmpty());
        frame->updateCommandUI(); // as the idle turn does
        EXPECT_EQ(frame->commandAction(ID_UPLOAD_FULL_IMAGES)->isEnabled(), !chosen.isEmpty());
    };
    const auto clickCell = [&](const QString& name, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, centre(rowOf(name), col));
        QCoreApplication::processEvents();
    };
    const auto clickHeading = [&](int col) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(0, col));
        QCoreApplication::processEvents();
    };
    const auto deselect = [&] {
        frame->OnCommand(ID_DESELECT_ALL); // disabled with nothing chosen
        expectChosen({}, "Deselect All");
    };
    expectChosen({}, "nothing chosen");

    // Ctrl+A wherever the focus stands.
    const struct
    {
        const char* where;
        std::function<void()> focus;
    } places[] = {
        {"the grid, a row clicked", [&] { clickCell("b.jpg", 1); }},
        {"the grid, the name of a row clicked", [&] { clickCell("c.jpg", 0); }},
        {"the grid, no row current", [&] {
             grid->SetFocusCell(-1, -1);
             grid->setFocus();
         }},
        {"the grid, a heading clicked", [&] { clickHeading(0); }},
        {"the galleries list", [&] {
             ASSERT_TRUE(panel->galleryList()->isVisible());
             panel->galleryList()->setFocus();
         }},
        {"the thumbnails switched to Details", [&] {
             keys(Qt::Key_B, Qt::ControlModifier);
             settle();
             ASSERT_FALSE(grid->isVisible());
             // The lower right corner lies clear of the four thumbnails, so the click gives the
             // view the focus without choosing a picture.
             QTest::mouseClick(form->viewport(), Qt::LeftButton, {}, form->viewport()->rect().bottomRight() - QPoint(5, 5));
             keys(Qt::Key_D, Qt::ControlModifier);
             settle();
             ASSERT_TRUE(grid->isVisible());
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        // Each place starts with nothing chosen, so a full selection afterwards is the work of
        // this Ctrl+A and not left over from the place before.
        deselect();
        place.focus();
        keys(Qt::Key_A, Qt::ControlModifier);
        expectChosen(names, "Ctrl+A");
    }

    // The rows chosen by Shift with the arrows and the mouse, and Ctrl.
    deselect();
    // A plain click chooses the row and makes it the anchor from which the Shift steps below are
    // measured.
    clickCell("b.jpg", 0);
    expectChosen({"b.jpg"}, "a click on a name");
    keys(Qt::Key_Down, Qt::ShiftModifier);
    keys(Qt::Key_Down, Qt::ShiftModifier);
    expectChosen({"b.jpg", "c.jpg", "d.jpg"}, "Shift+Down twice");
    // The range shrinks from its moving end: b to d becomes b to c, and the anchor b stays.
    keys(Qt::Key_Up, Qt::ShiftModifier);
    expectChosen({"b.jpg", "c.jpg"}, "then Shift+Up");
    // The anchor is still b, so the range turns round to a and b, and c falls out of the
    // selection.
    clickCell("a.jpg", 4, Qt::ShiftModifier);
    expectChosen({"a.jpg", "b.jpg"}, "Shift+click above the anchor");
    clickCell("d.jpg", 2, Qt::ControlModifier);
    expectChosen({"a.jpg", "b.jpg", "d.jpg"}, "Ctrl+click adds a row");
    // a was chosen, so this click takes it out while b and d stay, leaving rows that are not next
    // to each other.
    clickCell("a.jpg", 3, Qt::ControlModifier);
    expectChosen({"b.jpg", "d.jpg"}, "Ctrl+click takes one away");
    clickHeading(2);
    expectChosen({"b.jpg", "d.jpg"}, "a heading click keeps the rows");
    // The heading click left the rows chosen but none current. Shift has no row to extend from, so
    // the key starts afresh at the first row and replaces b and d.
    keys(Qt::Key_Down, Qt::ShiftModifier);
    expectChosen({"a.jpg"}, "with no row current a move key starts at the first");
    keys(Qt::Key_Down, Qt::ShiftModifier);
    expectChosen({"a.jpg", "b.jpg"}, "then Shift+Down extends from it");
    app.ExitInstance();
}
