// The left panel and the galleries list, driven with real mouse and key
// events, offscreen.

// Local
#include "app/ZELApp.h"
#include "core/settings/Settings.h"
#include "core/ui/SkinHost.h"
#include "controls/buttons/FlatTipButton.h"
#include "controls/layout/SizeDockBar.h"
#include "controls/tabs/TabCtrl.h"
#include "platform/db/Database.h"
#include "platform/registry/Profile.h"
#include "platform/ui/PostMessage.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DesktopPalettes.h"
#include "ui/frame/MainFrame.h"
#include "ui/preview/PreviewForm.h"
#include "ui/left/ControlForm.h"
#include "ui/left/GalleryDrag.h"
#include "ui/left/GalleryListCtrl.h"
#include "ui/left/ZELFolderTreeCtrl.h"
#include "ui/view/MainViewHost.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QHash>
#include <QLabel>
#include <QStatusBar>
#include <QStyleOptionDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMimeData>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

// System
#include <gtest/gtest.h>

using namespace zel::test;

namespace {

// Stands in for the main view. SetUp registers it with the app, and its two public fields let a
// test block a change of selection and count the refreshes. It reports zero items and zero
// selected ones, so the panel always works against an empty view.
class FakeView : public IMainView
{
public:
    // While true, SaveScrollPosition returns false, which is how this view tells its caller that
    // it may not change now. The table test sets it for its ProviderRunning state.
    bool busy = false;
    int updates = 0;
    void UpdateContent(bool) override { ++updates; }
    int ItemCount(int) const override { return 0; }
    int SelectedCount(int) const override { return 0; }
    bool SaveScrollPosition() override { return !busy; }
};

// Keeps the texts for pane 1 in order of arrival and drops those for other panes, so a test can
// compare the list with an empty one to prove that pane 1 was left alone.
class Host : public IMainViewHost
{
public:
    QStringList status;
    void SetStatusText(int pane, const QString& text) override
    {
        if (pane == 1)
            status.append(text);
    }
};

// Records the commands posted to the main window.
class CommandWindow : public QMainWindow
{
public:
    std::vector<int> commands;
    bool event(QEvent* e) override
    {
        if (e->type() == zel::ui::WindowMessageEvent::eventType()) {
            auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
            if (m->message() == 0x0111)
                commands.push_back(static_cast<int>(m->wParam()));
            // A posted window message ends here whatever its number is; only the ones numbered
            // 0x0111 leave their wParam in the list.
            return true;
        }
        // Ordinary events must still reach QMainWindow, or the window would not lay out, paint or
        // become exposed, and open() would wait in vain.
        return QMainWindow::event(e);
    }
};

// SetUp builds a folder tree, a catalogue file and galleries A, B and C, but no panel. A test
// first changes the settings it cares about and then calls open() or builds a whole frame, because
// the panel is constructed from the state of the app at that moment. Google Test makes a new
// fixture object for each test, so no member carries over.
class LeftPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::freshRegistry();
        // Later checks compare paths as plain strings, so a temporary folder reached through a
        // symbolic link is resolved once here.
        root = QDir(tmp.path()).canonicalPath();
        tree = root + "/tree";
        start = tree + "/start";
        other = tree + "/other";
        // The two spellings of "galleries" differ only in case and are meant as two folders, which
        // needs a file system that tells case apart.
        for (const QString& f : {start, other, tree + "/.dot", tree + "/galleries", tree + "/Galleries"})
            ASSERT_TRUE(QDir().mkpath(f));
        app.m_Settings.GALLERIES = tree + "/Galleries";
        app.m_Settings.LastFolder = start;
        app.SetMainForm(&view);
        const QString catalogue = root + "/ZEL.MDB";
        QString why;
        ASSERT_TRUE(zel::store::CreateCatalogueFile(catalogue, &why)) << why.toStdString();
        app.m_pDB = std::make_unique<CZELDB>();
        ASSERT_TRUE(db().Open(catalogue));
        // Opening, loading the roots and loading the galleries follow in this order, also where a
        // test reopens the file. addGallery takes its RootID from the current root, so it comes
        // after all three.
        ASSERT_TRUE(db().LoadGalleryRoots(app.m_Settings.GALLERIES));
        ASSERT_TRUE(db().LoadGalleries());
        // The order of these calls gives the rows A, B, C that later tests count on: A can't move
        // up, C can't move down, and B has a neighbour on both sides.
        a = addGallery("A");
        b = addGallery("B");
        c = addGallery("C");
    }
    // The panel goes first, while the app, the host, the view and the database it works with still
    // exist. The hooks are static and outlive the fixture, and the tests' lambdas capture locals
    // by reference, so they are cleared before another test can reach them.
    void TearDown() override
    {
        panel.reset();
        CControlForm::setCheckOrderState(nullptr);
        zel::left::setDragRunner(nullptr);
        // A failed ASSERT leaves the test body at once, possibly while the database is held here;
        // it is then handed back so that the app owns it again.
        if (heldDb)
            app.m_pDB = std::move(heldDb);
        // Members are destroyed in reverse order of declaration, so the view dies before the app.
        // Without this line the app would keep a pointer to a dead view for that time.
        app.SetMainForm(nullptr);
    }

    // Dereferences without a check, so it must not be called while heldDb has the database.
    CZELDB& db() { return *app.m_pDB; }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. The id is
    // returned even if the insert failed; the test is then already marked as failed but runs on.
    int addGallery(const QString& name)
    {
        GalleryRecord g;
        int id = 0, seq = 0;
        EXPECT_TRUE(db().GetNextGalleryIDs(id, seq));
        g.GalleryID = id;
        g.SeqNumber = seq;
        g.RootID = db().GetCurrentRootID();
        g.Name = name;
        g.CreationTime = 1700000000;
        EXPECT_TRUE(db().InsertGallery(g));
        return id;
    }

    // With a parent, both the parent and the unique_ptr would delete the panel, so a caller that
    // passes one must reset the panel before the parent is destroyed. A failed ASSERT in here
    // returns to the test without ending it.
    void open(QWidget* parent = nullptr)
    {
        panel = std::make_unique<CControlForm>(app, &host, parent);
        panel->resize(320, 520);
        panel->show();
        // The window waited for is the top-level one: the panel itself, or the parent's window if
        // there is a parent. Clicks and grabs need rows that have been laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window()));
        ASSERT_TRUE(panel->isInitialised());
    }

    // The galleries tab with `galleryId` current and selected.
    void showGalleries(int galleryId, int kind = 2)
    {
        // The refresh runs with kind 2 so that the panel turns to the galleries tab and picks the
        // row. The kind the caller asked for is set only afterwards, without a second refresh, so
        // kind 3 can be tested with the galleries tab in front.
        app.m_ContentKind = 2;
        app.m_CurrentGalleryID = galleryId;
        panel->RefreshContent();
        app.m_ContentKind = kind;
        ASSERT_EQ(panel->tabs()->GetCurSel(), 1);
        ASSERT_EQ(panel->GetSelectedGalleryId(), galleryId)
            << rowNames().join(",").toStdString() << " cur " << (panel->galleryList()->currentItem() ? 1 : 0);
    }

    // The point is in viewport coordinates, so mouse and help events have to be sent to the list's
    // viewport, not to the list.
    QPoint rowCentre(int galleryId) const
    {
        CGalleryListCtrl* list = panel->galleryList();
        return list->visualItemRect(list->findGallery(galleryId)).center();
    }

    QStringList rowNames() const
    {
        QStringList names;
        CGalleryListCtrl* list = panel->galleryList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    }

    // Sends the help event directly instead of hovering and waiting. An empty result means that no
    // tip is visible. A tip left over from an earlier call would still count as visible, so a test
    // that expects none must hide the old one first.
    QString showTip(const QPoint& pos)
    {
        QWidget* viewport = panel->galleryList()->viewport();
        QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Declared first and so destroyed last: the folder outlives the app and the database file
    // opened inside it.
    TempFolder tmp;
    QString root, tree, start, other;
    CZELApp app;
    FakeView view;
    Host host;
    // Holds the database while a test runs the app without one. Moving it here leaves app.m_pDB
    // null.
    std::unique_ptr<CZELDB> heldDb;
    std::unique_ptr<CControlForm> panel;
    int a = 0, b = 0, c = 0;
};

