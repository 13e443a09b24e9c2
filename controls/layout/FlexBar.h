#pragma once

#include "controls/layout/FlexDialog.h"
#include "controls/layout/SizeDockBar.h"

// Qt
#include <QPointer>

// A sizing bar hosting a bar dialog as its widget. The dialog belongs to
// the bar (Qt parent); the bar's sizes start at the dialog's minimum plus
// the dock's title and frame.
class CFlexBar : public CSizeDockBarG
{
    Q_OBJECT

public:
    using CSizeDockBarG::CSizeDockBarG;

    CFlexBarDlg* dialog() const { return m_dialog; }
    // The frame's command-update pass reaches the hosted dialog.
    virtual void OnUpdateCmdUI(QObject* target, bool disableIfNoHandler);

protected:
    // Hosts `dialog`: shows it in the bar and derives the bar's sizes from
    // its minimum. False when the dialog cannot be created in the bar.
    bool hostDialog(CFlexBarDlg* dialog);

private:
    QPointer<CFlexBarDlg> m_dialog;
};

// The bar that creates and hosts a dialog of class T (T derives from
// CFlexBarDlg and is constructible from its parent widget).
template <typename T> class CFlexBarT : public CFlexBar
{
public:
    using CFlexBar::CFlexBar;

    bool Create(const QString& title, QMainWindow* frame, QSize defaultSize, int id, int style = 0)
    {
        if (!CreateWithSize(title, frame, defaultSize, id, style | SCBS_SIZECHILD))
            return false;
        return hostDialog(new T(this)); // owned by the bar
    }

    T* form() const { return static_cast<T*>(dialog()); }
};
