#pragma once

#include "store/db/ImageStatus.h"

// Qt
#include <QString>
#include <QStringList>

// System
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// The names a run's closing line gives the images it left out
// (zel::transfer::LeftOutNames). `run` is every image of the run, in order;
// `leftOut` picks those to name by their index in it.
QStringList LeftOutNames(const std::deque<ImageStatusRecord>& run, const std::function<bool(int index)>& leftOut);

// The upload job's three manual-reset events (BytesSent, StatusRecieved,
// InetErrors) and the result fields the chunk sender writes, under one lock
// with one condition variable: a wait for "either of two events" is one
// predicate, and a result is never read half-written.
//
// Killed is a fourth event that is never reset: it wakes every wait at once
// when the job is being killed.
//
// Any thread.
class CUploadEvents
{
public:
    enum Event : unsigned { None = 0, BytesSent = 1, StatusRecieved = 2, InetErrors = 4, Killed = 8 };

    // Clears the results and every event but Killed.
    void Reset();

    // Chunk sender side.
    void AddBytesSent(std::int64_t bytes); // and sets BytesSent
    void SetError(int code, const QString& text); // and sets InetErrors
    void SetStatus(unsigned statusCode, const QString& reply); // and sets StatusRecieved
    void Kill();

    // Job side. Waits up to `ms` for any of `events` (Killed always counts)
    // and returns the one seen, InetErrors before the others, Killed first
    // of all; None on time-out. Nothing is reset. It sleeps until woken: a
    // busy wait would take the processor from the very sender it waits for.
    Event WaitAny(unsigned events, int ms);
    void ResetEvent(Event event);
    // The bytes reported sent so far, resetting BytesSent.
    std::int64_t TakeBytesSent();

    bool IsKilled() const;
    int ErrorCode() const;
    QString ErrorText() const;
    unsigned StatusCode() const;
    QString ReplyText() const;
    std::int64_t BytesSentCount() const;

private:
    std::atomic<bool> m_killed{false}; // asked by the session while bytes move: no lock
    mutable std::mutex m_lock;         // guards everything below
    std::condition_variable m_changed;
    unsigned m_set = None;
    int m_errorCode = 0;
    QString m_errorText;
    unsigned m_statusCode = 0;
    QString m_replyText;
    std::int64_t m_bytesSent = 0;
};
