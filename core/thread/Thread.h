#pragma once

// Local
#include "platform/ui/PostMessage.h"

// Qt
#include <QByteArray>
#include <QString>

// System
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
class CThread;

namespace zel::thread {
// Every thread of the program is made here: a std::thread running `body`.
// Throws std::system_error when the system refuses one, or when the test
// seam below does.
std::thread makeThread(std::function<void()> body);
// Tests: while set, each creation asks `refuse` first and is refused when it
// answers true. An empty function removes the seam.
void setThreadCreationRefusal(std::function<bool()> refuse);
} // namespace zel::thread

// Command words of a worker's queue. 9 and above belong to each subclass;
// 0 is never queued and 8 is not used.
enum ThreadCommand : std::uint32_t {
    CMD_TIMEOUT = 1, // what WaitForNotification gives when nothing came in time; never queued
    CMD_START = 2,   // queued by Start
    CMD_RUN = 3,
    CMD_PAUSE = 4,
    CMD_CONTINUE = 5,
    CMD_STOP = 7,     // queued by Stop
    CMD_FIRST_OWN = 9 // first command word of a subclass
};

// Thrown when an operation of a worker thread cannot be done.
class CThreadException : public std::exception
{
public:
    enum Type : std::uint32_t {
        CreateFailed = 1,   // the thread could not be created
        AlreadyStarted = 2, // "Thread is already started!"
        KillFailed = 3,     // kept for callers; a Linux kill never fails
        EventFailed = 4,
        SignalFailed = 5,
    };

    CThreadException(CThread* thread, const QString& text, std::uint32_t type);

    CThread* m_pThread;
    QString m_text;
    std::uint32_t m_type;

    const char* what() const noexcept override { return m_what.constData(); }

    // Shows the text in a message box with the given MB_* flags and returns
    // the answer. A non-empty `text` is shown in place of the exception's.
    int ReportError(unsigned boxType = 0, const QString& text = QString()) const;

private:
    QByteArray m_what;
};

// Base of every worker thread: one thread at a time per object, a queue of
// command words the user-interface thread posts and the worker takes one at a
// time, and an activity status word the worker reports.
//
// A thread cannot be killed safely on Linux. Kill gives the running thread
// up instead: it no longer counts as this object's thread, the object is
// ready to Start again at once, and the abandoned thread is left to end on
// its own. From then on everything it does through this object is ignored:
// WaitForNotification gives it CMD_STOP at once, SetActivityStatus and the
// queue operations do nothing, postToOwner/postMessage post nothing, and a
// message it posted before the kill reaches its receiver marked abandoned.
//
// The body runs on this object, so it must not be destroyed while a thread
// is still in it: a subclass whose body uses its own members calls
// EndThread() first in its destructor; ~CThread calls it as well.
//
// One process-wide lock guards every object's run state, queue and the
// registry of named shared sections.
class CThread
{
public:
    static constexpr std::uint32_t STILL_ACTIVE = 259;
    // Rounds or milliseconds that mean "no limit".
    static constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

    CThread(QObject* owner, std::uint32_t userParameter);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread with CMD_START queued and the activity status 0.
    // Throws AlreadyStarted when it runs, CreateFailed when the system
    // refuses a thread.
    void Start();
    // Queues a command for the worker; a command below 8 equal to the last
    // queued one is not queued twice. Does nothing when no thread runs.
    void PostCommand(std::uint32_t command);
    // Puts a command at the head of the queue: a worker handing a command
    // back to itself. False when no thread runs, the queue is off or the
    // command is 0.
    bool PostCommandFirst(std::uint32_t command);
    // Empties the queue; a stop asked for stays asked for.
    void ResetCommands();
    // Worker side: the next queued command, waiting up to `timeoutMs`
    // (INFINITE: no limit) for one; CMD_TIMEOUT when none came, 0 when the
    // object has no queue. CMD_STOP at once, whatever is queued, once a stop
    // was asked for this run.
    void WaitForNotification(std::uint32_t& command, std::uint32_t timeoutMs);
    // Asks the thread to stop and waits up to `rounds` 100-ms rounds (0: not
    // at all, INFINITE: no limit) for it to end. The request is a flag of the
    // run besides the queued CMD_STOP, so no queue operation can lose it: the
    // worker's next wait gives CMD_STOP, and a long operation sees it through
    // isStopRequested(). True with the body's exit code when the thread
    // ended; false with STILL_ACTIVE while it still runs.
    bool Stop(std::uint32_t& exitCode, std::uint32_t rounds);
    // Stops the thread, waiting at most `ms`; a thread still running then is
    // given up (Kill). True when it ended within the time.
    bool StopOrAbandon(std::uint32_t ms);
    // True while a thread given up by Kill has not yet left its body; such a
    // thread ends the process early (see zunt's main).
    static bool AbandonedThreadsRunning();
    // Gives the running thread up at once (see above) and stores `exitCode`.
    // Never throws: `noThrow` is kept for callers.
    void Kill(std::uint32_t exitCode, bool noThrow);

