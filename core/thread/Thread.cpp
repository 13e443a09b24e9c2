/*
 * Runs at most one current worker thread per object, feeds it command words through a queue, and
 * lets a worker that will not stop be given up while the object starts another. Start makes a Run
 * and hands it to threadProc, which calls ThreadBody and then records the end under the
 * process-wide lock; Stop, Kill and the waits read and change the same state under that lock. Kill
 * moves the Run from m_run to m_abandoned, where it stays until its thread has ended and been
 * joined. Methods whose names end in Locked, and queueCommand, expect the caller to hold the lock
 * already.
 */
#include "core/thread/Thread.h"
#include "core/thread/EndProcess.h"

// Local
#include "core/trace/Trace.h"
#include "platform/ui/MessageBox.h"

// System
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

// One execution of ThreadBody. It lives on the heap because the worker keeps a raw pointer to it
// while ownership moves from Start to m_run and perhaps on to m_abandoned.
struct CThread::Run
{
    explicit Run(const CThread* object) : object(object) {}
    const CThread* object;
    // Must be joined before the Run is destroyed: destroying a joinable std::thread calls
    // std::terminate.
    std::thread thread;
    // Shared rather than a plain member because posted messages carry it too and may outlive the
    // run.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
    // Kept by the run so an abandoned thread may still hold it after its
    // object released the registry entry.
    std::shared_ptr<std::recursive_mutex> section;
    bool ended = false; // guarded by the process-wide lock
};

// A named mutex in the registry. `references` counts the objects holding the entry, not the
// shared_ptr copies, and decides when the name leaves the registry.
struct CThread::SectionEntry
{
    QString name;
    std::shared_ptr<std::recursive_mutex> section;
    std::uint32_t references = 0;
};

namespace {
using Clock = std::chrono::steady_clock;

struct ThreadLock
{
    std::mutex mutex;
    // Signalled when a thread ends or an activity status changes.
    std::condition_variable changed;
};

// Never destroyed: an abandoned thread may still take it while the process
// ends.
ThreadLock& threadLock()
{
    static ThreadLock* lock = new ThreadLock;
    return *lock;
}

// Waits on `cv` until `done` or `rounds` 100-ms rounds have passed.
template <typename Done>
void waitRounds(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t rounds, Done done)
{
    // `done` is evaluated with the lock held. Zero rounds returns without testing it, so callers
    // check the state again themselves. The product is widened to 64 bits because a large round
    // count times 100 would overflow 32; 50 rounds give 5000 ms.
    if (rounds == CThread::INFINITE)
        cv.wait(lock, done);
    else if (rounds != 0)
        cv.wait_for(lock, std::chrono::milliseconds(std::uint64_t(rounds) * 100), done);
}
} // namespace

// Set by threadProc only around ThreadBody, so it is null on threads that are not executing a
// body.
thread_local CThread::Run* CThread::s_currentRun = nullptr;
std::atomic<int> CThread::s_abandonedRunning{0};

// The named shared sections, guarded by the process-wide lock. Never
// destroyed, like the lock.
std::vector<std::shared_ptr<CThread::SectionEntry>>& CThread::sectionRegistry()
{
    static auto* sections = new std::vector<std::shared_ptr<SectionEntry>>;
    return *sections;
}

