// The command table of the main window: menu, keys, rules, the one
// dispatcher, and the commands it runs.

#include "app/ZELApp.h"
#include "controls/grid/TableCtrl.h"
#include "controls/layout/SizeDockBar.h"
#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "platform/registry/Profile.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/PostMessage.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/frame/FrameDoubles.h"
#include "ui/frame/MainFrame.h"

// Qt
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

// System
#include <sys/stat.h>

using namespace zel::frame;

namespace {

// Gives each test its own application and frame. The application owns the frame, and m_frame only
// borrows it. Tests hand the frame a pointer to m_view, so the frame has to be gone before that
// member is destroyed.
class FrameCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry and the profile key are set before the application object exists, so
        // whatever it reads or writes from its constructor on uses them.
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        m_app = std::make_unique<CZELApp>();
        auto frame = std::make_unique<CMainFrame>();
        // The plain pointer is taken before the move, which leaves the local unique_ptr empty.
        m_frame = frame.get();
        m_app->SetMainFrame(std::move(frame));
    }
    void TearDown() override
    {
        // The handler and the program folder outlive the fixture. A handler set by a test captures
        // that test's locals, so it must be dropped before another test could call it.
        zel::shell::setOpenHandler({});
        zel::frame::setProgramFolder(QString());
        // Members are destroyed in reverse order, which would end m_view before m_app. Resetting
        // here destroys the frame while the doubles are still alive.
        m_app.reset();
    }
    // Shows the frame and makes it the active window so its keys work.
    void activate()
    {
        m_frame->resize(1024, 768);
        m_frame->show();
        QApplication::setActiveWindow(m_frame);
        // Qt matches window shortcuts only in the active window, so keys sent earlier might go
        // nowhere. A failure here ends this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
    }

    std::unique_ptr<CZELApp> m_app;
    CMainFrame* m_frame = nullptr;
    ViewDouble m_view;
    PanelDouble m_panel;
};

// Collects the ids depth first, in menu order. A submenu is replaced by its own entries and adds
// no id for itself, and separators are skipped. The id is the action's object name in decimal. The
// menu must not be null.
QStringList menuIds(const QMenu* menu)
{
    QStringList ids;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            ids << menuIds(action->menu());
        else if (!action->isSeparator())
            ids << action->objectName();
    }
    return ids;
}

} // namespace

// Compares the built menus and shortcuts with fixed lists, so adding, dropping or moving a command
// or key means changing the lists here as well.
TEST_F(FrameCommands, EveryMenuIdAndKeyExistsOnce)
{
    QStringList ids;
    for (QAction* top : m_frame->menuBar()->actions())
        ids << menuIds(top->menu());
    // Menu commands only. An id reached by key alone, such as 57601 for Ctrl+O, belongs in the key
    // map further down and not here.
    const QList<int> expected = {32792, 33067, 33064, 33065, 33066, 33008, 32867, 32885, 57606, 33029, 57665,
                                 57635, 57634, 32797, 57637, 32846, 32884, 32855, 32856, 33080, 32854, 33024,
                                 32843, 32866, 33068, 33081, 33028, 33079, 33031, 32859, 32861, 32862, 33025,
                                 33090, 33034, 33027, 33069, 33026, 33089, 32780, 32779, 33083, 57670, 57664};
    QStringList expectedIds;
    for (int id : expected)
        expectedIds << QString::number(id);
    // Both lists are sorted as text, so position in the menus does not matter. They stay lists
    // rather than sets, so an id that appears twice still fails.
    std::sort(ids.begin(), ids.end());
    std::sort(expectedIds.begin(), expectedIds.end());
    EXPECT_EQ(ids, expectedIds);
    // The Sort pop-up is menu 370, shared with the tool bar's Sort button.
    QMenu* sort = m_frame->menuBar()->findChild<QMenu*>(QStringLiteral("370"));
    ASSERT_NE(sort, nullptr);
    // Not sorted, so here the order of the entries counts too.
    EXPECT_EQ(menuIds(sort), QStringList({"32859", "32861", "32862", "33025"}));
    auto* sortButton = m_frame->toolBar()->findChild<QToolButton*>(QStringLiteral("32852"));
    ASSERT_NE(sortButton, nullptr);
    // Compares pointers: the button must open the very same menu object, not a second one with
    // equal entries.
    EXPECT_EQ(sortButton->menu(), sort);

    // Several keys may lead to one command, as Ctrl+C and Ctrl+Ins both give 57634, but one key
    // may lead to one command only.
    const std::map<QString, int> keys = {
        {"Ctrl+A", 32855},   {"Ctrl+B", 33081},     {"Ctrl+C", 57634},     {"Alt+C", 32796},
        {"Ctrl+D", 33028},   {"Ctrl+F", 32854},     {"Ctrl+Alt+F", 33091}, {"Ctrl+G", 33068},
        {"Ctrl+N", 32792},   {"Ctrl+O", 57601},     {"Ctrl+P", 57607},     {"Ctrl+S", 57603},
        {"Ctrl+T", 33079},   {"Ctrl+Alt+T", 33084}, {"Ctrl+V", 57637},     {"Alt+Backspace", 57643},
        {"Del", 32846},      {"Shift+Del", 57635},  {"F1", 57670},         {"Shift+F1", 57669},
        {"F2", 33085},       {"F5", 33031},         {"F6", 57680},         {"Shift+F6", 57681},
        {"Ctrl+Ins", 57634}, {"Shift+Ins", 57637},  {"Ctrl+Alt+W", 32969}, {"Ctrl+X", 57635},
        {"Ctrl+Z", 57643}};
    std::map<QString, int> found;
    for (QAction* action : m_frame->actions()) {
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = key.toString(QKeySequence::PortableText);
            // Checked before the insert, because the map would silently overwrite the first
            // command and hide a key bound twice.
            EXPECT_FALSE(found.count(text)) << text.toStdString();
            found[text] = action->objectName().toInt();
        }
    }
    std::map<QString, int> expectedKeys;
    for (const auto& [text, id] : keys)
        expectedKeys[QKeySequence(text).toString(QKeySequence::PortableText)] = id;
    EXPECT_EQ(found, expectedKeys);
    // Looks at direct children only, so an action of the same name deeper in the tree does not
    // count. No match and two matches both fail.
    for (const CommandEntry& entry : commandTable())
        EXPECT_EQ(
            m_frame->findChildren<QAction*>(QString::number(entry.id), Qt::FindDirectChildrenOnly).size(), 1)
            << entry.id;
}