// The order matters. The table test sorts the sources into groups by comparison: up to TabKey is
// the tab bar, from ListClick on is the list, and the tree lies between. A new value has to be
// placed inside its group.
enum class Source { TabClick, TabKey, TreeClick, TreeKey, TreeProgram, ListClick, ListKey, ListProgram };
enum class State { NoDatabase, ProviderRunning, Idle };

} // namespace

// Runs each of the eight ways to change a selection in each of the three states, with a new panel
// per row. An idle app accepts all of them and a busy view refuses all; without a database only
// the tab change is refused.
TEST_F(LeftPanel, SelectionChangesAreRefusedWhileTheViewMayNotChange)
{
    struct Case
    {
        State state;
        Source source;
        bool changed;
        int kind; // content kind afterwards
    };
    using S = Source;
    const Case cases[] = {
        {State::NoDatabase, S::TabClick, false, 1},
        {State::NoDatabase, S::TabKey, false, 1},
        {State::NoDatabase, S::TreeClick, true, 1},
        {State::NoDatabase, S::TreeKey, true, 1},
        {State::NoDatabase, S::TreeProgram, true, 1},
        {State::NoDatabase, S::ListClick, true, 2},
        {State::NoDatabase, S::ListKey, true, 2},
        {State::NoDatabase, S::ListProgram, true, 2},
        {State::ProviderRunning, S::TabClick, false, 1},
        {State::ProviderRunning, S::TabKey, false, 1},
        {State::ProviderRunning, S::TreeClick, false, 1},
        {State::ProviderRunning, S::TreeKey, false, 1},
        {State::ProviderRunning, S::TreeProgram, false, 1},
        {State::ProviderRunning, S::ListClick, false, 2},
        {State::ProviderRunning, S::ListKey, false, 2},
        {State::ProviderRunning, S::ListProgram, false, 2},
        {State::Idle, S::TabClick, true, 2},
        {State::Idle, S::TabKey, true, 2},
        {State::Idle, S::TreeClick, true, 1},
        {State::Idle, S::TreeKey, true, 1},
        {State::Idle, S::TreeProgram, true, 1},
        {State::Idle, S::ListClick, true, 2},
        {State::Idle, S::ListKey, true, 2},
        {State::Idle, S::ListProgram, true, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << int(k.state) << " source " << int(k.source));
        // The app is shared by all rows, so what the previous row left in the content kind, the
        // gallery and the last folder is put back before the next panel reads it.
        app.m_ContentKind = 1;
        app.m_CurrentGalleryID = -1;
        app.m_Settings.LastFolder = start;
        view.busy = false;
        open();
        // The list rows need the galleries tab in front. It is brought there while the database is
        // present and the view is free, since both obstacles would get in the way of the
        // preparation itself.
        const bool list = k.source >= S::ListClick;
        if (list)
            showGalleries(a);
        if (k.state == State::NoDatabase)
            heldDb = std::move(app.m_pDB);
        // Set last, just before the action under test, so that opening the panel and choosing the
        // first row are not refused.
        view.busy = k.state == State::ProviderRunning;

        CPanelTabCtrl* tabs = panel->tabs();
        CZELFolderTreeCtrl* treeCtrl = panel->tree();
        CGalleryListCtrl* listCtrl = panel->galleryList();
        QTreeWidgetItem* otherItem = treeCtrl->FindItemByPath(other);
        ASSERT_TRUE(otherItem);
        ASSERT_EQ(panel->GetSelectedFolder(), start);
        switch (k.source) {
        case S::TabClick:
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->GetItemRect(1).center());
            break;
        case S::TabKey:
            QTest::keyClick(tabs, Qt::Key_Right);
            break;
        case S::TreeClick:
            QTest::mouseClick(treeCtrl->viewport(), Qt::LeftButton, {},
                              treeCtrl->visualItemRect(otherItem).center());
            break;
        case S::TreeKey:
            QTest::keyClick(treeCtrl, Qt::Key_Up);
            break; // "other" sorts before "start"
        case S::TreeProgram:
            treeCtrl->SelectFolder(other);
            break;
        case S::ListClick:
            QTest::mouseClick(listCtrl->viewport(), Qt::LeftButton, {}, rowCentre(b));
            break;
        case S::ListKey:
            QTest::keyClick(listCtrl, Qt::Key_Down);
            break;
        case S::ListProgram:
            listCtrl->setCurrentItem(listCtrl->findGallery(b));
            break;
        }
        // Lets work that the input has queued run before the result is read.
        QCoreApplication::processEvents();

        // What counts as changed depends on the source: the current tab, the selected folder, or
        // for the list both the selected row and the app's gallery id. A row that moved without
        // the app following is therefore reported as unchanged.
        bool changed = false;
        if (k.source <= S::TabKey)
            changed = tabs->GetCurSel() == 1;
        else if (!list)
            changed = panel->GetSelectedFolder() != start;
        else
            changed = panel->GetSelectedGalleryId() == b && app.m_CurrentGalleryID == b;
        EXPECT_EQ(changed, k.changed);
        EXPECT_EQ(app.m_ContentKind, k.kind);
        // A refused tree change must leave the app's folder at "start" too, not just the marked
        // row.
        if (!list && k.source > S::TabKey) {
            EXPECT_EQ(app.m_CurrentFolder, k.changed ? other : start);
        }
        // The panel of this row is destroyed before the database returns, so the NoDatabase rows
        // also cover taking a panel down without one.
        panel.reset();
        if (heldDb)
            app.m_pDB = std::move(heldDb);
    }
}

