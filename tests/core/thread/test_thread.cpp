#include "core/thread/Thread.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QCoreApplication>
#include <QObject>

// System
#include <chrono>
#include <functional>
#include <thread>
#include <future>
#include <vector>

// Test
#include <gtest/gtest.h>

using zel::ui::WindowMessageEvent;
using zel::ui::WM_USER;

namespace {

// A one-shot signal between the test and a worker.
class Gate
{
public:
    void open() { m_promise.set_value(); }
    void wait() const { m_future.wait(); }
    bool waitFor(std::chrono::milliseconds limit) const
    {
        return m_future.wait_for(limit) == std::future_status::ready;
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
};

// A worker whose body the test gives; it sees its own protected helpers.
class Worker : public CThread
{
public:
    explicit Worker(QObject* owner = nullptr, bool queue = true) : CThread(owner, 0) { m_queueEnabled = queue; }
    ~Worker() override { EndThread(); }

    std::function<std::uint32_t(Worker&)> body;

    std::uint32_t next(std::uint32_t timeout = INFINITE)
    {
        std::uint32_t command = 0;
        WaitForNotification(command, timeout);
        return command;
    }
    // Every command queued right now, oldest first.
    std::vector<std::uint32_t> drain()
    {
        std::vector<std::uint32_t> got;
        for (std::uint32_t c = next(0); c != CMD_TIMEOUT; c = next(0))
            got.push_back(c);
        return got;
    }
    std::uint32_t loopUntilStop(std::uint32_t result)
    {
        while (next() != CMD_STOP) {
        }
        return result;
    }

    using CThread::HandleRunCommand;
    using CThread::isAbandoned;
    using CThread::isStopRequested;
    using CThread::postToOwner;
    using CThread::sharedSection;
    void useSyncName(const QString& name)
    {
        m_syncNameEnabled = true;
        m_syncName = name;
    }

protected:
    std::uint32_t ThreadBody() override { return body(*this); }
};

// Records the window messages it acts on; abandoned ones are dropped, as
// every receiver of a worker's messages does.
class Receiver : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
        if (!m->isAbandoned())
            acted.push_back(m->message());
        return true;
    }
    std::vector<int> acted;
};

} // namespace

// The queue rule: what the worker takes after the test posts a sequence while
// it is busy. The start command is taken before the test posts.
TEST(ThreadQueue, RepeatedCommandsBelowEightAreQueuedOnce)
{
    struct Case
    {
        std::vector<std::uint32_t> posted;
        std::vector<std::uint32_t> taken;
    };
    const Case cases[] = {
        {{CMD_PAUSE, CMD_PAUSE}, {CMD_PAUSE}},
        {{9, 9}, {9, 9}},
        {{8, 8}, {8, 8}},
        {{CMD_PAUSE, CMD_CONTINUE, CMD_PAUSE}, {CMD_PAUSE, CMD_CONTINUE, CMD_PAUSE}},
        {{CMD_RUN, CMD_RUN, 12, CMD_RUN}, {CMD_RUN, 12, CMD_RUN}},
        {{CMD_START}, {CMD_START}},
        {{0, 0}, {}},
        {{CMD_STOP, CMD_STOP}, {CMD_STOP}},
    };
    for (const Case& c : cases) {
        Gate started, posted, drained;
        std::vector<std::uint32_t> taken;
        Worker w;
        w.body = [&](Worker& self) {
            EXPECT_EQ(self.next(), CMD_START);
            started.open();
            posted.wait();
            taken = self.drain();
            drained.open();
            return self.loopUntilStop(5);
        };
        w.Start();
        started.wait();
        for (std::uint32_t command : c.posted)
            w.PostCommand(command);
        posted.open();
        drained.wait();
        std::uint32_t code = 0;
        ASSERT_TRUE(w.Stop(code, CThread::INFINITE));
        EXPECT_EQ(code, 5u);
        EXPECT_EQ(taken, c.taken) << "posted " << ::testing::PrintToString(c.posted);
    }
}

TEST(ThreadQueue, HandedBackCommandComesFirstAndResetEmpties)
{
    Gate started, posted, drained;
    std::vector<std::uint32_t> taken;
    Worker w;
    w.body = [&](Worker& self) {
        self.next();
        started.open();
        posted.wait();
        EXPECT_TRUE(self.PostCommandFirst(10));
        EXPECT_FALSE(self.PostCommandFirst(0));
        taken = self.drain();
        drained.open();
        return self.loopUntilStop(0);
    };
    w.Start();
    started.wait();
    w.PostCommand(11);
    w.PostCommand(12);
    w.ResetCommands();
    w.PostCommand(11);
    w.PostCommand(12);
    posted.open();
    drained.wait();
    std::uint32_t code = 0;
    ASSERT_TRUE(w.Stop(code, CThread::INFINITE));
    EXPECT_EQ(taken, (std::vector<std::uint32_t>{10, 11, 12}));

    // Nothing runs now: posting is ignored and handing back refused.
    w.PostCommand(13);
    EXPECT_FALSE(w.PostCommandFirst(13));
}

