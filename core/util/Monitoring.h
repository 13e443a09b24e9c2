#pragma once

// Qt
#include <QtGlobal>

// The program's own changes to files in gallery folders (rotation, rename,
// tag record, folder delete) run with folder monitoring suspended, so the
// monitor does not take them for a user's. The state is process-wide and
// thread-safe; the application object delegates its calls here.
//
// Suspensions are counted: monitoring is active again only when the last of
// several nested or concurrent suspensions ends (a folder delete suspends once
// per sub-folder, and a rotation may run on another thread meanwhile).

void SuspendFolderMonitoring();
// Ends one suspension, records the tick count as the time of resumption and
// returns it.
quint32 ResumeFolderMonitoring();

namespace zel::util {
// False while any suspension lasts.
bool folderMonitoringActive();
// Tick count of the last resumption; 0 before the first.
quint32 folderMonitoringResumedAt();
// Milliseconds of a steady clock, wrapping at 32 bits like the old tick count.
quint32 tickCount();
} // namespace zel::util

// Suspends folder monitoring for its lifetime.
class SuspendMonitoring
{
public:
    SuspendMonitoring();
    virtual ~SuspendMonitoring();
    SuspendMonitoring(const SuspendMonitoring&) = delete;
    SuspendMonitoring& operator=(const SuspendMonitoring&) = delete;
};