    bool IsRunning() const;
    // STILL_ACTIVE while the thread runs, else the last exit code
    // (0xFFFFFFFE before the first run ended).
    std::uint32_t GetExitCode() const;

    // Status 1 means no thread; 0 right after Start; the rest is the subclass's.
    void SetActivityStatus(std::uint32_t status);
    std::uint32_t GetActivityStatus() const { return m_activityStatus.load(); }
    // Waits up to `rounds` 100-ms rounds for the status while a thread runs.
    bool WaitForActivityStatus(std::uint32_t status, std::uint32_t rounds);

    QObject* owner() const { return m_owner; }
    std::uint32_t userParameter() const { return m_userParameter; }

protected:
    // The worker's loop; its result is the thread's exit code.
    virtual std::uint32_t ThreadBody() = 0;
    // Runs at the end of Kill, on the caller's thread.
    virtual void OnKill() {}

    // Worker side: the run-state commands every worker answers alike.
    // CMD_START hands itself CMD_RUN; CMD_RUN sets status 2 unless paused
    // (3); CMD_PAUSE sets 3; CMD_CONTINUE from 3 sets 4 and hands itself
    // CMD_RUN; CMD_TIMEOUT only reads the status. True when the command was
    // one of them.
    bool HandleRunCommand(std::uint32_t command);

    // Kills a running thread and waits until no thread of this object is
    // left in ThreadBody. An abandoned thread leaves at its next
    // WaitForNotification; one busy elsewhere is waited for.
    void EndThread();

    // Worker side: true once the calling thread was given up by Kill; a long
    // operation checks it to end early.
    bool isAbandoned() const;
    // Worker side: true once a stop was asked for this run (or the run was
    // given up); a long operation, such as a transfer's progress callback,
    // checks it to end early.
    bool isStopRequested() const;
    // The one way a worker reports to a window: posts through
    // zel::ui::postMessage with this run's abandoned flag. Posts nothing and
    // returns false once the calling thread was given up.
    bool postMessage(QObject* receiver, int message, quintptr wParam = 0, qintptr lParam = 0,
                     std::unique_ptr<zel::ui::MessageRecord> record = nullptr);
    bool postToOwner(int message, quintptr wParam = 0, qintptr lParam = 0,
                     std::unique_ptr<zel::ui::MessageRecord> record = nullptr)
    {
        return postMessage(m_owner, message, wParam, lParam, std::move(record));
    }
    // The section shared by every running object of the same sync name
    // (null without one). Recursive, like the critical section it replaces.
    std::shared_ptr<std::recursive_mutex> sharedSection() const;

    // Every subclass turns the queue on in its constructor.
    bool m_queueEnabled = false;
    // With a sync name, running objects of that name share one section.
    bool m_syncNameEnabled = false;
    QString m_syncName;

private:
    struct Run;
    struct SectionEntry;

    void threadProc(Run* run);
    bool queueCommand(std::uint32_t command);
    bool runningLocked() const;
    void reapLocked();
    void resetRunStateLocked();
    void releaseSyncEntryLocked();
    Run* callerRun() const;
    static std::vector<std::shared_ptr<SectionEntry>>& sectionRegistry();

    // The run whose body the calling thread executes, if any.
    static thread_local Run* s_currentRun;
    // Threads given up by Kill that are still in their body.
    static std::atomic<int> s_abandonedRunning;

    QObject* m_owner;
    std::uint32_t m_userParameter;
    std::uint32_t m_exitCode = 0xFFFFFFFE;
    std::atomic<std::uint32_t> m_activityStatus{1};
    std::atomic<bool> m_stopRequested{false}; // set by Stop, cleared when a run starts or is reaped
    bool m_eventCreated = false;
    std::deque<std::uint32_t> m_queue;
    std::condition_variable m_wake; // the worker's event; used with the process-wide lock
    std::shared_ptr<SectionEntry> m_syncEntry;
    std::unique_ptr<Run> m_run;                   // the current thread, also after it ended until reaped
    std::vector<std::unique_ptr<Run>> m_abandoned; // killed threads not yet joined
};