TEST_F(LeftPanel, InOrderModeAListClickClicksCheckOrderOnce)
{
    std::vector<int> calls;
    // The hook receives the value that the check-order button passes on: 0 for the click the panel
    // makes itself, 1 for the user's.
    CControlForm::setCheckOrderState([&](int refresh) { calls.push_back(refresh); });
    open();
    // Kind 3 is order mode here, while the tab and row are those of an ordinary galleries view.
    showGalleries(a, 3);
    QTest::mouseClick(panel->galleryList()->viewport(), Qt::LeftButton, {}, rowCentre(b));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, std::vector<int>{0}); // leaves order mode
    EXPECT_EQ(app.m_CurrentGalleryID, b);
    // The user's own click runs the check again.
    QTest::mouseClick(panel->button(CControlForm::IDC_CHECK_ORDER), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
}

// Calls OnTimer directly instead of waiting for the one-second timer. Four ticks per kind show
// that the button keeps its state and does not alternate; going from 3 to 2 also shows that a held
// button is let go again.
TEST_F(LeftPanel, BlinkHoldsTheButtonDownInOrderMode)
{
    open();
    CFlatTipButton* button = panel->button(CControlForm::IDC_CHECK_ORDER);
    for (int kind : {3, 2}) {
        app.m_ContentKind = kind;
        for (int tick = 0; tick < 4; ++tick) {
            host.status.clear();
            panel->OnTimer();
            EXPECT_EQ(button->isDown(), kind == 3) << kind;
            // No ordered images: the view's text in pane 1 is left alone.
            EXPECT_EQ(host.status, QStringList());
        }
    }
    EXPECT_TRUE(panel->blinkTimer().isActive());
    EXPECT_EQ(panel->blinkTimer().interval(), 1000);
}

