#include "controls/layout/FlexBar.h"

bool CFlexBar::hostDialog(CFlexBarDlg* dialog)
{
    if (!dialog)
        return false;
    setBarStyle((barStyle() | SCBS_SIZECHILD) & ~0x0F);
    m_dialog = dialog;
    setWidget(dialog);
    if (!dialog->CreateInBar(this)) {
        delete dialog;
        return false;
    }
    dialog->flex().setFlags(dialog->flex().flags() | CFlexWnd::FlagKeepPixels);
    // The dialog's designed size is the least the bar may have in any state;
    // the dock adds its title bar and frame to it.
    const QSize minimum = minimumSizeHint().expandedTo(dialog->minimumSize());
    setMinHorzSize(minimum);
    setMinVertSize(minimum);
    setMinFloatSize(minimum);
    setHorzSize(horzSize().expandedTo(minimum));
    setVertSize(vertSize().expandedTo(minimum));
    setFloatSize(floatSize().expandedTo(minimum));
    return true;
}

void CFlexBar::OnUpdateCmdUI(QObject* target, bool disableIfNoHandler)
{
    if (m_dialog)
        m_dialog->UpdateControls(target, disableIfNoHandler);
}
