#pragma once

#include "app/MainFrame.h"

// Qt
#include <QMainWindow>

// System
#include <ctime>

// A plain main window: the title, the delayed auto-fulfilment start and an
// empty client area. Start-up shows it when no frame factory is installed.
class MainFrameStandIn : public IMainFrame
{
public:
    MainFrameStandIn();
    QWidget* window() override { return &m_window; }
    void UpdateTitle() override;
    void ScheduleDelayedAF() override;

    std::time_t DelayedAFStart() const { return m_delayedAFStart; }

private:
    QMainWindow m_window;
    std::time_t m_delayedAFStart = 0;
};
