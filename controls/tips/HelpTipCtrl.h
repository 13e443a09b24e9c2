#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

// System
#include <memory>
#include <vector>

// One tool: a child of the owner (or a rectangle of it) with its text.
struct CHelpTipInfo
{
    QPointer<QWidget> window;
    int id = 0;
    QRect rect; // in the owner's client coordinates
    bool textCallback = false;
    QString text;
    int maxWidth = 0;
    COLORREF textColour = CLR_DEFAULT;
    COLORREF backColour = CLR_DEFAULT;
};

// A tooltip window of our own that the owner feeds with the events it sees
// (RelayEvent): the tip of the tool under the mouse shows after an initial
// delay 20 pixels below the cursor and hides after the display time. A text
// with a carriage return shows its first part; a click on the tip switches
// to the second. The window is frameless, a Qt::ToolTip, and never takes
// the activation.
class CHelpTipCtrl : public QWidget
{
    Q_OBJECT

public:
    enum TimerId { InitialTimer = 1, CheckTimer = 2 };
    enum DelayKind { TTDT_AUTOPOP = 2, TTDT_INITIAL = 3 };

    CHelpTipCtrl();
    ~CHelpTipCtrl() override;

    bool Create(QWidget* owner);
    // `rect` in the window's coordinates; an empty one stands for the whole window.
    bool AddTool(QWidget* window, const QString& text, const QRect& rect = QRect(), int id = 0);
    // The text is asked from GetToolText each time the tip shows.
    bool AddCallbackTool(QWidget* window, const QRect& rect = QRect(), int id = 0);
    void SetDelayTime(int kind, int ms);
    void SetMaxTipWidth(int width);
    void SetMargins(const QMargins& margins) { m_margins = margins; }
    QMargins GetMargins() const { return m_margins; }
    void SetTipTextColor(COLORREF colour) { m_textColour = colour; }
    void SetTipBkColor(COLORREF colour) { m_backColour = colour; }
    void SetTipFont(const QFont& font);
    void Activate(bool enable) { m_enabled = enable; }

    // Every event of the owner and its children goes through here.
    void RelayEvent(QObject* watched, QEvent* event);
    // A timer of the tip fired (tests fire them directly).
    void OnTimer(int id);

    const CHelpTipInfo* currentTool() const { return m_current; }
    bool isSuppressed() const { return m_suppressed; }
    bool isExpanded() const { return m_expanded; }
    bool isTimerActive(int id) const;
    QString shownText() const { return m_shownText; }
    int displayTime() const { return m_displayTime; }
    int initialDelay() const { return m_initialDelay; }
    int checkPeriod() const { return m_checkPeriod; }

protected:
    // The text of a callback tool.
    virtual QString GetToolText(const CHelpTipInfo& tool);
    virtual QRect PlaceTip(const QRect& tip, const QPoint& at) const;
    virtual QRect MeasureText(const QString& text, int maxWidth) const;
    // Where the mouse is; tests put it where they need it.
    virtual QPoint cursorPos() const;

    void ShowTip(const QPoint& at, bool expanded);
    void HideTip();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CHelpTipInfo* findTool(const QPoint& global) const;
    bool cursorOverTip() const;
    bool addTool(QWidget* window, const QString& text, bool callback, const QRect& rect, int id);

    QPointer<QWidget> m_owner;
    QMargins m_margins{2, 2, 3, 3};
    int m_defaultMaxWidth = 0;
    QPoint m_cursorOffset{0, 20};
    bool m_defaultFont = true;
    CHelpTipInfo* m_current = nullptr;
    int m_checkPeriod = 500;
    int m_displayTime = 5000;
    int m_elapsed = 0;
    int m_initialDelay = 500;
    bool m_enabled = true;
    bool m_suppressed = false;
    bool m_hasSecondPart = false;
    bool m_expanded = false;
    COLORREF m_textColour = CLR_DEFAULT;
    COLORREF m_backColour = CLR_DEFAULT;
    QPointer<QWidget> m_focusWindow;
    std::vector<std::unique_ptr<CHelpTipInfo>> m_tools;
    QTimer m_timers[2];
    QString m_shownText;
};
