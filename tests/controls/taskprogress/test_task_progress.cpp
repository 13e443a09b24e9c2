// The progress window of long loops: caption, text, cancel, modality,
// position and the event pump.
#include "controls/taskprogress/TaskProgressWnd.h"
#include "platform/registry/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The window stores its position when it is destroyed and reads it when created. Each test starts
// with a fresh registry so that a position left by another one cannot place its windows.
struct Fresh
{
    Fresh() { zel::test::TestEnvironment::freshRegistry(); }
};

} // namespace

TEST(TaskProgress, CaptionTable)
{
    Fresh fresh;
    struct Case {
        const char* what;
        int lower, upper;
        std::vector<int> positions;
        QString caption;
        int changes;
    };
    // The percentage is rounded, and 0% shows no suffix. Of 1000, positions 1 to 4 round to 0 and
    // leave the caption alone; 6 rounds to 1 and changes it, and 7 gives the same percentage
    // again. Quarters give 25, 50, 75 and 100, hence four changes.
    const Case cases[] = {
        {"half way", 0, 200, {100}, "Copying [50%]", 1},
        {"rounded", 0, 3, {2}, "Copying [67%]", 1},
        {"upper not above lower gives 0%", 10, 10, {5, 20}, "Copying", 0},
        {"only a new rounded percent changes it", 0, 1000, {1, 2, 3, 4, 6, 7}, "Copying [1%]", 1},
        {"to the end", 0, 4, {1, 2, 3, 4}, "Copying [100%]", 4},
    };
    for (const Case& c : cases) {
        CTaskProgressWnd wnd(nullptr, "Copying");
        // The spy is attached after construction, so setting the first caption is not counted.
        QSignalSpy titles(&wnd, &QWidget::windowTitleChanged);
        wnd.SetRange(c.lower, c.upper, 1);
        for (int p : c.positions)
            wnd.SetPos(p);
        EXPECT_EQ(wnd.windowTitle(), c.caption) << c.what;
        EXPECT_EQ(titles.count(), c.changes) << c.what;
    }
    CTaskProgressWnd wnd(nullptr, "Step");
    wnd.SetRange(0, 10, 5);
    // StepIt returns the position before the step, here 0, and then advances by the step of 5
    // given to SetRange.
    EXPECT_EQ(wnd.StepIt(), 0);
    EXPECT_EQ(wnd.GetPos(), 5);
}

TEST(TaskProgress, TextOfAnyLength)
{
    Fresh fresh;
    CTaskProgressWnd wnd(nullptr, "Copying");
    const QByteArray name(2000, 'n');
    wnd.FormatText("Copying %s to %s", name.constData(), "/galleries/x");
    // The parts are "Copying " with 8 characters, the name with 2000, " to " with 4 and the path
    // with 12. A fixed-size buffer that cut the text would fail both checks.
    EXPECT_EQ(wnd.GetText().size(), 8 + 2000 + 4 + 12);
    EXPECT_TRUE(wnd.GetText().endsWith("/galleries/x"));
}

TEST(TaskProgress, EscOnlyWhenAskedCancelAlways)
{
    Fresh fresh;
    {
        CTaskProgressWnd wnd(nullptr, "Esc");
        QTest::keyClick(&wnd, Qt::Key_Escape); // not pumping: nothing
        // The key is queued, not sent, so that it arrives while PumpMessages runs. The queue takes
        // ownership of the event and the first pump uses it up, so the second try needs a new one.
        QCoreApplication::postEvent(&wnd, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        wnd.PumpMessages(false);
        EXPECT_FALSE(wnd.IsCancelled());
        QCoreApplication::postEvent(&wnd, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        wnd.PumpMessages(true);
        EXPECT_TRUE(wnd.IsCancelled());
        EXPECT_FALSE(wnd.isVisible());
    }
    {
        CTaskProgressWnd wnd(nullptr, "Button");
        auto* cancel = wnd.findChild<QPushButton*>("10");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), " Cancel ");
        // A zero timer fires once events are processed, so the click happens inside the pump. The
        // false argument holds back Esc but not this button.
        QTimer::singleShot(0, cancel, &QPushButton::click);
        wnd.PumpMessages(false);
        EXPECT_TRUE(wnd.IsCancelled());
    }
}

TEST(TaskProgress, ModalBlocksTheMainWindowUntilDestroyed)
{
    Fresh fresh;
    QWidget main;
    main.resize(300, 200);
    QPushButton button("Go", &main);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    main.show();
    QApplication::processEvents();
    // Through the window system, where modality is applied.
    const auto click = [&] {
        // The button is a direct child of the main window, so its geometry is already in the
        // coordinates the window handle expects.
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, button.geometry().center());
        QApplication::processEvents();
    };
    click();
    // A click has to work before modality starts; otherwise the unchanged count later would prove
    // nothing.
    ASSERT_EQ(clicks, 1);
    {
        // The inner block sets the window's lifetime: leaving it destroys the window, which has to
        // end modality without a separate call.
        CTaskProgressWnd wnd(&main, "Modal");
        ASSERT_TRUE(wnd.BeginModal());
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), &wnd);
        EXPECT_NE(wnd.parentWidget(), &main) << "a window of its own";
        click();
        EXPECT_EQ(clicks, 1) << "the main window takes no input";
    }
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click();
    EXPECT_EQ(clicks, 2);
}

TEST(TaskProgress, PositionIsKeptAndUsedOnlyOnAScreen)
{
    Fresh fresh;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        CTaskProgressWnd wnd(nullptr, "Where");
        wnd.move(screen.left() + 40, screen.top() + 30);
    }
    // The window has just been destroyed, and this reads what it stored on the way out.
    EXPECT_EQ(zel::profile::GetProfileInt("Settings", "X", -1), screen.left() + 40);
    {
        CTaskProgressWnd wnd(nullptr, "Again");
        EXPECT_EQ(wnd.pos(), QPoint(screen.left() + 40, screen.top() + 30));
    }
    // The value is written after the second window is gone, since that one stores its own position
    // when destroyed and would overwrite it.
    zel::profile::WriteProfileInt("Settings", "X", screen.right() + 5000);
    CTaskProgressWnd off(nullptr, "Off screen");
    EXPECT_TRUE(screen.contains(off.frameGeometry().center())) << "centred instead";
}

TEST(TaskProgress, QuitDuringPumpingEndsItAndStillQuits)
{
    Fresh fresh;
    CTaskProgressWnd wnd(nullptr, "Quit");
    int pumps = 0;
    // The outer timer fires inside exec, so the pumping loop runs nested in the main loop, as in a
    // long operation. The quit is queued first and is then met by a pump. The limit of 1000 keeps
    // the loop from running forever if it goes unnoticed.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        for (int i = 0; i < 1000 && !wnd.QuitRequested(); ++i, ++pumps)
            wnd.PumpMessages(false);
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // The exit code 7 tells a timeout from a real quit, which makes exec return 0. If the pump
    // swallowed the quit, the main loop would run until this timer fires after five seconds.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program quit";
    EXPECT_TRUE(wnd.QuitRequested());
    EXPECT_LT(pumps, 1000);
}