// A catalogue that fails the order count: the blink tells it once, not once
// a second, and reads again only after something was written.
TEST_F(LeftPanel, BlinkTellsAFailingOrderCountOnce)
{
    open();
    app.m_ContentKind = 2;
    ASSERT_TRUE(db().SetServerGalleryID(a, 100));
    QString why;
    // The table is renamed over a second connection to the same file, so the change is not a write
    // made through the app's own database object.
    auto second = zel::db::Connection::open(root + "/ZEL.MDB", &why);
    ASSERT_TRUE(second) << why.toStdString();
    // While the table has another name, a query on GalleryImages fails. The calls have to
    // alternate between true and false, because a rename fails if its source table is not there.
    const auto breakCount = [&](bool broken) {
        ASSERT_TRUE(second->exec(broken ? "ALTER TABLE GalleryImages RENAME TO Hidden"
                                       : "ALTER TABLE Hidden RENAME TO GalleryImages"));
    };
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            panel->OnTimer();
    };
    // The recorder's count is never cleared, so the expected totals run 1, 1, 1, 2: told once,
    // kept quiet after a write, quiet when mended, told again after a new failure.
    zel::test::MessageBoxRecorder boxes;
    breakCount(true);
    ticks(5);
    EXPECT_EQ(boxes.calls().size(), 1) << boxes.texts().join('|').toStdString();
    // A write reads again; the same failure is not told again.
    ASSERT_TRUE(db().SetServerGalleryID(a, 101));
    ticks(3);
    EXPECT_EQ(boxes.calls().size(), 1);

    // Mended, the count is read after the next write; failing again later
    // is told again.
    breakCount(false);
    // The mending comes before this write, so the read that follows succeeds. That success is what
    // makes the next failure count as a new one.
    ASSERT_TRUE(db().SetServerGalleryID(a, 102));
    ticks(2);
    EXPECT_EQ(boxes.calls().size(), 1);
    breakCount(true);
    ASSERT_TRUE(db().SetServerGalleryID(a, 103));
    ticks(3);
    EXPECT_EQ(boxes.calls().size(), 2);
    breakCount(false);
}

TEST_F(LeftPanel, StartFolderAndLastFolderSaved)
{
    open();
    EXPECT_EQ(panel->GetSelectedFolder(), start);
    // Shown once: not every folder on the way down.
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(app.m_CurrentFolder, start);
    panel->tree()->SelectPath(other);
    // The profile is read only once the panel is gone, so the folder has to be stored by the end
    // of its destruction at the latest.
    panel.reset();
    EXPECT_EQ(zel::profile::GetProfileString("Settings", "LastFolder"), other);

    // A LastFolder that is gone falls back to the Pictures folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The Pictures folder need not exist on the machine that runs the tests, and a missing one
    // couldn't be selected.
    ASSERT_TRUE(QDir().mkpath(pictures));
    app.m_Settings.LastFolder = root + "/gone";
    open();
    // The tree reports the resolved path while the setting keeps the one QStandardPaths gave; the
    // two differ if Pictures is a link.
    EXPECT_EQ(panel->GetSelectedFolder(), QDir(pictures).canonicalPath());
    EXPECT_EQ(app.m_Settings.LastFolder, pictures);
}

TEST_F(LeftPanel, TreeLeavesOutTheGalleriesFolderAndDotFolders)
{
    open();
    QTreeWidgetItem* item = panel->tree()->FindItemByPath(tree);
    ASSERT_TRUE(item);
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    // Sorted because only the set of children is of interest here, not their order.
    names.sort();
    EXPECT_EQ(names, (QStringList{"galleries", "other", "start"}));
}

TEST_F(LeftPanel, F5PostsRefreshToTheMainWindow)
{
    // Must outlive the panel that becomes its child. As a local it dies before TearDown runs,
    // which is why the panel is reset at the end of the test.
    CommandWindow window;
    window.resize(400, 600);
    window.show();
    open(&window);
    QTest::keyClick(panel->tree(), Qt::Key_F5);
    // The command is posted, not sent, so it arrives only when the event queue is run.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.commands, std::vector<int>{33031});
    panel.reset();
}

