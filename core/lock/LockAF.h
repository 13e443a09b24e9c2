#pragma once

// System
#include <functional>

// The dialog lock: modal dialogs count themselves open while they exist, so
// that an auto-fulfilment run never starts under one. A run that falls due
// meanwhile is marked pending and starts one second after the last of them
// closes. UI thread only.

namespace zel::lock {

// Number of open counted dialogs.
int OpenDialogCount();
// A run fell due while a counted dialog was open.
bool AFPending();
void SetAFPending(bool pending);

// One more open dialog.
void Lock();
// One dialog fewer; when the count drops from 1 to 0 while a run is pending,
// the schedule hook runs (the main frame's delayed start one second later).
// The pending mark stays set until the run itself starts.
void Unlock();

// Installed by the application object once its main frame exists.
void setScheduleDelayedAF(std::function<void()> hook);

} // namespace zel::lock

// Base of the counted modal dialogs: construction counts the dialog open,
// destruction releases it.
class CLockAF
{
public:
    CLockAF() { zel::lock::Lock(); }
    ~CLockAF() { zel::lock::Unlock(); }
    CLockAF(const CLockAF&) = delete;
    CLockAF& operator=(const CLockAF&) = delete;
};
