/*
 * Turns inotify events on a set of folders into delayed, merged notices per entry id. Callers add
 * and drop kernel watches through setEntryFolders, which records the ids using each one. The watch
 * thread sleeps in poll, maps each event's descriptor back to its ids and notes the times in
 * m_pending, from which postDue posts one message per id. Both sides meet in three maps under
 * m_mutex. The descriptor has to be opened by start before folders are handed over, since
 * setEntryFolders ignores them without one.
 */
#include "controls/tree/FolderWatcher.h"

#include "core/trace/Trace.h"

// Qt
#include <QFile>

// System
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// The watch runs as one of the program's worker threads: it waits on the
// inotify descriptor and on an event descriptor that Stop's caller rings,
// and takes its commands from the queue whenever it wakes.
class FolderWatcher::WatchThread : public CThread
{
public:
    WatchThread(FolderWatcher& watcher, QObject* receiver) : CThread(receiver, 0), m_watcher(watcher)
    {
        m_queueEnabled = true;
    }
    ~WatchThread() override { EndThread(); }

    bool post(int message, quintptr wParam) { return postToOwner(message, wParam); }
    // Empties the command queue without waiting: other commands are thrown away, and the answer is
    // true as soon as a stop turns up, false once nothing is left.
    bool stopRequested()
    {
        std::uint32_t command = 0;
        for (;;) {
            WaitForNotification(command, 0);
            if (command == CMD_STOP)
                return true;
            if (command == CMD_TIMEOUT || command == 0)
                return false;
        }
    }

protected:
    std::uint32_t ThreadBody() override { return m_watcher.run(*this); }

private:
    FolderWatcher& m_watcher;
};

FolderWatcher::FolderWatcher(QObject* receiver, ActiveTest active)
    : m_receiver(receiver), m_active(std::move(active))
{
}

FolderWatcher::~FolderWatcher()
{
    if (m_thread) {
        // The command is queued before the event descriptor is rung; the other way round the
        // thread could wake, find no stop and go back to sleep in poll. The descriptors are closed
        // only after Stop, because run polls them until it returns.
        m_thread->PostCommand(CMD_STOP);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        std::uint32_t exitCode = 0;
        m_thread->Stop(exitCode, CThread::INFINITE);
        m_thread.reset();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool FolderWatcher::isRunning() const
{
    return m_thread && m_thread->IsRunning();
}

bool FolderWatcher::start()
{
    if (m_thread)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0 || m_wakeFd < 0) {
        WriteTrace('E', zel::trace::level(), "FolderTree", "No change notification: %s", strerror(errno));
        return false;
    }
    m_thread = std::make_unique<WatchThread>(*this, m_receiver);
    try {
        m_thread->Start();
    } catch (const CThreadException& e) {
        WriteTrace('E', zel::trace::level(), "FolderTree", "No watch thread: %s", e.what());
        m_thread.reset();
        return false;
    }
    return true;
}

void FolderWatcher::setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    m_quietMs = int(quiet.count());
    m_longestMs = int(longest.count());
}

void FolderWatcher::setEntryFolders(int id, const QStringList& folders)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    std::map<QString, int>& current = m_entries[id];
    // Drop the folders no longer shown.
    for (auto it = current.begin(); it != current.end();) {
        if (folders.contains(it->first)) {
            ++it;
            continue;
        }
        const int wd = it->second;
        auto users = m_descriptors.find(wd);
        // Two paths of one entry can share a descriptor: if id 3 shows a folder and a link to it,
        // m_descriptors[wd][3] is 2, and hiding the link leaves 1 and the watch in place. At 0 the
        // id goes, and the kernel watch ends only when no other id uses it.
        if (users != m_descriptors.end() && --users->second[id] <= 0) {
            users->second.erase(id);
            if (users->second.empty()) {
                ::inotify_rm_watch(m_fd, wd);
                m_descriptors.erase(users);
            }
        }
        it = current.erase(it);
    }
    for (const QString& folder : folders) {
        if (current.count(folder))
            continue;
        // The same folder reached twice (a drive inside another, a link)
        // gets the same descriptor back from the kernel.
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kWatchMask);
        // A folder that can't be watched is not recorded, so the next call that names it tries
        // again.
        if (wd < 0)
            continue;
        current[folder] = wd;
        ++m_descriptors[wd][id];
    }
}