namespace zel::thread {

namespace {
std::mutex& refusalLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::function<bool()>& refusal()
{
    static auto* refuse = new std::function<bool()>;
    return *refuse;
}
} // namespace

// A refusal throws the same exception type as a failing std::thread constructor, so Start handles
// both with one catch. The refusal function runs with its lock held and must not call makeThread
// or setThreadCreationRefusal itself.
std::thread makeThread(std::function<void()> body)
{
    {
        std::lock_guard lock(refusalLock());
        if (refusal() && refusal()())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
}

void setThreadCreationRefusal(std::function<bool()> refuse)
{
    std::lock_guard lock(refusalLock());
    refusal() = std::move(refuse);
}

} // namespace zel::thread

// ---------------------------------------------------------------------------

CThreadException::CThreadException(CThread* thread, const QString& text, std::uint32_t type)
    : m_pThread(thread), m_text(text), m_type(type), m_what(text.toUtf8())
{
}

int CThreadException::ReportError(unsigned boxType, const QString& text) const
{
    return zel::ui::messageBox(text.isEmpty() ? m_text : text, QString(), boxType);
}

// ---------------------------------------------------------------------------

CThread::CThread(QObject* owner, std::uint32_t userParameter) : m_owner(owner), m_userParameter(userParameter)
{
}

CThread::~CThread()
{
    // The derived part is already destroyed here, so a Kill made from this call runs the base
    // OnKill, not an override.
    EndThread();
    std::lock_guard lock(threadLock().mutex);
    m_eventCreated = false;
    resetRunStateLocked();
}

// Must not be called from the worker itself, which would then try to join its own thread. The Runs
// are kept in a local vector until joined, since each thread still writes `ended` into its Run on
// the way out.
void CThread::EndThread()
{
    if (IsRunning())
        Kill(0, true);
    std::vector<std::unique_ptr<Run>> abandoned;
    {
        std::lock_guard lock(threadLock().mutex);
        abandoned.swap(m_abandoned);
    }
    // Joined without the lock: each thread takes it once more on its way out.
    for (auto& run : abandoned)
        run->thread.join();
}

void CThread::Start()
{
    std::lock_guard lock(threadLock().mutex);
    if (runningLocked())
        throw CThreadException(this, QStringLiteral("Thread is already started!"), CThreadException::AlreadyStarted);
    // Joins a previous run that has ended but was not collected, so that m_run is free to be
    // replaced below.
    resetRunStateLocked();
    if (m_queueEnabled)
        m_eventCreated = true;

    // Objects with the same name share one entry: the first to start creates it with one
    // reference, a second raises that to two.
    if (m_syncNameEnabled) {
        auto& sections = sectionRegistry();
        auto it = std::find_if(sections.begin(), sections.end(),
                               [this](const auto& entry) { return entry->name == m_syncName; });
        if (it != sections.end()) {
            m_syncEntry = *it;
            ++m_syncEntry->references;
        } else {
            m_syncEntry = std::make_shared<SectionEntry>();
            m_syncEntry->name = m_syncName;
            m_syncEntry->section = std::make_shared<std::recursive_mutex>();
            m_syncEntry->references = 1;
            sections.push_back(m_syncEntry);
        }
    }

    auto run = std::make_unique<Run>(this);
    if (m_syncEntry)
        run->section = m_syncEntry->section;
    // Set before the thread exists, so a status the worker reports first is
    // never overwritten.
    m_activityStatus = 0;
    try {
        // The worker may run before m_run is set below, but the lock is held until Start returns.
        // Its first wait therefore finds CMD_START queued, and even a body that returns at once
        // finds m_run set when it records its end.
        run->thread = zel::thread::makeThread([this, r = run.get()] { threadProc(r); });
    } catch (const std::system_error& e) {
        releaseSyncEntryLocked();
        resetRunStateLocked();
        throw CThreadException(this, QString::fromStdString(e.code().message()), CThreadException::CreateFailed);
    }
    m_run = std::move(run);
    queueCommand(CMD_START);
}

void CThread::threadProc(Run* run)
{
    s_currentRun = run;
    // Stays the exit code when the body throws. Only exceptions derived from std::exception are
    // caught, so a body must let no other type out: that would end the process through
    // std::terminate.
    std::uint32_t result = 0xFFFFFFFF;
    try {
        result = ThreadBody();
    } catch (const std::exception& e) {
        WriteTrace('E', zel::trace::level(), "Thread", "Worker thread ended by an exception: %s", e.what());
    }
    s_currentRun = nullptr;

    std::lock_guard lock(threadLock().mutex);
    run->ended = true;
    // Kill sets the flag and raises the counter under this same lock, and only for a run that has
    // not ended, so each increment is matched by one decrement here.
    if (run->abandoned->load())
        s_abandonedRunning.fetch_sub(1);
    // A killed run leaves the object alone: it may already run again.
    if (m_run.get() == run) {
        releaseSyncEntryLocked();
        m_activityStatus = 1;
        m_queue.clear();
        m_exitCode = result;
    }
    threadLock().changed.notify_all();
}

// The queue rule. Called with the lock held; it cannot fail here, since a
// condition variable cannot refuse a signal.
bool CThread::queueCommand(std::uint32_t command)
{
    if (!m_queueEnabled || !m_eventCreated || command == 0)
        return true;
    // Only the last entry is compared: posting 4, 4 leaves one entry, while 4, 5, 4 leaves three.
    // A subclass command such as 9 posted twice is queued twice.
    if (!m_queue.empty() && command < 8 && m_queue.back() == command)
        return true;
    m_queue.push_back(command);
    // All waiters: an abandoned thread may wait on the same object.
    m_wake.notify_all();
    return true;
}

void CThread::PostCommand(std::uint32_t command)
{
    std::lock_guard lock(threadLock().mutex);
    // Without this test an abandoned worker could put commands into the queue of the run that
    // replaced it.
    if (Run* caller = callerRun(); caller && caller->abandoned->load())
        return;
    if (runningLocked())
        queueCommand(command);
}

bool CThread::PostCommandFirst(std::uint32_t command)
{
    std::lock_guard lock(threadLock().mutex);
    if (Run* caller = callerRun(); caller && caller->abandoned->load())
        return false;
    if (!runningLocked() || !m_queueEnabled || command == 0)
        return false;
    // Wakes nobody: the worker posting to itself is not asleep and looks at the queue before it
    // next waits. Repeated commands are not merged here.
    m_queue.push_front(command);
    return true;
}

void CThread::ResetCommands()
{
    std::lock_guard lock(threadLock().mutex);
    if (Run* caller = callerRun(); caller && caller->abandoned->load())
        return;
    // The stop request is not a queue entry: emptying the queue keeps it.
    m_queue.clear();
}

void CThread::WaitForNotification(std::uint32_t& command, std::uint32_t timeoutMs)
{
    std::unique_lock lock(threadLock().mutex);
    Run* caller = callerRun();
    // Fixed once before the loop, so wake-ups that bring nothing do not lengthen the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the queue, so a stop overtakes commands already waiting. The flag is not
        // consumed, so later waits in the same run give CMD_STOP again. A worker that never had a
        // queue gets 0 below instead, unless it was abandoned.
        if ((caller && caller->abandoned->load()) || (m_stopRequested.load() && m_eventCreated)) {
            command = CMD_STOP;
            return;
        }
        if (!m_queueEnabled || !m_eventCreated) {
            command = 0;
            return;
        }
        if (!m_queue.empty()) {
            command = m_queue.front();
            m_queue.pop_front();
            return;
        }
        if (timeoutMs == INFINITE) {
            // A timeout counts only if nothing arrived meanwhile; otherwise the loop goes round
            // and takes what came. With a timeout of 0 and an empty queue this is a plain poll
            // that gives CMD_TIMEOUT.
            m_wake.wait(lock);
        } else if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_queue.empty() &&
                   !(caller && caller->abandoned->load()) && !m_stopRequested.load()) {
            command = CMD_TIMEOUT;
            return;
        }
    }
}

