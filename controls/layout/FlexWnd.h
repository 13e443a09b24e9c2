#pragma once

// Qt
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include "controls/layout/FlexGripCtrl.h"

class QWidget;

// One layout pass: how far the client area has grown since the reference
// size. All zero while the window is missing or minimised.
struct CFlexLayoutInfo
{
    QSize client;
    QSize reference;
    int dx = 0;
    int dy = 0;
    int controlCount = 0;
    bool scrollMode = false;
    int scrollX = 0;
    int scrollY = 0;
};

// A rectangle by its four edges, right and bottom exclusive, as the layout
// arithmetic works on edges rather than on origin and size.
struct FlexRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static FlexRect from(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const FlexRect&) const = default;
};

// Keeps the child controls of a window at fixed fractions of the growth of
// its client area. Attached to a widget through an event filter; dialogs
// place their controls at absolute positions (no QLayout) and register them
// here.
class CFlexWnd : public QObject
{
    Q_OBJECT

public:
    enum Freedom { FreedomNone = 0, FreedomHorizontal = 1, FreedomVertical = 2, FreedomBoth = 3 };
    // Bit 1 (sizing flicker) and bit 2 (keep pixels) fought flicker of the
    // old window system; Qt paints double-buffered, so they are accepted and
    // have no effect.
    enum Flags { FlagSizeGrip = 1, FlagReduceFlicker = 2, FlagKeepPixels = 4 };
    static constexpr int kGripId = 59936;

    struct Position
    {
        FlexRect rect;
        qint8 percents[4] = {0, 0, 0, 0};
        int minWidth = 0;
        int minHeight = 0;

        void SetPercents(int left, int top, int right, int bottom);
        FlexRect CalcRect(const CFlexLayoutInfo& info) const;
    };

    CFlexWnd(int freedom, int flags);
    ~CFlexWnd() override;

    // Layout modes per axis: 0 none, 1 resize, 2 move, 3 half.
    static void GetModePercents(int mode, int& first, int& second);

    // Attaches with the window's current size as the designed size; a
    // window detached with its controls put back to their registered places
    // keeps the designed size it had, whatever size it was given meanwhile.
    void AttachLayout(QWidget* window);
    void AttachLayoutSized(QWidget* window, QSize initial);
    // Stores the position and detaches. With `resetToReference` the window
    // and its controls go back to their registered places first, so a dialog
    // object shown again starts from its designed size as a new one would.
    void HandleDestroy(bool resetToReference = false);

    bool AddControl(QWidget* control, const Position& position, bool moveNow);
    bool AddControlByPercent(QWidget* control, int left, int top, int right, int bottom, QSize minimum = QSize(),
                             bool moveNow = false);
    void AddAllControls(int left, int top, int right, int bottom, bool overwrite, bool layoutAfterwards);
    void RemoveControl(QWidget* control);
    bool CalcControlRect(QWidget* control, FlexRect& rect, const CFlexLayoutInfo& info) const;
    void Layout();

    int GetControlCount() const { return static_cast<int>(m_positions.size()); }
    QSize GetClientSize() const;
    const Position* position(QWidget* control) const;

    QWidget* window() const { return m_wnd; }
    bool isDestroyed() const { return m_destroyed; }
    int freedom() const { return m_freedom; }
    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }
    QSize referenceSize() const { return m_reference; }
    QSize minimumClientSize() const { return m_minimum; }
    void setMaximumClientSize(QSize size);
    CFlexGripCtrl* grip() const { return m_grip; }
    void setScrollMode(bool on) { m_scrollMode = on; }

    virtual void RestorePosition() {}
    virtual void StorePosition() {}

protected:
    virtual CFlexLayoutInfo CreateLayoutInfo() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void OnLayoutSize();
    void OnLayoutMinMaxInfo();
    void OnLayoutParentNotify(QObject* child);
    void UpdateControlPosition(QWidget* control);

private:
    QPointer<QWidget> m_wnd;
    // The window last detached with its controls at their registered
    // places: they are still placed for m_reference.
    QPointer<QWidget> m_resetWnd;
    QPointer<CFlexGripCtrl> m_grip;
    bool m_destroyed = false;
    QHash<QWidget*, Position> m_positions;
    int m_freedom;
    int m_flags;
    QSize m_reference;
    QSize m_minimum;
    QSize m_maximum;
    bool m_scrollMode = false;
};

// Adds keeping the window's place in the application profile under
// "WindowPositions\<name>"; an empty name keeps nothing.
class CFlexWndEx : public CFlexWnd
{
    Q_OBJECT

public:
    CFlexWndEx(int freedom, int flags, const QString& positionName = QString());

    QString positionName() const { return m_positionName; }
    void setPositionName(const QString& name) { m_positionName = name; }
    QString sectionName() const;

    void RestorePosition() override;
    void StorePosition() override;

    bool LoadWindowPlacement(const QString& section, int flags);
    bool SaveWindowPlacement(const QString& section);
    bool GrowWindowPercent(int percent);
    bool GrowWindow(int ex, int ey);
    void CenterWindow();

protected:
    // The one write of the placement; a failing write stops the save.
    virtual bool writeProfileInt(const QString& section, const QString& entry, int value);

private:
    QString m_positionName;
};

namespace zel::layout {
// A window's normal (not maximised or minimised) rectangle: for a top-level
// window its frame position and client size, so that storing and restoring
// it does not creep by the decorations.
QRect normalRect(QWidget* w);
// A rectangle that lies on no screen, moved onto the nearest one.
QRect ontoScreen(const QRect& r);
} // namespace zel::layout
