/*
 * Gives one log record in two shapes, the framed bytes that go over the socket and the decoded
 * struct a dialog takes directly, both with the same fixed time, so that tests can compare the two
 * paths.
 */
#pragma once

// Helpers of the viewer tests: records as zunt sends them, and waiting for
// the event loop.

#include "platform/ipc/LiveRecord.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>

namespace zel::test {

inline const zel::ipc::LiveTime kLiveTime = {2004, 3, 5, 19, 13, 7, 9, 42};

inline QByteArray liveFrame(char kind, int level, const QByteArray& group, const QByteArray& text)
{
    return zel::ipc::frameLiveRecord(
        zel::ipc::encodeLiveRecord(kLiveTime, kind, static_cast<std::uint32_t>(level), group, text,
                                   static_cast<int>(text.size())));
}

inline zel::ipc::LiveRecord liveRecord(char kind, int level, const QByteArray& group, const QByteArray& text)
{
    return {kLiveTime, kind, static_cast<std::uint32_t>(level), group, text};
}

// Asks pred between turns of the event loop in the caller's thread, so pred may also write or
// flush.
template <typename Pred> bool waitUntil(Pred pred, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace zel::test