// The rows of the table build on one another in a single panel. The first two leave A, B, C as it
// is; A moved down gives B, A, C; then C, at index 2, moved up gives B, C, A.
TEST_F(LeftPanel, CtrlUpAndDownMoveTheGalleryAndTheOrderSurvivesAReopen)
{
    struct Case
    {
        int selected; // index into {a, b, c} of the original order
        Qt::Key key;
        bool enabled;
        QStringList rows;
    };
    const Case cases[] = {
        {0, Qt::Key_Up, false, {"A", "B", "C"}},   // the first up
        {2, Qt::Key_Down, false, {"A", "B", "C"}}, // the last down
        {0, Qt::Key_Down, true, {"B", "A", "C"}},
        {2, Qt::Key_Up, true, {"B", "C", "A"}},
    };
    open();
    QStringList order{"A", "B", "C"};
    const std::map<QString, int> ids{{"A", a}, {"B", b}, {"C", c}};
    for (const Case& k : cases) {
        // The index is looked up in the order last read from the list, so it follows the moves
        // made by earlier rows.
        const int id = ids.at(order[k.selected]);
        showGalleries(id);
        const int command = k.key == Qt::Key_Up ? CControlForm::ID_GALLERY_UP : CControlForm::ID_GALLERY_DOWN;
        EXPECT_EQ(panel->IsCommandEnabled(command), k.enabled);
        // The key is pressed even when the command is disabled, to show that the shortcut can't
        // get past the end of the list.
        QTest::keyClick(panel->galleryList(), k.key, Qt::ControlModifier);
        order = rowNames();
        EXPECT_EQ(order, k.rows);
        EXPECT_EQ(panel->GetSelectedGalleryId(), id); // the moved row stays selected
    }
    EXPECT_TRUE(panel->IsCommandEnabled(CControlForm::IDC_PROFILE));

    // A second object opened on the same file sees what was stored, not the order the first one
    // holds in memory.
    CZELDB reopened;
    ASSERT_TRUE(reopened.Open(root + "/ZEL.MDB"));
    ASSERT_TRUE(reopened.LoadGalleryRoots(app.m_Settings.GALLERIES));
    ASSERT_TRUE(reopened.LoadGalleries());
    QStringList stored;
    for (const GalleryRecord& g : reopened.Galleries())
        stored << g.Name;
    EXPECT_EQ(stored, order);
}

TEST_F(LeftPanel, GalleryDragOffersItsFolderWithCopyMoveAndLink)
{
    std::vector<QList<QUrl>> urls;
    Qt::DropActions offered;
    // Takes the place of the real drag, which would wait for a drop that never comes in a test. It
    // notes what was offered and answers as if the target had copied.
    zel::left::setDragRunner([&](const QMimeData& data, Qt::DropActions actions) {
        urls.push_back(data.urls());
        offered = actions;
        return Qt::CopyAction;
    });
    open();
    showGalleries(b);
    QWidget* viewport = panel->galleryList()->viewport();
    const QPoint from = rowCentre(b);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // The first step of 5 pixels stays below Qt's default start distance of 10 and the second, at
    // 15, passes it. The later moves show that a drag already done isn't started again. The events
    // are built by hand so that they carry the left button as held down.
    for (int dx : {5, 15, 30, 45}) {
        const QPoint to = from + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(45, 0));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QList<QUrl>{QUrl::fromLocalFile(db().GetGalleryPath(b))});
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

TEST_F(LeftPanel, TabColoursComeFromTheSettings)
{
    // Red is in the lowest byte and blue in the third, so 0xC8 gives a strength of 200 in one
    // channel. The colours are set before open() so that the panel is built with them.
    app.m_Settings.ClrSelTab = 0x000000C8;   // red
    app.m_Settings.ClrUnselTab = 0x00C80000; // blue
    open();
    CPanelTabCtrl* tabs = panel->tabs();
    const QImage image = tabs->grab().toImage();
    // Reads one pixel near the left edge of the tab at half its height. The limits below, over 120
    // for a channel of 200 and under 80 for one of 0, ask for the right hue and not for an exact
    // shade.
    const auto at = [&](int tab) {
        const QRect r = tabs->GetItemRect(tab);
        return QColor(image.pixel(r.left() + 4, r.center().y()));
    };
    const QColor selected = at(0), unselected = at(1);
    EXPECT_GT(selected.red(), 120) << selected.name().toStdString();
    EXPECT_LT(selected.blue(), 80) << selected.name().toStdString();
    EXPECT_GT(unselected.blue(), 120) << unselected.name().toStdString();
    EXPECT_LT(unselected.red(), 80) << unselected.name().toStdString();
}

