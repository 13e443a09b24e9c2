#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <cstdint>
#include <deque>
#include <mutex>

namespace zel::ipc {

// Sends framed records to a stream socket without blocking the caller
// beyond a bound.
//
// A listener that reads more slowly than records come sets the pace: a
// record that finds the bounded queue full waits for the listener to take
// bytes, at most `maxWaitMs`, so none is lost to a viewer that is only
// busy. A listener that takes nothing for that long is taken as stalled:
// from then on records that find no room are dropped at once, until it has
// read half the queue. When nobody listens records are dropped and counted.
// A record is queued whole or not at all, so the stream never carries half
// a record followed by another. Safe to call from any thread.
class LiveSender
{
public:
    static constexpr int kMaxWaitMs = 1000;

    explicit LiveSender(QString path, std::size_t maxPending = 256 * 1024, int maxWaitMs = kMaxWaitMs);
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
    // Drains until `bytes` more fit in the queue; false when the listener
    // took nothing within the wait bound or the connection is gone
    // (`m_fd` then closed).
    bool waitForRoomLocked(qsizetype bytes);
    void closeLocked();

    const QString m_path;
    const std::size_t m_maxPending;
    const int m_maxWaitMs;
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
    bool m_stalled = false; // the listener let a record's wait run out
};

} // namespace zel::ipc
