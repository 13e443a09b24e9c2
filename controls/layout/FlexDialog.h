#pragma once

#include "controls/layout/FlexWnd.h"

// Qt
#include <QDialog>
#include <QPointer>

// A resizable dialog. Controls are placed at absolute positions in the
// constructor (no QLayout) and registered with percentages in OnInitDialog;
// the dialog keeps its place in the profile under "ID=0x%08lx" of its
// template id (0: not kept).
class CFlexDialog : public QDialog
{
    Q_OBJECT

public:
    CFlexDialog(int templateId, QWidget* parent, int freedom = CFlexWnd::FreedomBoth,
                int flags = CFlexWnd::FlagSizeGrip | CFlexWnd::FlagReduceFlicker);
    ~CFlexDialog() override;

    int templateId() const { return m_templateId; }
    CFlexWndEx& flex() { return m_flex; }

    bool AddControlByPercent(QWidget* control, int left, int top, int right, int bottom,
                             QSize minimum = QSize(), bool moveNow = false)
    {
        return m_flex.AddControlByPercent(control, left, top, right, bottom, minimum, moveNow);
    }

    // Runs before each first show of the dialog (again after it was closed):
    // attaches the layout with the current size as the designed size.
    // Derived dialogs call it first, then register their controls.
    virtual bool OnInitDialog();
    // Runs OnInitDialog now unless it ran for this showing already: for a
    // dialog that a test answers without showing it.
    void ensureInitialised();

    // A window the dialog belongs to without being its child: the dialog
    // stays above that window's top-level window (it is transient for it)
    // yet is neither modal nor disabled when that window is, so a
    // long-running dialog can still be stopped while the main window waits.
    void setOwnerWindow(QWidget* owner);
    QWidget* ownerWindow() const { return m_owner; }

    void setVisible(bool visible) override;
    void done(int result) override;

private:
    int m_templateId;
    bool m_initialised = false;
    CFlexWndEx m_flex;
    QPointer<QWidget> m_owner;
};

class CFlexChildDlg : public CFlexDialog
{
    Q_OBJECT

public:
    using CFlexDialog::CFlexDialog;
};

// A resizable dialog living as a plain child inside a docking bar. Enter
// and Escape do nothing: a dialog's Escape would otherwise hide the panel.
class CFlexBarDlg : public CFlexChildDlg
{
    Q_OBJECT

public:
    CFlexBarDlg(int templateId, QWidget* parent, int freedom = CFlexWnd::FreedomBoth,
                int flags = CFlexWnd::FlagReduceFlicker);

    virtual bool CreateInBar(QWidget* bar);
    // The frame's command-update pass: the dialog's controls follow the
    // command state of `target`.
    virtual void UpdateControls(QObject* target, bool disableIfNoHandler);

    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