// Tests the rule function alone, with no application or frame: a state goes in, an enabled and
// checked pair comes out. A new rule needs just a new row.
TEST(FrameCommandRules, RulesOverATableOfStates)
{
    ViewDouble view;
    struct Case
    {
        int id;
        int kind;
        bool withView;
        int items, selected;
        CommandStatus expected;
        // Sets what the plain columns cannot express. Left empty it must not be called, since an
        // empty std::function throws.
        std::function<void(CommandState&, ViewDouble&)> extra = {};
    };
    // The inner lambda holds n by value, so it stays valid after the outer call has returned and
    // the row is stored in the table.
    auto order = [](int n) { return [n](CommandState&, ViewDouble& v) { v.orderImages = n; }; };
    auto panel = [](int g) { return [g](CommandState& s, ViewDouble&) { s.panelGallery = g; }; };
    auto database = [](CommandState& s, ViewDouble&) { s.databaseOpen = true; };
    // The first value is enabled, the second checked. The two are independent, so a row expecting
    // on also requires that the command is not checked.
    const CommandStatus on{true, false}, off{false, false}, onChecked{true, true};
    // The columns are id, content kind, whether a view exists, items, selected, expected status
    // and the optional extra. Rows often come in pairs that differ in one value to pin a limit:
    // ID_RENAME in kind 2 with 5 items is on with 1 selected and off with 2.
    const std::vector<Case> cases = {
        {ID_SELECT_ALL, 1, true, 3, 0, on},
        {ID_SELECT_ALL, 1, true, 0, 0, off},
        {ID_SELECT_ALL, 4, true, 1, 0, on},
        {ID_SELECT_ALL, 3, true, 3, 0, off},
        {ID_SELECT_ALL, 1, false, 3, 0, off},
        {ID_DESELECT_ALL, 2, true, 3, 1, on},
        {ID_DESELECT_ALL, 2, true, 3, 0, off},
        {ID_DELETE_SELECTED, 4, true, 2, 2, on},
        {ID_DELETE_SELECTED, 3, true, 2, 2, off},
        {ID_COPY_TO_GALLERY, 1, true, 2, 1, off},
        {ID_COPY_TO_GALLERY, 1, true, 2, 1, on, database},
        {ID_COPY_TO_GALLERY, 4, true, 2, 1, off, database},
        {ID_RENAME, 2, true, 5, 1, on},
        {ID_RENAME, 2, true, 5, 2, off},
        {ID_RENAME_KEY, 2, false, 0, 0, off},
        {ID_RENAME_KEY, 4, true, 0, 0, on},
        {ID_BATCH_RENAME, 1, true, 5, 0, on},
        {ID_BATCH_RENAME, 1, true, 5, 1, off},
        {ID_BATCH_RENAME, 2, true, 5, 3, on},
        {ID_BATCH_RENAME, 2, true, 0, 0, off},
        {ID_FIND, 2, true, 0, 0, on},
        {ID_FIND, 1, true, 0, 0, off},
        {ID_FIND, 2, false, 0, 0, off},
        {ID_UPLOAD_THUMBNAILS, 4, true, 0, 0, on},
        {ID_UPLOAD_THUMBNAILS, 1, true, 0, 0, off},
        {ID_UPLOAD_FULL_IMAGES, 2, true, 4, 1, on},
        {ID_UPLOAD_FULL_IMAGES, 2, true, 4, 0, off},
        {ID_UPLOAD_FULL_IMAGES, 3, true, 0, 0, on, order(2)},
        {ID_UPLOAD_FULL_IMAGES, 3, true, 0, 0, off, order(0)},
        {ID_UPLOAD_FULL_IMAGES, 1, true, 4, 1, off},
        {ID_DELETE_GALLERY, 2, true, 0, 0, on, panel(0)},
        {ID_DELETE_GALLERY, 2, true, 0, 0, off, panel(-1)},
        {ID_DELETE_GALLERY, 1, true, 0, 0, off, panel(5)},
        {ID_ROTATE_CW, 2, true, 3, 1, on},
        {ID_ROTATE_CCW, 4, true, 3, 1, off},
        {ID_SORT_BUTTON, 2, true, 1, 0, on},
        {ID_SORT_BUTTON, 4, true, 1, 0, off},
        {ID_SORT_NAME, 1, true, 2, 0, onChecked,
         [](CommandState& s, ViewDouble&) { s.sortCommand = ID_SORT_NAME; }},
        {ID_SORT_DATE, 1, true, 2, 0, on, [](CommandState& s, ViewDouble&) { s.sortCommand = ID_SORT_NAME; }},
        {ID_SORT_SIZE, 2, true, 0, 0, off},
        {ID_DESCENDING, 1, false, 0, 0, onChecked, [](CommandState& s, ViewDouble&) { s.descending = true; }},
        {ID_HOT_SELECT, 1, false, 0, 0, on},
        {ID_HOT_SELECT, 1, false, 0, 0, onChecked, [](CommandState& s, ViewDouble&) { s.hotSelect = true; }},
        {ID_PREVIEW_PROOF, 1, false, 0, 0, onChecked,
         [](CommandState& s, ViewDouble&) { s.previewWithProof = true; }},
        {ID_TOGGLE_FOLDERS, 1, false, 0, 0, onChecked,
         [](CommandState& s, ViewDouble&) { s.foldersVisible = true; }},
        {ID_TOGGLE_PREVIEW, 1, false, 0, 0, on},
        {ID_VIEW_DETAILS, 2, true, 0, 0, onChecked,
         [](CommandState&, ViewDouble& v) {
             // Enabled and checked both come from the view for this command; the item count of 0
             // plays no part.
             v.viewRules[ID_VIEW_DETAILS] = {true, true};
         }},
        {ID_VIEW_TILE, 2, true, 0, 0, off},
        {ID_VIEW_TILE, 2, false, 0, 0, off,
         [](CommandState&, ViewDouble& v) {
             // The double would allow the command, but the state carries no view to ask, so the
             // answer must still be off.
             v.viewRules[ID_VIEW_TILE] = {true, true};
         }},
        {ID_REFRESH, 1, true, 0, 0, on},
        {ID_REFRESH, 1, false, 0, 0, off},
        {ID_CUT, 2, true, 0, 0, off},
        {ID_COPY, 2, true, 0, 0, on,
         [](CommandState& s, ViewDouble&) { s.gridEnabled = [](int) { return true; }; }},
        {ID_PASTE, 2, true, 0, 0, off,
         [](CommandState& s, ViewDouble&) { s.gridEnabled = [](int id) { return id != ID_PASTE; }; }},
        {ID_FIND_NEXT, 2, true, 5, 1, off},
        // Built here, needing nothing.
        {ID_SETUP, 3, false, 0, 0, on},
        {ID_USER_SETTINGS, 3, false, 0, 0, on},
        {ID_TIMEOUTS, 1, false, 0, 0, on},
        {ID_FTP_SETTINGS, 1, false, 0, 0, on},
        {ID_UPLOAD_REPORT, 4, false, 0, 0, on},
        {ID_QUICK_START, 3, false, 0, 0, on},
        {ID_STOP_PROCESSING, 3, false, 0, 0, on},
        {ID_APP_EXIT, 3, false, 0, 0, on},
        {ID_PREFERENCES, 1, true, 0, 0, on},
        {ID_APP_ABOUT, 1, true, 0, 0, on},
        {ID_SETTINGS, 3, false, 0, 0, on},
        {ID_GALLERY_SETTINGS, 3, false, 0, 0, on},
        {ID_NEW_GALLERY, 1, true, 0, 0, on},
        {ID_BATCH_GALLERIES, 2, false, 0, 0, on},
        {ID_CREATE_ROOT, 3, false, 0, 0, on},
        {ID_MOVE_GALLERIES, 4, false, 0, 0, on},
        {ID_DELETE_ROOT, 1, false, 0, 0, on},
        // Index printing and its printer set-up, in every kind (the order check too).
        {ID_FILE_PRINT_SETUP, 3, false, 0, 0, on},
        {ID_PRINT_INDEX, 3, false, 0, 0, on},
        {ID_PRINT_INDEX, 1, true, 0, 0, on},
        // Keys without a handler are taken.
        {57601, 1, false, 0, 0, on},
        {57681, 1, false, 0, 0, on},
    };
    // View and state are built anew for each row, so no row depends on the ones before it.
    for (const Case& c : cases) {
        ViewDouble v;
        CommandState s;
        s.contentKind = c.kind;
        // A null pointer is how the state says there is no main view. Rows with false here check
        // that a rule copes with that.
        s.view = c.withView ? &v : nullptr;
        const int countKind = c.kind;
        // Counts are stored under the row's own kind only. A rule that asked the view about
        // another kind would read 0.
        v.items[countKind] = c.items;
        v.selected[countKind] = c.selected;
        // Runs last, so it can override anything set from the columns.
        if (c.extra)
            c.extra(s, v);
        EXPECT_EQ(commandStatus(c.id, s), c.expected)
            << c.id << " kind " << c.kind << " items " << c.items << " selected " << c.selected;
    }
}

