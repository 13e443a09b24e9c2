#pragma once

// System
#include <functional>
#include <memory>

class ILeftPanel;
class IMainView;
class QString;
class QWidget;

// What the application object needs of its main window. The desktop's main
// frame implements it; until that is linked, start-up shows MainFrameStandIn.
class IMainFrame
{
public:
    virtual ~IMainFrame() = default;
    virtual QWidget* window() = 0;
    // "HALDORIN - <current gallery>", or "HALDORIN" without a database.
    virtual void UpdateTitle() = 0;
    // An auto-fulfilment run one second from now.
    virtual void ScheduleDelayedAF() = 0;
    // The order status bar is shown exactly while the order list is (kind 3).
    virtual void ShowOrderStatusBar(bool /*show*/) {}
    // The content kind or the current gallery changed: the left panel and
    // the view show it again.
    virtual void RefreshContent() {}
    // Stores the window's placement and bar layout while it is still shown
    // (its close does it; so does shutdown after a termination signal,
    // which closes no window).
    virtual void SaveWindowState() {}
    // A status pane's text (0 the first pane, any other the second).
    virtual void SetStatusText(int /*pane*/, const QString& /*text*/) {}
    // The main view and the left panel the frame holds; null while none.
    virtual IMainView* MainView() const { return nullptr; }
    virtual ILeftPanel* LeftPanel() const { return nullptr; }
};

// Creates the main frame after the document exists (the document template's
// part). zunt's main installs the desktop's frame; tests keep the stand-in.
using MainFrameFactory = std::function<std::unique_ptr<IMainFrame>()>;
