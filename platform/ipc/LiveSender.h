#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <cstdint>
#include <deque>
#include <mutex>

namespace zel::ipc {

// Sends framed records to a stream socket without ever blocking the caller.
//
// When nobody listens, or the listener does not keep up, records are dropped
// and counted: the bytes waiting for the socket are bounded, and a record is
// queued whole or not at all, so the stream never carries half a record
// followed by another. Safe to call from any thread.
class LiveSender
{
public:
    explicit LiveSender(QString path, std::size_t maxPending = 256 * 1024);
    ~LiveSender();
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // True when the frame was written or queued.
    bool send(const QByteArray& frame);
    // Tries to hand queued bytes to the socket, waiting at most `ms`
    // milliseconds (for the last records at shutdown).
    void flush(int ms);
    void disconnect();

    // While held, a record that finds no listener waits in the queue (within
    // the same bound) instead of being dropped: a viewer that is still
    // starting gets, once it listens, the records written meanwhile, in
    // order. release() ends the hold: the waiting records go out when a
    // listener is there now, else they count as dropped.
    void hold();
    void release();

    // Frames dropped, and frames sent (written, or queued while the
    // connection lasts; queued frames a closed connection loses move to the
    // dropped).
    std::uint64_t dropped() const;
    std::uint64_t sent() const;

private:
    bool connectLocked();
    bool drainLocked();
    void closeLocked();

    const QString m_path;
    const std::size_t m_maxPending;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    QByteArray m_pending;
    // The sizes of the frames in m_pending, and how much of the first has
    // gone out already.
    std::deque<qsizetype> m_pendingSizes;
    qsizetype m_headWritten = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_sent = 0;
    bool m_holding = false;
};

} // namespace zel::ipc
