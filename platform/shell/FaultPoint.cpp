/*
 * Lets the environment variable ZEL_FAULT_POINT make named steps fail on purpose. findFault parses
 * the setting afresh and hands the first usable entry for a name to FaultPoint, which kills the
 * process or returns an errno, and to FaultWriteCut, which shortens a write so that the failure
 * lands on an exact byte. FaultNumber reads the separate "name=number" entries. Only the pass
 * counts are kept between calls, in one mutex-guarded object shared by the threads.
 */
#include "platform/shell/FaultPoint.h"

// Qt
#include <QByteArray>
#include <QHash>
#include <QList>

// System
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace zel::shell {

namespace {

struct Fault
{
    int code = 0; // 0: kill
    qint64 offset = -1;
    int pass = 0; // fires on this pass of the point only; 0: on every pass
};

// How often each counted point was passed under the present setting.
struct Passes
{
    std::mutex mutex; // seen by the thread sanitizer, unlike a QMutex
    QByteArray setting;
    QHash<QByteArray, int> counts;
};

Passes& passes()
{
    static Passes p;
    return p;
}

// The setting is read on every call: points sit on slow paths only, and tests
// change it between cases within one process.
bool findFault(const char* name, Fault& fault)
{
    // An entry is taken apart from the right: "transfer.write@4096:enospc" gives the action
    // "enospc", then the offset 4096, then the bare name to compare. A malformed number or unknown
    // action skips that entry only, so a later one for the same point can still match.
    const char* setting = std::getenv("ZEL_FAULT_POINT");
    if (!setting || !*setting)
        return false;
    for (const QByteArray& entry : QByteArray(setting).split(',')) {
        QByteArray point = entry.trimmed();
        QByteArray action;
        if (const qsizetype colon = point.indexOf(':'); colon >= 0) {
            action = point.mid(colon + 1);
            point.truncate(colon);
        }
        int pass = 0;
        if (const qsizetype hash = point.indexOf('#'); hash >= 0) {
            bool ok = false;
            pass = point.mid(hash + 1).toInt(&ok);
            if (!ok || pass < 1)
                continue;
            point.truncate(hash);
        }
        qint64 offset = -1;
        if (const qsizetype at = point.indexOf('@'); at >= 0) {
            bool ok = false;
            offset = point.mid(at + 1).toLongLong(&ok);
            if (!ok || offset < 0)
                continue;
            point.truncate(at);
        }
        if (point != name)
            continue;
        fault.offset = offset;
        fault.pass = pass;
        if (action.isEmpty() || action == "kill")
            fault.code = 0;
        else if (action == "enospc")
            fault.code = ENOSPC;
        else if (action == "eio")
            fault.code = EIO;
        else if (action == "exdev")
            fault.code = EXDEV;
        else if (action == "eacces")
            fault.code = EACCES;
        else if (action == "ebadf")
            fault.code = EBADF;
        else
            continue;
        return true;
    }
    return false;
}

} // namespace

int FaultPoint(const char* name)
{
    Fault fault;
    if (!findFault(name, fault))
        return 0;
    if (fault.pass > 0) {
        Passes& p = passes();
        const std::lock_guard lock(p.mutex);
        const QByteArray setting = qgetenv("ZEL_FAULT_POINT");
        // Counts belong to one setting text; a changed text starts every point at zero again, so a
        // "#1" in the next test case fires on its first pass.
        if (setting != p.setting) {
            p.setting = setting;
            p.counts.clear();
        }
        if (++p.counts[QByteArray(name)] != fault.pass)
            return 0;
    }
    if (fault.code == 0) {
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
    return fault.code;
}

bool FaultWriteCut(const char* name, qint64 offset, qint64& length)
{
    Fault fault;
    if (!findFault(name, fault) || fault.pass > 0)
        return false;
    // With "@10000", a write of 4096 bytes at 8192 is cut to 1808. An offset equal to the write's
    // end belongs to the next write, and without an offset the length becomes 0.
    const qint64 at = fault.offset < 0 ? offset : fault.offset;
    if (at < offset || at >= offset + length)
        return false;
    length = at - offset;
    return true;
}

bool FaultNumber(const char* name, qint64& value)
{
    const QByteArray setting = qgetenv("ZEL_FAULT_POINT");
    for (const QByteArray& entry : setting.split(',')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals < 0 || entry.left(equals).trimmed() != name)
            continue;
        bool ok = false;
        // Base 0 takes the base from the prefix, so "0x10" gives 16 and "16" does too.
        value = entry.mid(equals + 1).trimmed().toLongLong(&ok, 0);
        if (ok)
            return true;
    }
    return false;
}

} // namespace zel::shell
