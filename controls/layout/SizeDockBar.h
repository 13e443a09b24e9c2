#pragma once

// Qt
#include <QDockWidget>
#include <QSize>
#include <QString>

class QMainWindow;

// A docking bar that keeps separate sizes for the horizontal dock rows, the
// vertical dock rows and the floating state, and keeps them in the profile
// under "%s-DockBar-%d". Dragging edges, the tracker, row negotiation, the
// gripper, the close button and floating by double-click are QMainWindow's
// separators and QDockWidget's title bar; closing only hides the bar.
class CSizeDockBar : public QDockWidget
{
    Q_OBJECT

public:
    enum DockBarId {
        AFX_IDW_DOCKBAR_TOP = 59419,
        AFX_IDW_DOCKBAR_LEFT = 59420,
        AFX_IDW_DOCKBAR_RIGHT = 59421,
        AFX_IDW_DOCKBAR_BOTTOM = 59422,
        AFX_IDW_DOCKBAR_FLOAT = 59423,
    };
    // Bar style bit: the first child window fills the client area (in Qt the
    // dock's widget always does).
    static constexpr int SCBS_SIZECHILD = 32;

    explicit CSizeDockBar(QWidget* parent = nullptr);

    // The bar's id becomes its object name (QMainWindow stores bar state by
    // object name).
    virtual bool Create(const QString& title, QMainWindow* frame, int id, int style = 0);
    virtual bool CreateWithSize(const QString& title, QMainWindow* frame, QSize defaultSize, int id,
                                int style = 0);
    virtual void LoadSizes(const QString& prefix);
    virtual bool SaveSizes(const QString& prefix);
    static void LoadAllSizes(QMainWindow* frame, const QString& prefix);
    static bool SaveAllSizes(QMainWindow* frame, const QString& prefix);

    int controlId() const { return m_id; }
    int dockBarId() const;
    bool IsHorzDocked() const;
    bool IsVertDocked() const;
    bool IsFloating() const { return isFloating(); }
    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style) { m_barStyle = style; }

    QSize horzSize() const { return m_szHorz; }
    QSize vertSize() const { return m_szVert; }
    QSize floatSize() const { return m_szFloat; }
    void setHorzSize(QSize s) { m_szHorz = s; }
    void setVertSize(QSize s) { m_szVert = s; }
    void setFloatSize(QSize s) { m_szFloat = s; }
    QSize minHorzSize() const { return m_szMinHorz; }
    QSize minVertSize() const { return m_szMinVert; }
    QSize minFloatSize() const { return m_szMinFloat; }
    void setMinHorzSize(QSize s) { m_szMinHorz = s; }
    void setMinVertSize(QSize s) { m_szMinVert = s; }
    void setMinFloatSize(QSize s) { m_szMinFloat = s; }

    // Gives the bar the size kept for its present state.
    void applyStateSize();
    // Gives every sizing bar of the frame its kept size at once, so that
    // bars sharing a dock row or column are sized together.
    static void applyAllSizes(QMainWindow* frame);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QMainWindow* frame() const;
    QSize& slotFor(int dockBarId);
    void readSizes(const QString& prefix);
    void beginApply();
    void onStateChanged();

    int m_id = 0;
    int m_barStyle = 0;
    QSize m_szHorz{200, 200};
    QSize m_szVert{200, 200};
    QSize m_szFloat{200, 200};
    QSize m_szMinHorz{33, 32};
    QSize m_szMinVert{33, 32};
    QSize m_szMinFloat{37, 32};
    // The state whose size the bar was last given; resizes seen in another
    // state belong to a change still being carried out and are not kept.
    int m_appliedState = 0;
    bool m_applying = false;
};

// The sizing bar with a gripper and a close button: QDockWidget's title bar.
class CSizeDockBarG : public CSizeDockBar
{
    Q_OBJECT

public:
    using CSizeDockBar::CSizeDockBar;
    virtual bool HasGripper() const { return !isFloating(); }
};