bool CThread::Stop(std::uint32_t& exitCode, std::uint32_t rounds)
{
    std::unique_lock lock(threadLock().mutex);
    if (!runningLocked()) {
        exitCode = m_exitCode;
        resetRunStateLocked();
        return true;
    }
    m_stopRequested = true;
    queueCommand(CMD_STOP);
    // Also a worker whose queue is off, or that waits with CMD_STOP dropped.
    m_wake.notify_all();
    // The wait releases the lock, which the worker needs to record its end. After a timeout the
    // request stays set, so a later Stop can still collect the thread.
    waitRounds(threadLock().changed, lock, rounds, [this] { return !runningLocked(); });
    if (runningLocked()) {
        exitCode = STILL_ACTIVE;
        return false;
    }
    exitCode = m_exitCode;
    reapLocked();
    return true;
}

bool CThread::StopOrAbandon(std::uint32_t ms)
{
    std::uint32_t exitCode = 0;
    // Rounds up to whole rounds: 250 ms becomes (250 + 99) / 100 = 3 rounds, or 300 ms, and 0
    // stays 0.
    if (Stop(exitCode, ms == INFINITE ? INFINITE : (ms + 99) / 100))
        return true;
    WriteTrace('E', zel::trace::level(), "Thread", "Worker thread did not stop within %u ms: given up", ms);
    // If the thread ends between the two calls, Kill finds nothing running and just stores the
    // exit code; the result is still false.
    Kill(0xFFFFFFFF, true);
    return false;
}

bool CThread::AbandonedThreadsRunning() { return s_abandonedRunning.load() > 0; }

