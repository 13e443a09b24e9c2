#pragma once

#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"

// Qt
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;

// "Auto Fulfillment": the schedule of the unattended order check. Object
// names are the old control ids: "1282" the start-time picker (time of day
// shown, its date kept as set), "1249" the interval edit with the up-down
// "1273" beside it (two arrow buttons stepping whole hours, 2..24), "1272"
// the ON/OFF box, radios "1110" check orders only and "1111" check and
// upload, "1188" start-up box, "1" OK, "2" Cancel. The hour list "1274" and
// the perform-now button "1275" exist but are hidden.
//
// The caller hands the five values in with setValues() and, after OK, takes
// them back with values() and asks performNow(). An interval text outside
// 2..24 hours (and not in the "sec" form) keeps the dialog open with the
// focus on the edit and perform-now cleared; nothing changes until OK
// succeeds. Counted open on the dialog lock while it exists.
class CAutoFDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    static constexpr int IDD = 498;

    // Shows the defaults: interval "6" hours, no start time, switch off,
    // check and upload, no start-up start.
    explicit CAutoFDlg(QWidget* parent = nullptr);

    // Shows the values: the picker with the start time (now + 20 minutes
    // without one), the hour list at its hour, the interval text, the boxes.
    void setValues(const AFSettings& values);
    const AFSettings& values() const { return m_values; }
    // Set when the dialog was closed through the perform-now button.
    bool performNow() const { return m_performNow; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stepInterval(int delta);

    AFSettings m_values;
    bool m_performNow = false;
    QDateTimeEdit* m_start = nullptr;
    QComboBox* m_hours = nullptr;
    QLineEdit* m_interval = nullptr;
    QCheckBox* m_switch = nullptr;
    QRadioButton* m_checkOnly = nullptr;
    QRadioButton* m_checkAndUpload = nullptr;
    QCheckBox* m_startup = nullptr;
};