// The run-state commands every worker answers alike: start runs, pause
// holds until continue, and a run asked for while paused stays paused.
TEST(ThreadQueue, RunStateCommandsSetTheActivityStatus)
{
    Gate ownTaken;
    Worker w;
    w.body = [&](Worker& self) {
        for (std::uint32_t c; (c = self.next()) != CMD_STOP;) {
            if (!self.HandleRunCommand(c)) {
                EXPECT_EQ(c, std::uint32_t(CMD_FIRST_OWN));
                ownTaken.open();
            }
        }
        return 0u;
    };
    w.Start();
    EXPECT_TRUE(w.WaitForActivityStatus(2, 50));
    w.PostCommand(CMD_PAUSE);
    EXPECT_TRUE(w.WaitForActivityStatus(3, 50));
    w.PostCommand(CMD_RUN);
    w.PostCommand(CMD_FIRST_OWN); // a command of the worker's own, taken after
    ownTaken.wait();
    EXPECT_EQ(w.GetActivityStatus(), 3u);
    w.PostCommand(CMD_CONTINUE);
    EXPECT_TRUE(w.WaitForActivityStatus(2, 50));
    std::uint32_t code = 0;
    ASSERT_TRUE(w.Stop(code, CThread::INFINITE));
}

TEST(ThreadQueue, ObjectWithoutQueueGetsNoCommands)
{
    std::uint32_t got = 99;
    Worker w(nullptr, false);
    w.body = [&](Worker& self) {
        got = self.next(CThread::INFINITE);
        return 0u;
    };
    w.Start();
    std::uint32_t code = 0;
    ASSERT_TRUE(w.Stop(code, CThread::INFINITE));
    EXPECT_EQ(got, 0u);
}

TEST(ThreadQueue, EmptyQueueGivesTheTimeOutCommand)
{
    Gate waited;
    std::vector<std::uint32_t> got;
    Worker w;
    w.body = [&](Worker& self) {
        got.push_back(self.next());
        got.push_back(self.next(20));
        got.push_back(self.next(0));
        waited.open();
        return self.loopUntilStop(0);
    };
    w.Start();
    waited.wait();
    EXPECT_EQ(got, (std::vector<std::uint32_t>{CMD_START, CMD_TIMEOUT, CMD_TIMEOUT}));
    std::uint32_t code = 0;
    EXPECT_TRUE(w.Stop(code, CThread::INFINITE));
}

TEST(ThreadLifecycle, NeverStartedObjectIgnoresCommandsAndStops)
{
    Worker w;
    w.body = [](Worker&) { return 0u; };
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetActivityStatus(), 1u);
    EXPECT_EQ(w.GetExitCode(), 0xFFFFFFFEu);
    EXPECT_NO_THROW(w.PostCommand(9));
    std::uint32_t code = 0;
    EXPECT_TRUE(w.Stop(code, 0));
    EXPECT_EQ(code, 0xFFFFFFFEu);
    EXPECT_FALSE(w.WaitForActivityStatus(2, CThread::INFINITE));
}

TEST(ThreadLifecycle, StartTwiceThrowsAndReports)
{
    zel::test::MessageBoxRecorder boxes;
    Worker w;
    w.body = [](Worker& self) { return self.loopUntilStop(3); };
    w.Start();
    EXPECT_EQ(w.GetExitCode(), CThread::STILL_ACTIVE);
    try {
        w.Start();
        ADD_FAILURE() << "second Start did not throw";
    } catch (const CThreadException& e) {
        EXPECT_EQ(e.m_type, std::uint32_t(CThreadException::AlreadyStarted));
        EXPECT_EQ(e.m_pThread, &w);
        EXPECT_EQ(e.m_text, QStringLiteral("Thread is already started!"));
        e.ReportError(zel::ui::MB_ICONSTOP);
    }
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Thread is already started!")});
    EXPECT_TRUE(w.IsRunning());
    std::uint32_t code = 0;
    EXPECT_TRUE(w.Stop(code, CThread::INFINITE));
    EXPECT_EQ(code, 3u);
}

