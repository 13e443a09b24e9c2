#pragma once

#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"

// Qt
#include <QDialog>

// System
#include <array>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// "Settings for Inet": the connection time-outs, retry delays, upload values
// and test switches. No skin. Object names are the old control ids (time
// fields 1250.., counters 1264..1267, chunk 1249, radios 1059 "On" and 1060
// "Off", check box 1188, "1" OK, "2" Cancel).
//
// The caller fills the settings copy and the status-code switch, runs the
// dialog and on OK takes back the copy, the switch and the test-upload box,
// which starts unchecked at every opening. Invalid input keeps the dialog
// open with the focus on the field; Cancel discards everything.
class CTimeoutsDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit CTimeoutsDlg(QWidget* parent = nullptr);

    void setSettings(const InetSettings& inet, bool errorChecking);
    const InetSettings& inetSettings() const { return m_inet; }
    bool errorChecking() const { return m_errorChecking; }
    bool testUpload() const { return m_testUpload; }

    void accept() override;

private:
    QLineEdit* field(int id) const;

    InetSettings m_inet;
    bool m_errorChecking = false;
    bool m_testUpload = false;
    QRadioButton* m_checkingOn = nullptr;
    QRadioButton* m_checkingOff = nullptr;
    QCheckBox* m_testUploadBox = nullptr;
};
