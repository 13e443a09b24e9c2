/*
 * Gives start-up a bare window that only notes when a delayed run falls due.
 */
#include "app/MainFrameStandIn.h"

// Local
#include "app/ZELApp.h"

MainFrameStandIn::MainFrameStandIn()
{
    m_window.setObjectName(QStringLiteral("MainFrame"));
    m_window.resize(1024, 700);
    UpdateTitle();
}

void MainFrameStandIn::UpdateTitle()
{
    // Without an application object the bare name serves.
    m_window.setWindowTitle(theApp() ? theApp()->MainTitle() : QStringLiteral("HALDORIN"));
}

void MainFrameStandIn::ScheduleDelayedAF()
{
    m_delayedAFStart = std::time(nullptr) + 1;
}
