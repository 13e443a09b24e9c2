#include "platform/ipc/LiveSender.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QDateTime>

// System
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::ipc {

namespace {

// Room kept for the missed record owed: its frame with a count of 20 digits.
constexpr qsizetype kMissedFrameRoom = 4 + kMinRecordSize + 20;

} // namespace

LiveSender::LiveSender(QString path, std::size_t maxPending) : m_path(std::move(path)), m_maxPending(maxPending)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

LiveSender::~LiveSender()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_waiting = true; // wake it whatever it is doing
        wakeLocked();
    }
    m_thread.join();
    std::lock_guard guard(m_mutex);
    closeLocked();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void LiveSender::run()
{
    // Signals are for the program's other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "live sender");

    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        bool wantOut = false;
        if (m_fd >= 0) {
            if (!drainLocked()) {
                reconnectLocked();
                continue;
            }
            if (m_pending.isEmpty() && m_missed > 0) {
                appendMissedLocked();
                if (!m_pending.isEmpty())
                    continue;
            }
            wantOut = !m_pending.isEmpty();
        }
        m_drained.notify_all();
        // Waits for the socket to take more (or to hang up) and for callers
        // that queued into an empty queue. The bound only re-checks.
        const int fd = m_fd;
        m_waiting = true;
        lock.unlock();
        pollfd p[2] = {{m_wakeFd, POLLIN, 0}, {fd, static_cast<short>(wantOut ? POLLOUT : 0), 0}};
        const int ready = ::poll(p, fd >= 0 ? 2 : 1, 1000);
        lock.lock();
        m_waiting = false;
        if (ready > 0 && (p[0].revents & POLLIN)) {
            std::uint64_t count;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        // A viewer that went away while nothing was queued: the next record
        // connects afresh.
        if (ready > 0 && fd >= 0 && fd == m_fd && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            reconnectLocked();
    }
}

void LiveSender::wakeLocked()
{
    if (!m_waiting || m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    m_waiting = false;
}

bool LiveSender::connectLocked()
{
    if (m_fd >= 0)
        return true;
    // Non-blocking: a full backlog (a stalled viewer) fails at once.
    const int fd = connectStream(m_path, true);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_progress = false;
    return true;
}

void LiveSender::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // What never went out whole is lost with the connection: it counts as
    // dropped, not sent. A missed record owed has nobody to go to now.
    for (const Queued& q : m_queued)
        if (q.counted) {
            ++m_dropped;
            --m_sent;
        }
    m_pending.clear();
    m_queued.clear();
    m_headWritten = 0;
    m_missed = 0;
    m_progress = false;
    m_drained.notify_all();
}

void LiveSender::reconnectLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_headWritten > 0) {
        const Queued head = m_queued.front();
        m_pending.remove(0, head.size - m_headWritten);
        m_queued.pop_front();
        m_headWritten = 0;
        if (head.counted) {
            ++m_dropped;
            --m_sent;
        }
    }
    // A viewer that restarted gets the whole records still queued; a
    // connection that fails before carrying a byte is not tried again.
    const bool retry = m_progress && !m_pending.isEmpty();
    if (retry && connectLocked())
        return;
    closeLocked();
}

bool LiveSender::drainLocked()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_pending.constData(), m_pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_progress = true;
            m_pending.remove(0, n);
            for (qsizetype left = n; left > 0;) {
                const qsizetype rest = m_queued.front().size - m_headWritten;
                if (left < rest) {
                    m_headWritten += left;
                    break;
                }
                left -= rest;
                m_queued.pop_front();
                m_headWritten = 0;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

bool LiveSender::fitsLocked(qsizetype bytes) const
{
    return static_cast<std::size_t>(m_pending.size() + bytes) <= m_maxPending;
}

void LiveSender::appendLocked(const QByteArray& frame, bool counted)
{
    // Its bytes copied: the caller's array is never shared with the thread.
    m_pending.append(frame.constData(), frame.size());
    m_queued.push_back({frame.size(), counted});
}

void LiveSender::appendMissedLocked()
{
    if (m_missed == 0)
        return;
    const QByteArray frame = missedRecordFrame(m_missedTime, m_missed);
    if (!fitsLocked(frame.size()))
        return;
    appendLocked(frame, false);
    m_missed = 0;
}

bool LiveSender::send(const QByteArray& frame)
{
    std::lock_guard guard(m_mutex);
    const bool wasConnected = m_fd >= 0;
    const bool connected = connectLocked();
    if (!connected && !m_holding) {
        ++m_dropped;
        return false;
    }
    if (frame.isEmpty()) {
        ++m_sent;
        return true;
    }
    // The listener is behind (or not there yet): the frame is dropped here,
    // and the listener told so before the next frame it gets.
    if (!fitsLocked(frame.size() + (m_missed > 0 ? kMissedFrameRoom : 0))) {
        ++m_dropped;
        if (m_missed++ == 0)
            m_missedTime = frameTime(frame).value_or(liveTimeOf(QDateTime::currentDateTime()));
        return false;
    }
    const bool wasEmpty = m_pending.isEmpty();
    appendMissedLocked();
    appendLocked(frame, true);
    ++m_sent;
    // A thread waiting for the socket to take more needs no call; one that
    // sleeps without a connection (records held for a viewer) does.
    if (connected && (wasEmpty || !wasConnected))
        wakeLocked();
    return true;
}

void LiveSender::flush(int ms)
{
    std::unique_lock lock(m_mutex);
    m_drained.wait_for(lock, std::chrono::milliseconds(ms),
                       [this] { return m_fd < 0 || (m_pending.isEmpty() && m_missed == 0); });
}

void LiveSender::hold()
{
    std::lock_guard guard(m_mutex);
    m_holding = true;
}

void LiveSender::release()
{
    std::lock_guard guard(m_mutex);
    m_holding = false;
    if (m_fd >= 0)
        return;
    // The queue moves on now or never: a listener that comes later starts
    // with the next record.
    if (!m_pending.isEmpty() && connectLocked()) {
        wakeLocked();
        return;
    }
    closeLocked();
}

void LiveSender::disconnect()
{
    std::lock_guard guard(m_mutex);
    closeLocked();
    wakeLocked();
}

std::uint64_t LiveSender::dropped() const
{
    std::lock_guard guard(m_mutex);
    return m_dropped;
}

std::uint64_t LiveSender::sent() const
{
    std::lock_guard guard(m_mutex);
    return m_sent;
}

} // namespace zel::ipc
