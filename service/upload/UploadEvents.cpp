/*
 * Carries results from the thread that sends to the thread that waits. A setter stores its values
 * and raises its event bit under one lock, then wakes the waiters; WaitAny reports one raised bit,
 * and the getters then copy the values out under the same lock. A bit stays raised until
 * ResetEvent, TakeBytesSent or Reset clears it, so an event raised before the wait begins is still
 * seen.
 */
#include "service/upload/UploadEvents.h"

#include "service/transfer/LeftOutNames.h"

// System
#include <algorithm>
#include <chrono>

void CUploadEvents::Reset()
{
    std::lock_guard guard(m_lock);
    // Masked, not zeroed, so that a kill arriving before the job's first step survives: 13 becomes
    // 8.
    m_set &= Killed;
    m_errorCode = 0;
    m_errorText.clear();
    m_statusCode = 0;
    m_replyText.clear();
    m_bytesSent = 0;
}

void CUploadEvents::AddBytesSent(std::int64_t bytes)
{
    {
        std::lock_guard guard(m_lock);
        // Reports add up: 10000 then 4000 before a wait leave one event and a total of 14000.
        m_bytesSent += bytes;
        m_set |= BytesSent;
    }
    m_changed.notify_all();
}

void CUploadEvents::SetError(int code, const QString& text)
{
    {
        std::lock_guard guard(m_lock);
        m_errorCode = code;
        m_errorText = text;
        m_set |= InetErrors;
    }
    m_changed.notify_all();
}

void CUploadEvents::SetStatus(unsigned statusCode, const QString& reply)
{
    {
        std::lock_guard guard(m_lock);
        m_statusCode = statusCode;
        m_replyText = reply;
        m_set |= StatusRecieved;
    }
    m_changed.notify_all();
}

void CUploadEvents::Kill()
{
    // Stored before the bit is raised, so whoever wakes on Killed already finds IsKilled() true.
    m_killed.store(true);
    {
        std::lock_guard guard(m_lock);
        m_set |= Killed;
    }
    m_changed.notify_all();
}

CUploadEvents::Event CUploadEvents::WaitAny(unsigned events, int ms)
{
    events |= Killed;
    // A system-clock deadline: the steady-clock wait of libstdc++ goes
    // through a call ThreadSanitizer does not follow, which would hide this
    // lock from it. A clock step only moves a time-out, never a result.
    const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(std::max(0, ms));
    std::unique_lock guard(m_lock);
    // The predicate is tested before sleeping, so even 0 ms returns an event already raised.
    m_changed.wait_until(guard, deadline, [&] { return (m_set & events) != 0; });
    const unsigned seen = m_set & events;
    // With 5 raised and both asked for, InetErrors (4) is returned and BytesSent (1) stays
    // pending.
    for (Event e : {Killed, InetErrors, BytesSent, StatusRecieved})
        if (seen & e)
            return e;
    return None;
}

void CUploadEvents::ResetEvent(Event event)
{
    std::lock_guard guard(m_lock);
    if (event != Killed)
        m_set &= ~static_cast<unsigned>(event);
}

std::int64_t CUploadEvents::TakeBytesSent()
{
    std::lock_guard guard(m_lock);
    // Cleared and read under one lock: a later report raises the bit again, so none is lost. The
    // total itself is kept.
    m_set &= ~static_cast<unsigned>(BytesSent);
    return m_bytesSent;
}

bool CUploadEvents::IsKilled() const
{
    return m_killed.load();
}

int CUploadEvents::ErrorCode() const
{
    std::lock_guard guard(m_lock);
    return m_errorCode;
}

QString CUploadEvents::ErrorText() const
{
    std::lock_guard guard(m_lock);
    return m_errorText;
}

unsigned CUploadEvents::StatusCode() const
{
    std::lock_guard guard(m_lock);
    return m_statusCode;
}

QString CUploadEvents::ReplyText() const
{
    std::lock_guard guard(m_lock);
    return m_replyText;
}

std::int64_t CUploadEvents::BytesSentCount() const
{
    std::lock_guard guard(m_lock);
    return m_bytesSent;
}

QStringList LeftOutNames(const std::deque<ImageStatusRecord>& run, const std::function<bool(int index)>& leftOut)
{
    std::vector<zel::transfer::RunImage> images;
    images.reserve(run.size());
    for (int i = 0; i < static_cast<int>(run.size()); ++i)
        images.push_back({run[i].GalleryID, run[i].FullPath, leftOut(i)});
    return zel::transfer::LeftOutNames(images);
}