// Sends one command along each road twice, first while its rule refuses it and then while it
// allows it, so no road can bypass the rule.
TEST_F(FrameCommands, ADisabledCommandDoesNothingByKeyMenuToolBarOrOrderBar)
{
    m_frame->setMainView(&m_view);
    activate();
    m_app->m_ContentKind = 1;
    m_view.items[1] = 0;
    // Brings the actions in line with the rules. With 0 items in kind 1, Select All has to come
    // out disabled.
    m_frame->updateCommandUI();
    QAction* selectAll = m_frame->commandAction(ID_SELECT_ALL);
    EXPECT_FALSE(selectAll->isEnabled());

    // A stale enabled state still meets the dispatcher's check.
    selectAll->setEnabled(true);
    // Forcing the action on matters, because Qt itself ignores a disabled action and the
    // dispatcher would never be asked. Then come the key, the action, the tool button, a direct
    // call and a posted message.
    QTest::keyClick(m_frame, Qt::Key_A, Qt::ControlModifier);
    selectAll->trigger();
    QTest::mouseClick(m_frame->toolBar()->findChild<QToolButton*>(QStringLiteral("32855")), Qt::LeftButton);
    // The direct call is the one road that returns a result: false when the rule refuses the
    // command.
    EXPECT_FALSE(m_frame->OnCommand(ID_SELECT_ALL));
    zel::ui::postMessage(m_frame, WM_COMMAND, ID_SELECT_ALL);
    // A posted message waits in the event queue. Without this call the list would be empty
    // whatever the dispatcher did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_view.calls.isEmpty()) << m_view.calls.join(',').toStdString();

    // Enabled, each road reaches the view once.
    m_view.items[1] = 4;
    m_frame->updateCommandUI();
    QTest::keyClick(m_frame, Qt::Key_A, Qt::ControlModifier);
    selectAll->trigger();
    QTest::mouseClick(m_frame->toolBar()->findChild<QToolButton*>(QStringLiteral("32855")), Qt::LeftButton);
    zel::ui::postMessage(m_frame, WM_COMMAND, ID_SELECT_ALL);
    QCoreApplication::processEvents();
    // Four roads were used, so four entries: a road that does nothing gives three, and one that
    // dispatches twice gives five.
    EXPECT_EQ(m_view.calls, QStringList(4, QStringLiteral("SelectAll")));

    // The order status bar sends Upload Full Images, which its rule may drop.
    m_view.calls.clear();
    // Switched through the setter, not by writing the field as above; the order bar must be
    // visible afterwards.
    m_app->SetContentKind(3);
    QToolBar* orderBar = m_frame->orderStatusBar();
    ASSERT_FALSE(orderBar->isHidden());
    QWidget* picture = orderBar->findChild<QWidget*>(QStringLiteral("1"));
    ASSERT_NE(picture, nullptr);
    QTest::mouseClick(picture, Qt::LeftButton);
    // orderImages is still 0, so the rule for kind 3 refuses the click on the picture.
    EXPECT_TRUE(m_view.calls.isEmpty());
    // No updateCommandUI() call follows, so the next click passes only if the rule is worked out
    // afresh at the moment of the click.
    m_view.orderImages = 3;
    QTest::mouseClick(picture, Qt::LeftButton);
    // A click near the corner of the bar itself must send the same command as the picture, which
    // makes two entries in all.
    QTest::mouseClick(orderBar, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(m_view.calls, QStringList(2, QStringLiteral("UploadFullImages")));
}

// Shows who gets a key first: a focused text field keeps its editing keys, and otherwise the frame
// takes those in its table, even when the command does nothing.
TEST_F(FrameCommands, ATextFieldKeepsItsKeysAndUnhandledKeysAreTaken)
{
    auto* edit = new QLineEdit(QStringLiteral("abc"));
    m_frame->setMainView(&m_view, edit);
    m_app->m_ContentKind = 2;
    m_view.items[2] = 3;
    m_view.selected[2] = 1;
    activate();
    m_frame->updateCommandUI();
    // Delete must be enabled here. If it were not, the view would stay untouched even when the
    // frame stole the key, and the check below would prove nothing.
    ASSERT_TRUE(m_frame->commandAction(ID_DELETE_SELECTED)->isEnabled());
    edit->setFocus();
    // With the cursor in front of the a, Del turns abc into bc, and Ctrl+Z then brings abc back
    // through the field's own undo.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("bc"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_TRUE(m_view.calls.isEmpty());

    // With no text field focused, Del reaches the view; F6 is taken by the
    // frame and reaches no widget, while a key outside the table does.
    struct KeyRecorder : QWidget
    {
        QList<int> keys;
        void keyPressEvent(QKeyEvent* e) override
        {
            // QTest sends a separate press for each modifier, so Ctrl+O arrives as Ctrl and then
            // O. The modifiers are left out to keep only the keys under test.
            if (e->key() != Qt::Key_Control && e->key() != Qt::Key_Shift && e->key() != Qt::Key_Alt)
                keys << e->key();
        }
    };
    auto* recorder = new KeyRecorder;
    recorder->setFocusPolicy(Qt::StrongFocus);
    // The recorder replaces the line edit as the view's widget, and edit is not used from here on.
    m_frame->setMainView(&m_view, recorder);
    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_F6);
    QTest::keyClick(recorder, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(recorder, Qt::Key_F7);
    QTest::keyClick(recorder, Qt::Key_Delete);
    // F6, Ctrl+O and Del are in the key table and must not arrive; F7 is not, so it is the only
    // one recorded.
    EXPECT_EQ(recorder->keys, QList<int>{Qt::Key_F7});
    // Of the four keys only Del causes a call. F6 and Ctrl+O are taken without any effect on the
    // view.
    EXPECT_EQ(m_view.calls, QStringList{QStringLiteral("DeleteSelected")});
}

// A floating bar is a window of its own, where shortcuts bound to the frame's window would not
// normally match. The command keys have to work from there too.
TEST_F(FrameCommands, KeysWorkWhileABarFloats)
{
    m_frame->setMainView(&m_view);
    m_app->m_ContentKind = 1;
    m_view.items[1] = 2;
    activate();
    m_frame->updateCommandUI();
    auto* inBar = new QPushButton(QStringLiteral("in bar"));
    m_frame->leftBar()->setWidget(inBar);
    m_frame->leftBar()->setFloating(true);
    m_frame->leftBar()->show();
    m_frame->leftBar()->activateWindow();
    // The bar must really be the active window before the key is sent; with the frame still active
    // this would only repeat the ordinary case.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame->leftBar()));
    inBar->setFocus();
    QTest::keyClick(inBar, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m_view.calls, QStringList{QStringLiteral("SelectAll")});
}

// The three clipboard commands have no fixed rule: their state is that of the grid with the focus,
// and without such a grid they are off.
TEST_F(FrameCommands, CutCopyPasteFollowTheFocusedGrid)
{
    auto* grid = new CTableCtrl;
    grid->SetRowCount(3);
    grid->SetColumnCount(2);
    m_frame->setMainView(&m_view, grid);
    activate();
    grid->setFocus();
    // Compared with the grid's own answer rather than a fixed value, so the test holds whatever
    // the grid currently allows.
    for (int id : {ID_CUT, ID_COPY, ID_PASTE})
        EXPECT_EQ(m_frame->commandStatus(id).enabled, grid->IsCommandEnabled(id)) << id;
    auto* edit = new QLineEdit;
    m_frame->leftBar()->setWidget(edit);
    // The focus moves to a widget that is no grid. The grid still exists in the main view but must
    // no longer be asked.
    edit->setFocus();
    for (int id : {ID_CUT, ID_COPY, ID_PASTE})
        EXPECT_FALSE(m_frame->commandStatus(id).enabled) << id;
}

// Follows values from the settings into a dialog, through its OK button and out to the stored
// profile.
TEST_F(FrameCommands, SetupAndAccountRoundTripTheirSettings)
{
    zel::test::TempFolder tf;
    // These old values differ from the ones typed later, so a dialog that saved nothing cannot
    // pass by chance.
    m_app->m_Settings.DB = QStringLiteral("/old/ZEL.MDB");
    m_app->m_Settings.GALLERIES = QStringLiteral("/old/Galleries");
    int openDuring = -1;
    QString shownDatabase;
    {
        // The lambda runs while the dialog is open, inside the OnCommand() call below. The braces
        // end this answerer before the next dialog gets its own.
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            openDuring = zel::lock::OpenDialogCount();
            auto* database = d.findChild<QLineEdit*>(QStringLiteral("1127"));
            // Read before the field is overwritten, to show that the dialog was filled from the
            // current settings.
            shownDatabase = database->text();
            d.findChild<QLineEdit*>(QStringLiteral("1126"))->setText(tf.path() + QStringLiteral("/G"));
            database->setText(tf.path() + QStringLiteral("/ZEL.MDB"));
            // A real click runs the dialog's own accept code. If that refuses to close, the result
            // is not Accepted, the lambda answers IDCANCEL and the checks below fail.
            d.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_SETUP));
    }
    // The count is 1 while the dialog is up and must fall back to 0, so the open dialog is counted
    // once and released again.
    EXPECT_EQ(openDuring, 1);
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
    EXPECT_EQ(shownDatabase, QStringLiteral("/old/ZEL.MDB"));
    EXPECT_EQ(m_app->m_Settings.DB, tf.path() + QStringLiteral("/ZEL.MDB"));
    // Checked in the profile as well as in memory, since either one could be updated without the
    // other.
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("DB")),
              tf.path() + QStringLiteral("/ZEL.MDB"));
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("GALLERIES")),
              tf.path() + QStringLiteral("/G"));

    {
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            openDuring = zel::lock::OpenDialogCount();
            d.findChild<QLineEdit*>(QStringLiteral("1172"))->setText(QStringLiteral("studio"));
            d.findChild<QLineEdit*>(QStringLiteral("1173"))->setText(QStringLiteral("secret"));
            d.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_USER_SETTINGS));
    }
    EXPECT_EQ(openDuring, 1);
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
    // Loaded into a fresh object, so the values must have reached the store; the application's own
    // copy could not show that.
    AppSettings stored;
    zel::settings::LoadServiceAccountValues(stored);
    EXPECT_EQ(stored.VelmoraUSER, QStringLiteral("studio"));
    EXPECT_EQ(stored.VelmoraPassword, QStringLiteral("secret"));
    EXPECT_EQ(m_app->GetAccountUser(), QStringLiteral("studio"));
}

