#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QBasicTimer>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class QStatusBar;

// A progress bar shown in a pane of the main window's status bar. When it
// goes, the pane gets its text back.
class CProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit CProgressBar(QWidget* parent = nullptr);
    ~CProgressBar() override;

    // Puts the bar into a pane of the status bar: 0 is the message area, 1
    // and up the status bar's labels in order. Returns false without a
    // status bar.
    bool Create(QStatusBar* statusBar, int pane, const QString& message);

    // The status bar of the application's main window: its own when it is a
    // main window, else a descendant status bar named "59393".
    static QStatusBar* mainStatusBar();

private:
    int m_pane = 0;
    QString m_message;
    QString m_prevText;
    QRect m_rect;
    QPointer<QStatusBar> m_statusBar;
};

// A text label that can blink, draw its text a second time as a 3-D shadow,
// and open its text as a link.
class CLinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CLinkLabel(QWidget* parent = nullptr);

    // Starts or stops the blink (kind 1) at the given period.
    void SetBlink(bool on, int periodMs = 500);

    COLORREF m_crText = RGB(0, 0, 0);
    COLORREF m_cr3DHiliteColor = RGB(255, 255, 255);
    QBrush m_brBackground; // none: the window's face colour
    bool m_bTransparent = false;
    bool m_b3DText = false;
    bool m_bLink = false;
    bool m_bRotation = false;
    int m_nBlinkType = 0;
    bool m_bBlinkState = true;
    bool m_bRaised = true;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    bool m_bHasCursor = false;

signals:
    // A click on a label that is not a link (code 0x8200).
    void notify(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QBasicTimer m_blinkTimer;
};
