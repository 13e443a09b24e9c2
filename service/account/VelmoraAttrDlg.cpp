/*
 * Shows two line edits in a form and passes text in and out of them. The edits hold the only copy
 * of the values here, so the setters fill the dialog before it is shown and the getters read back
 * whatever the fields contain at that moment.
 */
#include "service/account/VelmoraAttrDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "core/ui/SkinHost.h"

// Qt
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

CVelmoraAttrDlg::CVelmoraAttrDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("377"));
    setWindowTitle(QStringLiteral("Velmora Account Settings"));
    auto* form = new QFormLayout(this);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("1172"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("1173"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);

    form->addRow(OkCancelRow(this));
    // Skinned last, once the rows and the button row exist; the controls are skinned only when the
    // form itself reported true.
    if (SkinDialogForm(this))
        SkinDialogControls(this);
}

void CVelmoraAttrDlg::setUserId(const QString& user)
{
    m_user->setText(user);
}

void CVelmoraAttrDlg::setPassword(const QString& password)
{
    m_password->setText(password);
}

QString CVelmoraAttrDlg::userId() const
{
    return m_user->text();
}

QString CVelmoraAttrDlg::password() const
{
    return m_password->text();
}
