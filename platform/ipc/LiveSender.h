#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ipc/LiveRecord.h"

namespace zel::ipc {

// Sends framed records to a stream socket on a thread of its own, so a
// listener never holds a caller.
//
// A caller only queues: send() connects when no connection is open (a
// non-blocking connect; a listener with a full backlog fails at once) and
// appends the frame to a bounded queue, which the sender's thread writes to
// the socket as fast as the listener takes it. A frame that finds the queue
// full is dropped and counted; before the next frame that fits, the queue
// gets a missed record (LiveRecord.h) with the number dropped there, so the
// listener learns where and how many it missed. When nobody listens frames
// are dropped and counted (nobody is there to tell). A frame is queued whole
// or not at all, so the stream never carries half a record followed by
// another. Safe to call from any thread.
class LiveSender
{
public:
    static constexpr std::size_t kMaxPending = 1024 * 1024;

    explicit LiveSender(QString path, std::size_t maxPending = kMaxPending);
    ~LiveSender();
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // True when the frame was queued.
    bool send(const QByteArray& frame);
    // Waits at most `ms` milliseconds for the queue (and a missed record
    // still owed) to go out: the last records at shutdown.
    void flush(int ms);
    // Closes the connection; what is still queued counts as dropped.
    void disconnect();

    // While held, a frame that finds no listener waits in the queue (within
    // the same bound) instead of being dropped: a viewer that is still
    // starting gets, once it listens, the records written meanwhile, in
    // order. release() ends the hold: the waiting records go out when a
    // listener is there now, else they count as dropped.
    void hold();
    void release();

    // Frames dropped, and frames sent (queued while the connection lasts;
    // queued frames a closed connection loses move to the dropped).
    std::uint64_t dropped() const;
    std::uint64_t sent() const;

private:
    struct Queued
    {
        qsizetype size;
        bool counted; // a caller's frame, not a missed record
    };

    void run();
    bool connectLocked();
    // Writes what the socket takes now; false when the connection is gone.
    bool drainLocked();
    bool fitsLocked(qsizetype bytes) const;
    void appendLocked(const QByteArray& frame, bool counted);
    // Queues the missed record owed, when it fits.
    void appendMissedLocked();
    // The connection failed: the frame half written is lost; the whole ones
    // queued behind it go to a new connection when one opens now.
    void reconnectLocked();
    void closeLocked();
    void wakeLocked();

    const QString m_path;
    const std::size_t m_maxPending;
    mutable std::mutex m_mutex;
    std::condition_variable m_drained; // the queue went out, or cannot
    int m_fd = -1;
    int m_wakeFd = -1; // an eventfd the sender's thread waits on beside the socket
    QByteArray m_pending;
    std::deque<Queued> m_queued; // the frames in m_pending
    qsizetype m_headWritten = 0; // how much of the first has gone out
    bool m_progress = false;     // bytes went out since the last reconnect
    std::uint64_t m_dropped = 0;
    std::uint64_t m_sent = 0;
    // Frames dropped for want of room since the last missed record, and the
    // time of the first of them.
    std::uint64_t m_missed = 0;
    LiveTime m_missedTime;
    bool m_holding = false;
    bool m_waiting = false; // the thread sleeps and wants a wake-up
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace zel::ipc
