#pragma once

#include "core/settings/Settings.h"

// System
#include <ctime>

namespace zel::af {

// What the timer rule needs around it: the main view's state, the dialog
// lock's count and pending mark, and the run itself. The main frame gives
// the real ones; tests fake them.
class IAFNeighbours
{
public:
    virtual ~IAFNeighbours() = default;
    virtual bool IsTransferActive() const = 0;
    virtual int ContentKind() const = 0;
    virtual int OpenDialogCount() const = 0;
    virtual void SetAFPending(bool pending) = 0;
    virtual void PerformAF() = 0;
};

// The auto-fulfilment schedule, ticked every second on the UI thread with
// the wall clock in seconds since 1970 (UTC, so a change of local time
// moves nothing).
//
// A regular start falls due when a boundary `AF_zero_time` + k x interval
// (k >= 0) lies in (last tick, now]: a late tick, or a suspend across
// several boundaries, gives one run rather than none. A run is refused when
// the previous one is closer than an interval in either direction, so a
// clock set back neither repeats a run nor stops the schedule for longer
// than an interval. A clock set back only re-bases the last tick. An
// interval of 0 or below (the stored value read as signed 32 bits) means no
// regular starts; delayed ones still run.
class AFTimerRule
{
public:
    // `settings` is read at every tick, so a change takes effect at once.
    AFTimerRule(IAFNeighbours& neighbours, const AFSettings& settings);

    // The frame's creation: a start one second later when asked for one at
    // start-up; no start before.
    void Start(std::time_t now, bool onStartup);
    // A run one second from now (the settings dialog, the dialog lock).
    void ScheduleDelayed(std::time_t now) { m_delayedStart = now + 1; }
    void OnTick(std::time_t now);

    std::time_t DelayedAFStart() const { return m_delayedStart; }
    std::time_t LastAFStart() const { return m_lastStart; }

private:
    bool regularDue(std::time_t now) const;
    void TryAutoFulfilment(std::time_t now);

    IAFNeighbours& m_neighbours;
    const AFSettings& m_settings;
    std::time_t m_delayedStart = 0;
    std::time_t m_lastStart = 0;
    std::time_t m_lastTick = 0; // 0 before the first tick
};

// The interval as the schedule reads it (seconds; stored without a check).
inline long long scheduleInterval(const AFSettings& s)
{
    return static_cast<std::int32_t>(s.AF_time_interval);
}

} // namespace zel::af