// Opens each dialog by its command and cancels it, checking that the right one appears, owned by
// the frame and counted as open.
TEST_F(FrameCommands, SettingsDialogsOpenOverTheFrame)
{
    m_app->m_Settings.DB = QStringLiteral("/data/ZEL.MDB");
    m_app->m_Settings.GALLERIES = QStringLiteral("/data/Galleries");
    const std::vector<std::pair<int, QString>> dialogs = {
        {ID_SETTINGS, "416"}, {ID_PREFERENCES, "478"}, {ID_GALLERY_SETTINGS, "431"}, {ID_APP_ABOUT, "100"}};
    for (const auto& [id, name] : dialogs) {
        QString opened;
        QStringList paths;
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            opened = d.objectName();
            EXPECT_EQ(d.parentWidget(), m_frame) << id;
            EXPECT_EQ(zel::lock::OpenDialogCount(), 1) << id;
            // Not every dialog has these fields, so a missing one is skipped. The order of the two
            // names fixes the order of paths: galleries first, then the database.
            for (const char* edit : {"1126", "1127"})
                if (auto* e = d.findChild<QLineEdit*>(QString::fromLatin1(edit)))
                    paths << e->text();
            return int(zel::ui::IDCANCEL);
        });
        EXPECT_TRUE(m_frame->OnCommand(id)) << id;
        EXPECT_EQ(opened, name) << id;
        // The other dialogs are not held to any paths; this one must show both current settings.
        if (id == ID_GALLERY_SETTINGS) {
            EXPECT_EQ(paths, (QStringList{QStringLiteral("/data/Galleries"), QStringLiteral("/data/ZEL.MDB")}));
        }
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(FrameCommands, ImageViewerTakesOnlyAProgramAndSaysWhyNot)
{
    zel::test::TempFolder tf;
    const QString program = tf.file(QStringLiteral("viewer"));
    const QString other = tf.file(QStringLiteral("other-viewer"));
    const QString notes = tf.file(QStringLiteral("notes.txt"));
    // The files are empty and each is closed when f goes out of scope. Only two get the execute
    // bit afterwards, which leaves notes as a file that exists but cannot be started.
    for (const QString& path : {program, other, notes}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(program).constData(), 0755);
    ::chmod(QFile::encodeName(other).constData(), 0755);
    QDir(tf.path()).mkdir(QStringLiteral("folder"));
    const QString folder = tf.file(QStringLiteral("folder"));
    const QString missing = tf.file(QStringLiteral("missing"));

    // A path typed by hand and confirmed with Return: only a program that
    // can be started replaces the viewer set before; anything else is told
    // and changes nothing.
    struct Case
    {
        QString chosen;
        QString stored;
        QString told;
    };
    // Each row gives the path chosen, the viewer expected afterwards and the message expected. A
    // refused path keeps program, and an empty message means no box at all.
    const std::vector<Case> cases = {
        {other, other, QString()},
        {missing, program, QStringLiteral("The file %1 doesn't exist.").arg(missing)},
        {folder, program, QStringLiteral("%1 is a folder, not a program.").arg(folder)},
        {notes, program, QStringLiteral("The file %1 is not a program that can be started.").arg(notes)},
    };
    for (const Case& c : cases) {
        // Memory and profile are both put back to program for every row, so the viewer accepted in
        // the first row cannot affect the rows after it.
        m_app->m_Settings.ExternalViewer = program;
        zel::profile::WriteProfileString(QStringLiteral("Settings"), QStringLiteral("ExternalViewer"), program);
        zel::test::MessageBoxRecorder boxes;
        int openDuring = -1;
        QStringList filters;
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            openDuring = zel::lock::OpenDialogCount();
            // The cast is unchecked and relies on this command opening a QFileDialog. If the
            // command moves to another kind of dialog, this lambda must change with it.
            auto& dialog = static_cast<QFileDialog&>(d);
            filters = dialog.nameFilters();
            dialog.selectFile(c.chosen);
            // Accepted is returned directly, with no button clicked, so the path goes on to the
            // command as it was selected.
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_IMAGE_VIEWER));
        EXPECT_EQ(openDuring, 1);
        EXPECT_EQ(filters, QStringList({"Program Files (*)", "All Files (*)"}))
            << filters.join('|').toStdString();
        // The setting in memory and the stored one are compared with the same value, so a refusal
        // must leave both alone.
        EXPECT_EQ(m_app->m_Settings.ExternalViewer, c.stored) << c.chosen.toStdString();
        EXPECT_EQ(
            zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("ExternalViewer")),
            c.stored);
        EXPECT_EQ(boxes.texts(), c.told.isEmpty() ? QStringList() : QStringList{c.told}) << c.chosen.toStdString();
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);

    // The programs filter lists folders and files with the execute bit.
    QStringList listed;
    zel::test::DialogAnswerer look([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        dialog.setDirectory(tf.path());
        QAbstractProxyModel* proxy = dialog.proxyModel();
        auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        const QModelIndex root = files->index(tf.path());
        // QFileSystemModel reads a folder in the background, so this waits up to 200 times 10 ms
        // for its four entries. It counts in the source model: counting filtered rows could
        // mistake a slow read for a file the filter had hidden.
        for (int i = 0; i < 200 && files->rowCount(root) < 4; ++i)
            QTest::qWait(10);
        // An index belongs to one model, so the folder's index must be mapped before the proxy's
        // rows can be read.
        const QModelIndex proxyRoot = proxy->mapFromSource(root);
        for (int row = 0; row < proxy->rowCount(proxyRoot); ++row)
            listed << proxy->index(row, 0, proxyRoot).data().toString();
        return int(QDialog::Rejected);
    });
    m_frame->OnCommand(ID_IMAGE_VIEWER);
    listed.sort();
    // Only notes.txt is gone: it has no execute bit, while the folder stays so that the user can
    // still move through folders.
    EXPECT_EQ(listed, QStringList({"folder", "other-viewer", "viewer"}));
}

