#pragma once

// Qt
#include <QToolBar>

// System
#include <functional>

// The order status bar: a fixed bar on its own row under the tool bar. A
// left press anywhere on it (the picture included) runs the press action,
// the Upload Full Images command, and is then handled as usual.
class COrderStatusBar : public QToolBar
{
    Q_OBJECT
public:
    using QToolBar::QToolBar;
    void setOnPress(std::function<void()> onPress) { m_onPress = std::move(onPress); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onPress;
};
