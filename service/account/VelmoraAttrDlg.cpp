#include "service/account/VelmoraAttrDlg.h"

// Local
#include "core/ui/SkinHost.h"

// Qt
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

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

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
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