TEST(ThreadLifecycle, StopOfRunningAndOfEndedThread)
{
    Gate release;
    Worker w;
    w.body = [&](Worker& self) {
        self.next();
        self.SetActivityStatus(2);
        release.wait();
        return self.loopUntilStop(42);
    };
    w.Start();
    ASSERT_TRUE(w.WaitForActivityStatus(2, CThread::INFINITE));

    // Without rounds Stop only queues the stop: the thread still runs.
    std::uint32_t code = 0;
    EXPECT_FALSE(w.Stop(code, 0));
    EXPECT_EQ(code, CThread::STILL_ACTIVE);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_FALSE(w.Stop(code, 0)); // a second stop is not queued twice

    release.open();
    EXPECT_TRUE(w.Stop(code, CThread::INFINITE));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetActivityStatus(), 1u);
    EXPECT_EQ(w.GetExitCode(), 42u);

    // Stopping an ended thread gives its exit code at once.
    code = 0;
    EXPECT_TRUE(w.Stop(code, 0));
    EXPECT_EQ(code, 42u);
}

TEST(ThreadLifecycle, RestartAfterTheBodyReturnsOnItsOwn)
{
    int runs = 0;
    std::vector<std::uint32_t> firstCommands;
    Worker w;
    w.body = [&](Worker& self) {
        firstCommands.push_back(self.next());
        self.SetActivityStatus(9);
        // Left in the queue: the next run must not see it.
        self.PostCommandFirst(20);
        return std::uint32_t(++runs);
    };
    for (std::uint32_t run = 1; run <= 2; ++run) {
        w.Start();
        // The body leaves status 9; only the end of the thread makes it 1.
        ASSERT_TRUE(w.WaitForActivityStatus(1, CThread::INFINITE));
        std::uint32_t code = 0;
        EXPECT_TRUE(w.Stop(code, 0));
        EXPECT_EQ(code, run);
    }
    EXPECT_EQ(firstCommands, (std::vector<std::uint32_t>{CMD_START, CMD_START}));
}

// A stop is not a queue entry: the uploaders empty their queue when a run
// is dropped, and a stop asked just before must still end the thread, also
// while the worker empties it at the same moment.
TEST(ThreadLifecycle, StopSurvivesAResetQueue)
{
    Gate asked;
    Worker w;
    w.body = [&](Worker& self) {
        self.next();
        self.SetActivityStatus(2);
        asked.wait();
        self.ResetCommands(); // drops the queued CMD_STOP
        return self.loopUntilStop(5);
    };
    w.Start();
    ASSERT_TRUE(w.WaitForActivityStatus(2, CThread::INFINITE));
    std::uint32_t code = 0;
    EXPECT_FALSE(w.Stop(code, 0));
    asked.open();
    EXPECT_TRUE(w.Stop(code, 100)) << "the stop was lost with the queue";
    EXPECT_EQ(code, 5u);

    // A worker that keeps handing itself work and emptying its queue, as a
    // dropped run does, while the stop comes in.
    for (int round = 0; round < 50; ++round) {
        Worker busy;
        busy.body = [](Worker& self) {
            for (;;) {
                const std::uint32_t c = self.next(CThread::INFINITE);
                if (c == CMD_STOP)
                    return 1u;
                self.ResetCommands();
                self.PostCommandFirst(9);
                self.PostCommand(10);
            }
        };
        busy.Start();
        std::uint32_t exitCode = 0;
        ASSERT_TRUE(busy.Stop(exitCode, 100)) << "round " << round;
        EXPECT_EQ(exitCode, 1u);
    }
}