TEST_F(LeftPanel, ToolTipsDescribeTheGalleryUnderTheMouse)
{
    // Images are counted when the catalogue loads.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(db().AddOrUpdateImage(c, QString("c%1.jpg").arg(i), 1, 10));
    // Gallery a stays without images, b gets one and c two, which covers the three wordings: none,
    // singular and plural.
    ASSERT_TRUE(db().AddOrUpdateImage(b, "b.jpg", 1, 10));
    // The longest name the catalogue takes, under a long root: far beyond
    // the old 255-character tip.
    const QString name(100, 'n');
    const int longName = addGallery(name);
    ASSERT_TRUE(db().LoadGalleries());
    open();
    showGalleries(a);
    const struct
    {
        int id;
        const char* tail;
    } cases[] = {{a, "contains no images"}, {b, "contains 1 image"}, {c, "contains 2 images"}};
    for (const auto& k : cases) {
        const QString tip = showTip(rowCentre(k.id));
        EXPECT_TRUE(tip.startsWith("Gallery " + db().GetGallery(k.id)->Name + "\nRoot folder "))
            << tip.toStdString();
        EXPECT_TRUE(tip.endsWith(k.tail)) << tip.toStdString();
    }
    const QString tip = showTip(rowCentre(longName));
    EXPECT_TRUE(tip.startsWith("Gallery " + name + "\nRoot folder " + db().Roots().front().RootPath + "\n"));
    EXPECT_TRUE(tip.endsWith("contains no images"));

    // The pending state is looked at again before the text is made.
    ASSERT_TRUE(db().UpdateGalleryState({a, 7}, 0)); // on the service
    // The check after this one proves that the record is flagged as pending before the tip is
    // asked for, so "synchronized" can't simply come from the stored flag.
    ASSERT_TRUE(db().MarkGalleryImagesChanged(a, 1));
    ASSERT_NE(db().GetGallery(a)->UpdateOperation, 0);
    const QString refreshed = showTip(rowCentre(a));
    EXPECT_TRUE(refreshed.contains("\nsynchronized\n")) << refreshed.toStdString();

    // Below the last row there is no cell and no tip.
    QToolTip::hideText();
    // Hiding a tip takes a moment. If the old one were still up, showTip would return its text and
    // the last check would fail for the wrong reason.
    QTRY_VERIFY(!QToolTip::isVisible());
    CGalleryListCtrl* list = panel->galleryList();
    const QPoint below(10, list->viewport()->height() - 2);
    // Makes sure that the rows end above the chosen point; with a shorter viewport the point would
    // hit a row and test nothing.
    ASSERT_EQ(list->toolHitTest(below), -1);
    EXPECT_EQ(showTip(below), QString());
}

