#pragma once

#include "core/settings/Settings.h"

// Qt
#include <QDialog>

class QCheckBox;
class QLineEdit;

// "FTP Settings": whether full-size images go over FTP, the server, its
// account, the remote folder, the time-out and passive mode. Object names are
// the old control ids (check boxes 1188 and 1283, edits 1270..1274, "1" OK,
// "2" Cancel).
//
// The caller hands in a copy of the settings block, runs the dialog and on OK
// takes the copy back. A time-out that is not a whole number, or a host an
// FTP URL cannot hold, keeps the dialog open with the focus on its field;
// Cancel changes nothing.
class CFTPSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CFTPSettingsDlg(QWidget* parent = nullptr);

    void setSettings(const InetSettings& inet);
    const InetSettings& inetSettings() const { return m_inet; }

    void accept() override;

private:
    QLineEdit* field(int id) const;

    InetSettings m_inet;
    QCheckBox* m_useFtp = nullptr;
    QCheckBox* m_passive = nullptr;
};