// A worker busy outside its waits (a transfer) sees the stop through
// isStopRequested; one that never looks is given up after the time given,
// and counts as running abandoned until it leaves its body.
TEST(ThreadLifecycle, StopReachesALongOperationOrGivesTheThreadUp)
{
    Worker polling;
    polling.body = [](Worker& self) {
        self.next();
        self.SetActivityStatus(2);
        while (!self.isStopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 3u;
    };
    polling.Start();
    ASSERT_TRUE(polling.WaitForActivityStatus(2, CThread::INFINITE));
    EXPECT_TRUE(polling.StopOrAbandon(10000));
    EXPECT_EQ(polling.GetExitCode(), 3u);
    EXPECT_FALSE(CThread::AbandonedThreadsRunning());

    Gate unblock;
    Worker deaf;
    deaf.body = [&](Worker& self) {
        self.next();
        self.SetActivityStatus(2);
        unblock.wait();
        return 0u;
    };
    deaf.Start();
    ASSERT_TRUE(deaf.WaitForActivityStatus(2, CThread::INFINITE));
    EXPECT_FALSE(deaf.StopOrAbandon(200));
    EXPECT_FALSE(deaf.IsRunning());
    EXPECT_TRUE(CThread::AbandonedThreadsRunning());
    unblock.open();
    deaf.Start(); // the object is free again at once
    EXPECT_TRUE(deaf.StopOrAbandon(10000));
    for (int i = 0; i < 1000 && CThread::AbandonedThreadsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(CThread::AbandonedThreadsRunning());
}

// A worker stuck in a wait that Kill cannot break: the caller gets control
// back at once, the object starts a new thread, and nothing the abandoned
// thread does afterwards counts, not even what it posted just before.
TEST(ThreadKill, StuckThreadIsAbandonedAndNothingItPostsLaterIsActedOn)
{
    Receiver receiver;
    Gate stuck, unblock, oldDone, secondReady, tookOne;
    std::vector<bool> abandonedSeen;
    std::vector<std::uint32_t> oldAfterKill, secondTook;
    int run = 0;
    Worker w(&receiver);
    w.body = [&](Worker& self) -> std::uint32_t {
        if (++run == 1) {
            self.next();
            self.SetActivityStatus(2);
            EXPECT_TRUE(self.postToOwner(WM_USER + 1));
            stuck.open();
            unblock.wait(); // the long wait
            abandonedSeen.push_back(self.isAbandoned());
            self.SetActivityStatus(99);
            abandonedSeen.push_back(self.postToOwner(WM_USER + 2));
            abandonedSeen.push_back(self.PostCommandFirst(11));
            self.PostCommand(12);
            self.ResetCommands();
            oldAfterKill.push_back(self.next(CThread::INFINITE));
            oldDone.open();
            return 77;
        }
        self.next();
        self.SetActivityStatus(3);
        self.postToOwner(WM_USER + 3);
        self.PostCommand(21);
        secondReady.open();
        for (std::uint32_t c = self.next(); c != CMD_STOP; c = self.next()) {
            secondTook.push_back(c);
            if (secondTook.size() == 1)
                tookOne.open();
        }
        return 8u;
    };

    w.Start();
    stuck.wait();
    w.Kill(17, false);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetExitCode(), 17u);
    EXPECT_EQ(w.GetActivityStatus(), 1u);

    w.Start();
    secondReady.wait();
    unblock.open();
    oldDone.wait();

    EXPECT_EQ(abandonedSeen, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(oldAfterKill, std::vector<std::uint32_t>{CMD_STOP});
    // The old thread's end and status leave the new run alone.
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.GetActivityStatus(), 3u);

    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.acted, std::vector<int>{WM_USER + 3});

    // A stop goes before whatever is still queued: let the new run take its
    // command first.
    EXPECT_TRUE(tookOne.waitFor(std::chrono::seconds(10)));
    std::uint32_t code = 0;
    EXPECT_TRUE(w.Stop(code, CThread::INFINITE));
    EXPECT_EQ(code, 8u);
    // The old thread could neither add to nor empty the new run's queue.
    EXPECT_EQ(secondTook, std::vector<std::uint32_t>{21});
}

TEST(ThreadKill, KilledWaitingThreadEndsBeforeTheObjectGoes)
{
    bool ended = false;
    {
        Worker w;
        w.body = [&](Worker& self) {
            self.next();
            self.next(CThread::INFINITE);
            ended = true;
            return 0u;
        };
        w.Start();
        w.Kill(0, true);
        w.Kill(0, true); // nothing runs any more
    }
    // The destructor waited for the abandoned thread to leave its body.
    EXPECT_TRUE(ended);
}

TEST(ThreadSharedSection, ObjectsOfOneNameShareOneSection)
{
    Gate release;
    Worker a, b, c, plain;
    a.useSyncName(QStringLiteral("store"));
    b.useSyncName(QStringLiteral("store"));
    c.useSyncName(QStringLiteral("Store"));
    for (Worker* w : {&a, &b, &c, &plain}) {
        w->body = [&](Worker& self) {
            release.wait();
            return self.loopUntilStop(0);
        };
        w->Start();
    }
    EXPECT_NE(a.sharedSection(), nullptr);
    EXPECT_EQ(a.sharedSection(), b.sharedSection());
    EXPECT_NE(a.sharedSection(), c.sharedSection());
    EXPECT_EQ(plain.sharedSection(), nullptr);
    release.open();
    for (Worker* w : {&a, &b, &c, &plain}) {
        std::uint32_t code = 0;
        EXPECT_TRUE(w->Stop(code, CThread::INFINITE));
    }
    EXPECT_EQ(a.sharedSection(), nullptr);
}
