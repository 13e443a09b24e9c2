#include "platform/ipc/LiveSender.h"

// Local
#include "platform/ipc/SocketPaths.h"

// Qt
#include <QElapsedTimer>

// System
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::ipc {

LiveSender::LiveSender(QString path, std::size_t maxPending, int maxWaitMs)
    : m_path(std::move(path)), m_maxPending(maxPending), m_maxWaitMs(maxWaitMs)
{
}

LiveSender::~LiveSender()
{
    std::lock_guard guard(m_mutex);
    closeLocked();
}

bool LiveSender::connectLocked()
{
    if (m_fd >= 0)
        return true;
    // A full backlog (a stalled viewer) fails at once: the record is dropped.
    const int fd = connectStream(m_path, true);
    if (fd < 0)
        return false;
    m_fd = fd;
    return true;
}

void LiveSender::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // What never went out whole is lost with the connection: it counts as
    // dropped, not sent.
    const auto lost = static_cast<std::uint64_t>(m_pendingSizes.size());
    m_dropped += lost;
    m_sent -= lost;
    m_pending.clear();
    m_pendingSizes.clear();
    m_headWritten = 0;
    m_stalled = false;
}

// Writes what the socket takes now; false when the connection is gone.
bool LiveSender::drainLocked()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_pending.constData(), m_pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_pending.remove(0, n);
            for (qsizetype left = n; left > 0;) {
                const qsizetype rest = m_pendingSizes.front() - m_headWritten;
                if (left < rest) {
                    m_headWritten += left;
                    break;
                }
                left -= rest;
                m_pendingSizes.pop_front();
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

bool LiveSender::waitForRoomLocked(qsizetype bytes)
{
    const auto fits = [&] { return static_cast<std::size_t>(m_pending.size() + bytes) <= m_maxPending; };
    QElapsedTimer waited;
    waited.start();
    while (!fits()) {
        const qint64 left = m_maxWaitMs - waited.elapsed();
        if (left <= 0)
            return false;
        pollfd p = {m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const qsizetype before = m_pending.size();
        if (!drainLocked()) {
            closeLocked();
            return false;
        }
        // Writable, yet nothing went: the socket wants more room than it
        // has; a short pause rather than a spin.
        if (m_pending.size() == before)
            ::usleep(1000);
    }
    return true;
}

bool LiveSender::send(const QByteArray& frame)
{
    std::lock_guard guard(m_mutex);
    // A viewer that went away (or restarted) leaves a hung-up socket, seen
    // when a send fails: one new connection is tried for the record. (Asking
    // the socket before every record cost a system call per record.)
    for (int attempt = 0;; ++attempt) {
        if (!connectLocked()) {
            if (m_holding && !frame.isEmpty() &&
                static_cast<std::size_t>(m_pending.size() + frame.size()) <= m_maxPending) {
                ++m_sent;
                m_pending.append(frame);
                m_pendingSizes.push_back(frame.size());
                return true;
            }
            ++m_dropped;
            return false;
        }
        if (!drainLocked()) {
            closeLocked();
            if (attempt == 0)
                continue;
            ++m_dropped;
            return false;
        }
        // A listener marked stalled is waited for again once it has taken
        // half the queue.
        if (m_stalled && static_cast<std::size_t>(m_pending.size()) <= m_maxPending / 2)
            m_stalled = false;
        if (static_cast<std::size_t>(m_pending.size() + frame.size()) > m_maxPending) {
            // A busy listener sets the pace; a stalled one costs no wait.
            if (m_stalled || !waitForRoomLocked(frame.size())) {
                if (m_fd >= 0)
                    m_stalled = true;
                ++m_dropped;
                return false;
            }
        }
        ++m_sent;
        if (frame.isEmpty())
            return true;
        m_pending.append(frame);
        m_pendingSizes.push_back(frame.size());
        if (drainLocked())
            return true;
        // Nothing of this record went out: it may go whole on a new connection.
        const bool untouched = m_pendingSizes.size() == 1 && m_headWritten == 0;
        closeLocked(); // counts this frame among the dropped
        if (attempt > 0 || !untouched)
            return false;
        --m_dropped;
    }
}

void LiveSender::flush(int ms)
{
    std::lock_guard guard(m_mutex);
    if (m_fd < 0)
        return;
    while (!m_pending.isEmpty()) {
        pollfd p = {m_fd, POLLOUT, 0};
        if (::poll(&p, 1, ms) <= 0 || !drainLocked()) {
            closeLocked();
            return;
        }
    }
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
    if (m_fd >= 0 || m_pending.isEmpty())
        return;
    // The queue moves on now or never: a listener that comes later starts
    // with the next record.
    if (!connectLocked() || !drainLocked())
        closeLocked();
}

void LiveSender::disconnect()
{
    std::lock_guard guard(m_mutex);
    closeLocked();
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