void zel::thread::endProcessIfAbandoned(int code)
{
    if (!CThread::AbandonedThreadsRunning())
        return;
    // std::_Exit need not flush stdio buffers, so open output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void CThread::Kill(std::uint32_t exitCode, bool /*noThrow*/)
{
    {
        std::lock_guard lock(threadLock().mutex);
        // Stored even when nothing runs, replacing the code of the last finished run.
        m_exitCode = exitCode;
        if (!runningLocked()) {
            resetRunStateLocked();
            return;
        }
        m_run->abandoned->store(true);
        s_abandonedRunning.fetch_add(1);
        // Leaves m_run null, which makes the object count as stopped and keeps threadProc from
        // touching its state when the old body returns.
        m_abandoned.push_back(std::move(m_run));
        // An abandoned thread waiting for a command leaves at once.
        m_wake.notify_all();
        releaseSyncEntryLocked();
        resetRunStateLocked();
        threadLock().changed.notify_all();
    }
    // Outside the lock, so an override may use this object.
    OnKill();
}

bool CThread::IsRunning() const
{
    std::lock_guard lock(threadLock().mutex);
    return runningLocked();
}

std::uint32_t CThread::GetExitCode() const
{
    std::lock_guard lock(threadLock().mutex);
    return runningLocked() ? STILL_ACTIVE : m_exitCode;
}

void CThread::SetActivityStatus(std::uint32_t status)
{
    std::lock_guard lock(threadLock().mutex);
    if (Run* caller = callerRun(); caller && caller->abandoned->load())
        return;
    // Changed under the lock so a waiter cannot miss the signal.
    m_activityStatus = status;
    threadLock().changed.notify_all();
}

bool CThread::WaitForActivityStatus(std::uint32_t status, std::uint32_t rounds)
{
    std::unique_lock lock(threadLock().mutex);
    // Also ends when the thread does, so waiting for a status it will no longer report does not
    // use up the full time. The end sets status 1, so a wait for 1 then succeeds.
    waitRounds(threadLock().changed, lock, rounds,
               [&] { return m_activityStatus.load() == status || !runningLocked(); });
    return m_activityStatus.load() == status;
}

bool CThread::isAbandoned() const
{
    Run* caller = callerRun();
    return caller && caller->abandoned->load();
}

bool CThread::isStopRequested() const
{
    // The worker's own flag matters because Kill clears m_stopRequested, which afterwards speaks
    // for the next run.
    if (Run* caller = callerRun())
        return caller->abandoned->load() || m_stopRequested.load();
    return m_stopRequested.load();
}

bool CThread::postMessage(QObject* receiver, int message, quintptr wParam, qintptr lParam,
                          std::unique_ptr<zel::ui::MessageRecord> record)
{
    // Under the lock, so that nothing is posted after Kill has returned.
    std::lock_guard lock(threadLock().mutex);
    // A caller that is not this object's worker posts under the current run's flag, or with no
    // flag when there is no run.
    Run* run = callerRun();
    if (!run)
        run = m_run.get();
    if (run && run->abandoned->load())
        return false;
    zel::ui::postMessage(receiver, message, wParam, lParam, std::move(record),
                         run ? run->abandoned : nullptr);
    return true;
}

std::shared_ptr<std::recursive_mutex> CThread::sharedSection() const
{
    std::lock_guard lock(threadLock().mutex);
    // A worker keeps getting the section its own run started with, even after Kill; other threads
    // get the current run's.
    if (Run* caller = callerRun())
        return caller->section;
    return m_run ? m_run->section : nullptr;
}

// ---------------------------------------------------------------------------

bool CThread::runningLocked() const
{
    return m_run && !m_run->ended;
}

// Joins a current thread that has ended. It set `ended` under the lock and
// takes it no more, so joining while holding it cannot block for long.
void CThread::reapLocked()
{
    if (m_run && m_run->ended) {
        m_run->thread.join();
        m_run.reset();
    }
    // Abandoned runs still in their body stay in the list, to be joined by a later call or by
    // EndThread.
    std::erase_if(m_abandoned, [](const std::unique_ptr<Run>& run) {
        if (!run->ended)
            return false;
        run->thread.join();
        return true;
    });
}

void CThread::resetRunStateLocked()
{
    reapLocked();
    m_activityStatus = 1;
    m_stopRequested = false;
    m_queue.clear();
}

void CThread::releaseSyncEntryLocked()
{
    if (!m_syncEntry)
        return;
    // The last reference removes the name, so the next Start with it creates a new mutex. An
    // abandoned thread still holding the old one does not block that new section.
    if (m_syncEntry->references < 2)
        std::erase(sectionRegistry(), m_syncEntry);
    else
        --m_syncEntry->references;
    m_syncEntry.reset();
}

CThread::Run* CThread::callerRun() const
{
    // The object is compared because a worker may call methods of another CThread, where it counts
    // as an outside caller.
    return s_currentRun && s_currentRun->object == this ? s_currentRun : nullptr;
}

bool CThread::HandleRunCommand(std::uint32_t command)
{
    switch (command) {
    case CMD_TIMEOUT:
        (void)GetActivityStatus();
        return true;
    case CMD_START:
        // Placed at the head, so CMD_RUN is handled before commands already posted behind
        // CMD_START.
        PostCommandFirst(CMD_RUN);
        return true;
    case CMD_RUN:
        if (GetActivityStatus() != 3)
            SetActivityStatus(2);
        return true;
    case CMD_PAUSE:
        if (GetActivityStatus() != 3)
            SetActivityStatus(3);
        return true;
    case CMD_CONTINUE:
        if (GetActivityStatus() == 3) {
            // The status goes from 3 to 4 first because CMD_RUN leaves 3 unchanged; from 4 it can
            // move on to 2.
            SetActivityStatus(4);
            PostCommandFirst(CMD_RUN);
        }
        return true;
    default:
        // CMD_STOP ends up here as well, so leaving the loop is up to the subclass's ThreadBody.
        return false;
    }
}