TEST_F(LeftPanel, RowsArePaintedOverTheirBitmapsAndAmpersandsShowAsTyped)
{
    app.m_Settings.ClrSelTabText = 0xFFFFFF; // white names
    addGallery("A & B");
    ASSERT_TRUE(db().LoadGalleries());
    open();
    showGalleries(b);
    CGalleryListCtrl* list = panel->galleryList();
    // The viewport is grabbed rather than the list, so that rowCentre's points fit the image
    // without an offset.
    const QImage image = list->viewport()->grab().toImage();
    // Column 4 lies left of the name, which starts 10 pixels in, so the colour is that of the
    // row's ground.
    const QColor plain(image.pixel(4, rowCentre(a).y()));
    const QColor selected(image.pixel(4, rowCentre(b).y()));
    // A plain row is neutral grey, a selected one blue.
    EXPECT_LT(std::abs(plain.blue() - plain.red()), 40) << plain.name().toStdString();
    EXPECT_GT(selected.blue(), selected.red() + 60) << selected.name().toStdString();

    // The name's ink ends where one ampersand would, not two.
    QTreeWidgetItem* item = list->findGallery(db().Galleries().back().GalleryID);
    EXPECT_EQ(item->text(0), "A & B");
    const QRect row = list->visualItemRect(item);
    // Columns are scanned from left to right, so the last hit is the rightmost bright pixel. The
    // names are white, hence the threshold of 200. If no ink is found the value stays at -1 and
    // the first check below fails.
    int right = -1;
    for (int x = row.left(); x <= row.right() && x < image.width(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (qGray(image.pixel(x, y)) > 200)
                right = x;
    const QFontMetrics metrics(list->nameFont());
    EXPECT_GT(right, row.left() + 10);
    // The name starts at 10 pixels; one more is allowed for the soft edge of the last glyph. The
    // next check sets the other limit, the width with a doubled ampersand less 2 pixels.
    EXPECT_LE(right, row.left() + 10 + metrics.horizontalAdvance("A & B") + 1);
    EXPECT_LT(right, row.left() + 10 + metrics.horizontalAdvance("A && B") - 2);
}

TEST_F(LeftPanel, TheFrameShowsTheCurrentGalleryInThePanelAndDeletesIt)
{
    // addGallery writes only a record. The folders are made here so that the deletion at the end
    // has something to remove from the disk.
    for (int id : {a, b, c})
        ASSERT_TRUE(QDir().mkpath(db().GetGalleryPath(id)));
    auto owned = std::make_unique<CMainFrame>();
    // The app takes over the frame below; this plain pointer stays valid until
    // SetMainFrame(nullptr).
    CMainFrame* frame = owned.get();
    app.SetMainFrame(std::move(owned));
    auto* form = new CControlForm(app, frame, frame->leftBar()); // owned by the bar
    frame->setLeftPanel(form, form);
    auto* preview = new CPreviewForm(frame->previewBar()); // owned by the bar
    frame->setPreviewWidget(preview);
    frame->resize(900, 700);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(form->isInitialised());
    EXPECT_FALSE(frame->commandStatus(zel::frame::ID_DELETE_GALLERY).enabled);

    app.SetContentKind(2);
    app.SetCurrentGallery(b, -1);
    EXPECT_EQ(form->tabs()->GetCurSel(), 1);
    EXPECT_EQ(form->GetSelectedGalleryId(), b);
    EXPECT_TRUE(frame->commandStatus(zel::frame::ID_DELETE_GALLERY).enabled);

    // Gallery Profile: a changed profile is stored and marks the preview;
    // a cancelled or unchanged one changes nothing.
    int shown = 0;
    // Replaces the dialog and plays three answers: the first sets Proof to 3 and accepts, the
    // second sets 5 but cancels, the third accepts without a change. Both the preview and the
    // stored record must therefore end at 3.
    CControlForm::setGalleryProfileDialog([&](QWidget*, GalleryRecord& g) {
        ++shown;
        g.Proof = shown == 1 ? 3 : (shown == 2 ? 5 : g.Proof);
        return shown != 2;
    });
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(form->button(CControlForm::IDC_PROFILE), Qt::LeftButton);
    // Cleared at once because the lambda refers to the local counter.
    CControlForm::setGalleryProfileDialog(nullptr);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(preview->proofKind(), 3);
    {
        CZELDB reopened;
        ASSERT_TRUE(reopened.Open(root + "/ZEL.MDB"));
        ASSERT_TRUE(reopened.LoadGalleryRoots(app.m_Settings.GALLERIES));
        ASSERT_TRUE(reopened.LoadGalleries());
        EXPECT_EQ(reopened.GetGallery(b)->Proof, 3);
    }

    // Taken before the deletion, since the path can't be asked for once the record is gone.
    const QString folder = db().GetGalleryPath(b);
    zel::test::MessageBoxRecorder boxes;
    // The answer has to be ready before the command runs, because the deletion asks for
    // confirmation.
    boxes.answer(zel::ui::IDYES);
    EXPECT_TRUE(frame->OnCommand(zel::frame::ID_DELETE_GALLERY));
    EXPECT_EQ(form->galleryList()->findGallery(b), nullptr);
    EXPECT_FALSE(QDir(folder).exists());
    // The next gallery is current and selected.
    EXPECT_EQ(app.m_CurrentGalleryID, c);
    EXPECT_EQ(form->GetSelectedGalleryId(), c);

    app.SetContentKind(1);
    EXPECT_EQ(form->tabs()->GetCurSel(), 0);
    // Ends the frame, and with it the panel and preview its bars own, while the database and the
    // view still exist.
    app.SetMainFrame(nullptr);
}

TEST_F(LeftPanel, OnAFirstRunTheTabsButtonsAndTopFoldersShowWhole)
{
    auto owned = std::make_unique<CMainFrame>();
    CMainFrame* frame = owned.get();
    app.SetMainFrame(std::move(owned));
    auto* form = new CControlForm(app, frame, frame->leftBar()); // owned by the bar
    frame->setLeftPanel(form, form);
    frame->setPreviewWidget(new CPreviewForm(frame->previewBar())); // owned by the bar
    frame->resize(1600, 1000);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // Exposure says only that the window is up; the short wait lets pending layout work finish
    // before widths are measured.
    QTest::qWait(50);

    // A tab draws its picture, then its name in what is left of the item.
    CPanelTabCtrl* tabs = form->tabs();
    const QFontMetrics tabMetrics(tabs->font());
    // A picture takes its own width and 3 pixels of gap; a tab bar without pictures takes nothing.
    const int picture = tabs->GetImageList().isEmpty() ? 0 : tabs->GetImageList().first().width() + 3;
    for (int i = 0; i < tabs->GetItemCount(); ++i)
        EXPECT_LE(tabMetrics.horizontalAdvance(tabs->GetItemText(i)) + picture + 9, tabs->GetItemRect(i).width())
            << tabs->GetItemText(i).toStdString();

    // Brings the galleries tab to the front so that its buttons are measured as the user sees
    // them. The folders tab is brought back below for the same reason.
    app.SetContentKind(2);
    for (int id : {CControlForm::IDC_NEW_GALLERY, CControlForm::IDC_PROFILE, CControlForm::IDC_CHECK_ORDER}) {
        CFlatTipButton* button = form->button(id);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4)
            << button->text().toStdString();
    }

    app.SetContentKind(1);
    CZELFolderTreeCtrl* tree = form->tree();
    // An empty tree would let the loop pass without checking anything.
    ASSERT_GT(tree->topLevelItemCount(), 0);
    // The top folders ("Home", "Pictures", ...): picture and name fit.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        // The item's left edge already contains the indentation, so picture, name and 8 pixels of
        // margin are added to it and compared with the visible width.
        EXPECT_LE(tree->visualItemRect(item).left() + tree->iconSize().width() +
                      tree->fontMetrics().horizontalAdvance(item->text(0)) + 8,
                  tree->viewport()->width())
            << item->text(0).toStdString();
    }
    app.SetMainFrame(nullptr);
}