// Covers three outcomes of opening something outside the program: it opens, the guide file is
// missing, or no program takes it.
TEST_F(FrameCommands, SiteHelpAndQuickStartGuideOpenTheirAddresses)
{
    QList<QUrl> opened;
    // Stands in for the desktop, so nothing really opens. Returning true reports success; the list
    // keeps the addresses in order.
    zel::shell::setOpenHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    m_app->m_Settings.VelmoraURL = QStringLiteral("www.velmora.test");
    EXPECT_TRUE(m_frame->OnCommand(ID_VISIT_SITE));
    EXPECT_TRUE(m_frame->OnCommand(ID_HELP_FINDER));
    EXPECT_EQ(opened, QList<QUrl>({QUrl("http://www.velmora.test"), QUrl("http://www.velmora.test/help")}));

    zel::test::TempFolder tf;
    // The folder is still empty, so the guide cannot be found and a message must appear instead of
    // an open request.
    zel::frame::setProgramFolder(tf.path());
    zel::test::MessageBoxRecorder boxes;
    opened.clear();
    EXPECT_TRUE(m_frame->OnCommand(ID_QUICK_START));
    EXPECT_TRUE(opened.isEmpty());
    // Has to stop the test on failure, because the lines below index the first box and there might
    // be none.
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(
        boxes.calls()[0].text,
        QStringLiteral("System configuration problem (file QSG.htm not found). Contact Velmora support."));
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Error"));
    // The mask keeps only the icon bits of the flags, so the choice of buttons does not matter
    // here.
    EXPECT_EQ(boxes.calls()[0].flags & 0xF0, unsigned(zel::ui::MB_ICONERROR));

    QFile guide(tf.file(QStringLiteral("QSG.htm")));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    // An empty file is enough: the command needs it to exist, not to have any content.
    guide.close();
    boxes.clear();
    EXPECT_TRUE(m_frame->OnCommand(ID_QUICK_START));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(tf.file(QStringLiteral("QSG.htm")))});
    EXPECT_TRUE(boxes.calls().isEmpty());

    // No program on the desktop opens them: each says so, with the address.
    zel::shell::setOpenHandler([](const QUrl&) { return false; });
    // For the guide the message names the plain file path, not the file address handed to the
    // handler; for help it names the web address.
    const std::pair<int, QString> failing[] = {
        {ID_QUICK_START, tf.file(QStringLiteral("QSG.htm"))},
        {ID_HELP_FINDER, QStringLiteral("http://www.velmora.test/help")},
    };
    for (const auto& [command, where] : failing) {
        boxes.clear();
        // Still true although nothing opened: the result says that the command was carried out,
        // not that it succeeded.
        EXPECT_TRUE(m_frame->OnCommand(command));
        ASSERT_EQ(boxes.calls().size(), 1) << command;
        EXPECT_EQ(boxes.calls()[0].text,
                  QStringLiteral("%1 could not be opened: no program to open it was found.").arg(where));
        EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Error"));
    }
}