void FolderWatcher::removeEntry(int id)
{
    // Called before the lock is taken, since it locks the same non-recursive mutex itself. It
    // leaves an empty entry behind, which is erased below along with any change still waiting.
    setEntryFolders(id, {});
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
    m_pending.erase(id);
}

void FolderWatcher::removeAll()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [wd, users] : m_descriptors)
        ::inotify_rm_watch(m_fd, wd);
    m_descriptors.clear();
    m_entries.clear();
    m_pending.clear();
}

int FolderWatcher::watchCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_descriptors.size());
}

void FolderWatcher::dropDescriptor(int wd)
{
    // The kernel ended this watch (its folder is gone): forget it everywhere.
    auto users = m_descriptors.find(wd);
    // Runs with m_mutex held by readEvents. A watch ended by setEntryFolders or removeAll is
    // already out of the maps when its IN_IGNORED arrives, so nothing is found.
    if (users == m_descriptors.end())
        return;
    for (const auto& [id, count] : users->second) {
        auto entry = m_entries.find(id);
        if (entry == m_entries.end())
            continue;
        for (auto it = entry->second.begin(); it != entry->second.end();) {
            if (it->second == wd)
                it = entry->second.erase(it);
            else
                ++it;
        }
    }
    m_descriptors.erase(users);
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // Asked once per buffer, on the watch thread, and before the lock, so the callback may
        // call methods that take m_mutex.
        const bool active = !m_active || m_active();
        const bool files = m_watchFiles;
        std::lock_guard lock(m_mutex);
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Handled even while inactive, otherwise the maps would keep descriptors the kernel
            // has ended.
            if (event->mask & IN_IGNORED) {
                dropDescriptor(event->wd);
                continue;
            }
            if (!active)
                continue;
            const bool self = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF);
            const bool overflow = event->mask & IN_Q_OVERFLOW;
            if (!self && !overflow && !files && !(event->mask & IN_ISDIR))
                continue;
            auto mark = [&](int id) {
                auto [it, added] = m_pending.try_emplace(id, Pending{now, now});
                if (!added)
                    it->second.last = now;
            };
            // The kernel's queue ran over and events were lost. This event carries descriptor -1,
            // so no lookup can tell whose they were, and each entry is marked as changed.
            if (overflow) {
                for (const auto& [id, folders] : m_entries)
                    mark(id);
                continue;
            }
            auto users = m_descriptors.find(event->wd);
            if (users == m_descriptors.end())
                continue;
            for (const auto& [id, count] : users->second)
                mark(id);
        }
    }
}

void FolderWatcher::postDue(std::chrono::steady_clock::time_point now, int& timeoutMs)
{
    using std::chrono::milliseconds;
    timeoutMs = -1;
    std::lock_guard lock(m_mutex);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // With 150 and 1000 ms, a single change at 0 is due at 150, and a second one at 100 moves
        // that to 250. Changes every 100 ms without a pause are due at 1000, counted from the
        // first.
        const auto due = std::min(it->second.last + milliseconds(m_quietMs.load()),
                                  it->second.first + milliseconds(m_longestMs.load()));
        if (due <= now) {
            m_thread->post(zel::ui::WM_USER, quintptr(it->first));
            it = m_pending.erase(it);
            continue;
        }
        // duration_cast cuts off fractions: 0.4 ms left would give 0 and make poll return at once
        // over and over, so 1 is added.
        const int wait = int(std::chrono::duration_cast<milliseconds>(due - now).count()) + 1;
        timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        ++it;
    }
}

std::uint32_t FolderWatcher::run(WatchThread& thread)
{
    int timeoutMs = -1;
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            break;
        // Checked ahead of events and postDue, so changes still pending are not posted once a stop
        // is seen.
        if (thread.stopRequested())
            break;
        if (ready > 0 && (fds[0].revents & POLLIN))
            readEvents();
        // Reading resets the counter; left unread, it would keep the descriptor ready and poll
        // would no longer sleep.
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
        }
        postDue(std::chrono::steady_clock::now(), timeoutMs);
    }
    return 0;
}
