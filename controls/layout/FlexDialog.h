#pragma once

#include "controls/layout/FlexWnd.h"

// Qt
#include <QDialog>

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

    void setVisible(bool visible) override;
    void done(int result) override;

private:
    int m_templateId;
    bool m_initialised = false;
    CFlexWndEx m_flex;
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
