/*
 * Keeps the dialog count, the pending mark and the hook that the last Unlock runs.
 */
#include "core/lock/LockAF.h"

namespace zel::lock {

namespace {
int g_openDialogCount = 0;
bool g_afPending = false;
std::function<void()> g_schedule;
} // namespace

int OpenDialogCount()
{
    return g_openDialogCount;
}

bool AFPending()
{
    return g_afPending;
}

void SetAFPending(bool pending)
{
    g_afPending = pending;
}

void Lock()
{
    ++g_openDialogCount;
}

void Unlock()
{
    // Tests the count before the decrement: closing the inner of two dialogs (2 to 1) schedules
    // nothing.
    const int before = g_openDialogCount--;
    if (before == 1 && g_afPending && g_schedule)
        g_schedule();
}

void setScheduleDelayedAF(std::function<void()> hook)
{
    g_schedule = std::move(hook);
}

} // namespace zel::lock