// The main window's own texts on a light and on a dark desktop: the folder
// tree's rows, the dock titles and the status
// texts each read on what is drawn behind them (4.5:1), measured on the
// rendered window against the most common colour around the glyphs.
TEST_F(LeftPanel, MainWindowTextsReadOnLightAndDarkDesktops)
{
    for (int id : {a, b, c})
        ASSERT_TRUE(QDir().mkpath(db().GetGalleryPath(id)));
    // Glyphs cover fewer pixels than the ground they stand on, so the most frequent colour in a
    // text's area is taken as its background. The area is clipped to the picture; if nothing is
    // left, the result is black.
    const auto common = [](const QImage& shot, const QRect& area) {
        QHash<QRgb, int> counts;
        const QRect inside = area & shot.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[shot.pixel(x, y)];
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return QColor(best);
    };
    // Palette, style sheet and current skin belong to the whole program. They are put back by the
    // guard below, which also runs when an ASSERT leaves the test early and, being declared after
    // the skin, before the skin is destroyed.
    const QPalette desktop = QApplication::palette();
    CSkinDlg skin;
    ASSERT_TRUE(zel::ui::initSkinHost(skin, QStringLiteral(ZUNT_PROGRAM_DIR))) << "the skin beside the program";
    app.m_bSkinAvailable = true;
    zel::settings::LoadSettings(app.m_Settings); // the colours a first start has
    // Loading the settings replaces the ones from SetUp, so the two paths into the temporary tree
    // are set again.
    app.m_Settings.GALLERIES = tree + "/Galleries";
    app.m_Settings.LastFolder = start;
    const auto back = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        CSkinObject::setCurrent(nullptr);
        QApplication::setPalette(desktop);
    });
    for (const bool dark : {false, true}) {
        // Set before the frame is built, so that each frame takes its colours from this palette
        // from the start.
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        const std::string palette = dark ? "dark" : "light";
        auto owned = std::make_unique<CMainFrame>();
        CMainFrame* frame = owned.get();
        app.SetMainFrame(std::move(owned));
        auto* form = new CControlForm(app, frame, frame->leftBar()); // owned by the bar
        frame->setLeftPanel(form, form);
        frame->setPreviewWidget(new CPreviewForm(frame->previewBar())); // owned by the bar
        frame->resize(900, 700);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        frame->SetStatusText(0, QStringLiteral("Creating thumbnails"));
        frame->SetStatusText(1, QStringLiteral("30 files"));

        struct Text
        {
            QString what;
            QWidget* widget;
            QRect area; // in the widget's coordinates
        };
        std::vector<Text> texts;
        // Collects the rows that can be measured, going down from the first one and stopping after
        // 400. Rows that are selected or not wholly in view are left out. The left part with the
        // branch and picture is cut off, because its colours would pass for text.
        const auto rows = [&](QTreeWidget* list, const QString& what, int icon) {
            int n = 0;
            for (QTreeWidgetItem* item = list->topLevelItem(0); item && n < 400; item = list->itemBelow(item), ++n) {
                if (item->isSelected())
                    continue; // the desktop's selection colours
                QRect r = list->visualItemRect(item);
                if (!list->viewport()->rect().contains(r))
                    continue; // scrolled out of sight
                r.setLeft(r.left() + icon);
                texts.push_back({what + QStringLiteral(" row \"%1\"").arg(item->text(0)), list->viewport(),
                                 r.adjusted(1, 1, -1, -1)});
            }
        };
        QTest::mouseClick(form->tabs(), Qt::LeftButton, {}, form->tabs()->GetItemRect(0).center());
        QTest::qWait(20);
        CZELFolderTreeCtrl* folders = form->tree();
        ASSERT_TRUE(folders->isVisible());
        // The start folder is selected after opening and would otherwise be skipped; its row is
        // then measured like the others.
        folders->clearSelection();
        QTest::qWait(20);
        // One picture of the whole frame serves all the texts, and it is taken after the selection
        // is cleared. RGB32 drops the alpha channel, so equal colours have equal pixel values when
        // they are counted.
        QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Moves each area from its widget to the frame's coordinates, where the picture was taken.
        // EXPECT lets the remaining texts be checked after a failure, and the list is emptied at
        // the end.
        const auto measure = [&] {
            for (const Text& t : texts) {
                const QRect area(t.widget->mapTo(frame, t.area.topLeft()), t.area.size());
                const QColor behind = common(shot, area);
                EXPECT_GE(zel::test::mostContrast(shot, area, behind), 4.5)
                    << t.what.toStdString() << " on " << behind.name().toStdString() << " (" << palette << ")";
            }
            texts.clear();
        };
        rows(folders, QStringLiteral("folder"), folders->iconSize().width() + 24);
        for (QDockWidget* dock : {static_cast<QDockWidget*>(frame->leftBar()), static_cast<QDockWidget*>(frame->previewBar())}) {
            QStyleOptionDockWidget option;
            option.initFrom(dock);
            option.title = dock->windowTitle();
            // The style is asked where it draws the title. The area is then cut to the width of
            // the words plus 2 pixels, so that the background is judged close to the glyphs and
            // not over the whole bar.
            QRect title = dock->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock);
            title.setWidth(std::min(title.width(), dock->fontMetrics().horizontalAdvance(dock->windowTitle()) + 2));
            texts.push_back({QStringLiteral("dock title \"%1\"").arg(dock->windowTitle()), dock, title});
        }
        for (const char* name : {"status1", "status2"}) {
            // The labels are found by object name, so renaming one in the frame stops this test at
            // the check below.
            auto* status = frame->statusBar()->findChild<QLabel*>(QLatin1String(name));
            ASSERT_TRUE(status);
            texts.push_back({QLatin1String(name), status, status->contentsRect()});
        }
        measure();

        // The frame is destroyed before the next palette is set, so no old window is restyled and
        // each pass starts afresh.
        app.SetMainFrame(nullptr);
    }
    QApplication::setPalette(desktop);
}
