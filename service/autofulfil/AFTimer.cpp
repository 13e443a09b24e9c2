#include "service/autofulfil/AFTimer.h"

#include "core/trace/Trace.h"

// System
#include <cstdlib>

namespace zel::af {

namespace {
// How long a start waits while a transfer or the order list is in the way.
constexpr std::time_t kPutOff = 1800;

void logStart(const char* kind)
{
    WriteTrace('I', 0, "AF", "%s: %s", "Start_AF", kind);
}
} // namespace

AFTimerRule::AFTimerRule(IAFNeighbours& neighbours, const AFSettings& settings)
    : m_neighbours(neighbours), m_settings(settings)
{
}

void AFTimerRule::Start(std::time_t now, bool onStartup)
{
    m_lastStart = 0;
    m_lastTick = 0;
    m_delayedStart = onStartup ? now + 1 : 0;
}

bool AFTimerRule::regularDue(std::time_t now) const
{
    const long long interval = scheduleInterval(m_settings);
    const long long zero = m_settings.AF_zero_time;
    if (!m_settings.AF_is_on || interval <= 0 || now < zero)
        return false;
    // The last boundary at or before now, and whether this tick crossed it.
    const long long boundary = zero + (now - zero) / interval * interval;
    return m_lastTick == 0 ? boundary == now : boundary > m_lastTick;
}

void AFTimerRule::OnTick(std::time_t now)
{
    // A clock set back: the window starts again from here.
    if (m_lastTick != 0 && now < m_lastTick)
        m_lastTick = now - 1;
    if (m_delayedStart != 0 && now >= m_delayedStart) {
        m_lastStart = now;
        m_delayedStart = 0;
        m_lastTick = now;
        logStart("Delayed");
        TryAutoFulfilment(now);
        return;
    }
    const bool due = regularDue(now);
    m_lastTick = now;
    if (!due)
        return;
    if (m_lastStart != 0 && std::llabs(static_cast<long long>(now - m_lastStart)) < scheduleInterval(m_settings))
        return;
    m_lastStart = now;
    logStart("Regular");
    TryAutoFulfilment(now);
}

void AFTimerRule::TryAutoFulfilment(std::time_t now)
{
    if (m_neighbours.ContentKind() == 3 || m_neighbours.IsTransferActive()) {
        m_delayedStart = now + kPutOff;
        return;
    }
    if (m_neighbours.OpenDialogCount() == 0) {
        m_neighbours.SetAFPending(false);
        m_neighbours.PerformAF();
    } else {
        m_neighbours.SetAFPending(true);
    }
}

} // namespace zel::af
