#include "controls/layout/FlexDialog.h"

// Qt
#include <QKeyEvent>
#include <QWindow>

CFlexDialog::CFlexDialog(int templateId, QWidget* parent, int freedom, int flags)
    : QDialog(parent), m_templateId(templateId),
      m_flex(freedom, flags,
             templateId ? QStringLiteral("ID=0x%1").arg(static_cast<quint32>(templateId), 8, 16, QLatin1Char('0'))
                        : QString())
{
}

CFlexDialog::~CFlexDialog()
{
    m_flex.HandleDestroy();
}

bool CFlexDialog::OnInitDialog()
{
    m_flex.AttachLayout(this);
    return true;
}

void CFlexDialog::ensureInitialised()
{
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitDialog();
    // The stored placement may have sized (and shown) the window before the
    // dialog added its controls: place them for the size it has now.
    m_flex.Layout();
}

void CFlexDialog::setOwnerWindow(QWidget* owner)
{
    m_owner = owner;
}

void CFlexDialog::setVisible(bool visible)
{
    if (visible) {
        ensureInitialised();
        // Set on every showing: the native windows may have been made anew.
        if (m_owner && isWindow()) {
            QWidget* top = m_owner->window();
            top->winId();
            winId();
            windowHandle()->setTransientParent(top->windowHandle());
        }
    }
    QDialog::setVisible(visible);
}

void CFlexDialog::done(int result)
{
    // Stored while still shown, so the visibility reads as the user saw it.
    m_flex.HandleDestroy(true);
    m_initialised = false;
    QDialog::done(result);
}

CFlexBarDlg::CFlexBarDlg(int templateId, QWidget* parent, int freedom, int flags)
    : CFlexChildDlg(templateId, parent, freedom, flags)
{
    // A QDialog with a parent opens its own window; the bar's dialog is a
    // plain child of the bar.
    setWindowFlags(Qt::Widget);
}

bool CFlexBarDlg::CreateInBar(QWidget* bar)
{
    if (!bar)
        return false;
    if (parentWidget() != bar)
        setParent(bar, Qt::Widget);
    show();
    return true;
}

void CFlexBarDlg::UpdateControls(QObject*, bool) {}

void CFlexBarDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: CFlexChildDlg::keyPressEvent(event);
    }
}
