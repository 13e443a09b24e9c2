/*
 * Keeps a mutex-guarded count of suspensions and the tick of the latest resume; a
 * SuspendMonitoring object adds one suspension when built and ends it when destroyed.
 */
#include "core/util/Monitoring.h"

// System
#include <chrono>
#include <mutex>

namespace {
std::mutex g_mutex;
int g_suspensions = 0;
quint32 g_resumedAt = 0;
} // namespace

void SuspendFolderMonitoring()
{
    std::lock_guard lock(g_mutex);
    ++g_suspensions;
}

quint32 ResumeFolderMonitoring()
{
    const quint32 now = zel::util::tickCount();
    std::lock_guard lock(g_mutex);
    // An unmatched resume leaves the count at 0; below zero, the next suspension would only bring
    // it back to 0 and monitoring would stay active.
    if (g_suspensions > 0)
        --g_suspensions;
    g_resumedAt = now;
    return now;
}

namespace zel::util {

bool folderMonitoringActive()
{
    std::lock_guard lock(g_mutex);
    return g_suspensions == 0;
}

quint32 folderMonitoringResumedAt()
{
    std::lock_guard lock(g_mutex);
    return g_resumedAt;
}

quint32 tickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace zel::util

SuspendMonitoring::SuspendMonitoring()
{
    SuspendFolderMonitoring();
}

SuspendMonitoring::~SuspendMonitoring()
{
    ResumeFolderMonitoring();
}
