#pragma once

#include "core/lock/LockAF.h"

// Qt
#include <QDialog>

class QLineEdit;

// "Velmora Account Settings": the user id and password on the service.
// No check is made on either; the caller stores them. Object names are the
// old control ids ("1172" user, "1173" password, "1" OK, "2" Cancel).
class CVelmoraAttrDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit CVelmoraAttrDlg(QWidget* parent = nullptr);

    void setUserId(const QString& user);
    void setPassword(const QString& password);
    QString userId() const;
    QString password() const;

private:
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};