// Checks that each toggle and sort command changes the application's own state and that the
// command status reflects it.
TEST_F(FrameCommands, FlagsSortAndBarsFollowTheirCommands)
{
    m_frame->setMainView(&m_view);
    m_app->m_ContentKind = 2;
    m_view.items[2] = 3;
    // Comes before the sort so that its effect shows in the recorded call: the 1 at the end of
    // Sort 32861 1 is the descending flag. Setting the flag here adds no call of its own.
    EXPECT_TRUE(m_frame->OnCommand(ID_DESCENDING));
    EXPECT_TRUE(m_frame->OnCommand(ID_SORT_DATE));
    EXPECT_EQ(m_app->m_SortCommand, ID_SORT_DATE);
    EXPECT_EQ(m_view.calls, QStringList{QStringLiteral("Sort 32861 1")});
    EXPECT_TRUE(m_frame->commandStatus(ID_SORT_DATE).checked);
    EXPECT_TRUE(m_frame->OnCommand(ID_HOT_SELECT));
    EXPECT_TRUE(m_app->m_bHotSelect);
    EXPECT_TRUE(m_frame->OnCommand(ID_PREVIEW_PROOF));
    EXPECT_TRUE(m_app->m_bPreviewWithProof);
    // No updateCommandUI() call is made here, so running the command has to refresh the check mark
    // by itself.
    EXPECT_TRUE(m_frame->commandAction(ID_PREVIEW_PROOF)->isChecked());

    // The frame is shown before the bars are tested, so their state is that of a window on screen.
    activate();
    // The preview bar starts out visible, so the first toggle must hide it and clear its check
    // mark.
    EXPECT_TRUE(m_frame->commandStatus(ID_TOGGLE_PREVIEW).checked);
    EXPECT_TRUE(m_frame->OnCommand(ID_TOGGLE_PREVIEW));
    EXPECT_TRUE(m_frame->previewBar()->isHidden());
    EXPECT_FALSE(m_frame->commandStatus(ID_TOGGLE_PREVIEW).checked);
    EXPECT_TRUE(m_frame->OnCommand(ID_TOGGLE_FOLDERS));
    EXPECT_TRUE(m_frame->leftBar()->isHidden());
    // Toggled twice to show that the same command also brings the bar back.
    EXPECT_TRUE(m_frame->OnCommand(ID_TOGGLE_FOLDERS));
    EXPECT_FALSE(m_frame->leftBar()->isHidden());
}
