#pragma once

#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"

// Qt
#include <QDialog>

class CSwatchButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

// "HALDORIN Settings": colours, the tab font, the service site, imaging and
// display options. Works on a copy of the settings record; after OK
// `settings()` is the edited copy, after Cancel the copy as given. Controls
// carry their old ids as object names (colours 1065, 1066, 1067, 1070, 1071,
// "Font" 1192, site 1170, JPEG quality 1209, resize 1217, left panel skin
// 1204, splash 1205, monitoring 1249, dump 1188, exif radios 1110..1112,
// network branch 1261, OK "1", Cancel "2").
class CZELSettingsDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit CZELSettingsDlg(const AppSettings& settings, QWidget* parent = nullptr);

    const AppSettings& settings() const { return m_settings; }

private:
    void onFont();
    void onOK();
    // The integer in `edit` within [low, high]; otherwise a message naming
    // the range, the focus in the edit, and false.
    bool readInteger(QLineEdit* edit, int low, int high, int& value);

    AppSettings m_settings;
    CSwatchButton* m_colours[5] = {};
    QLineEdit* m_url = nullptr;
    QLineEdit* m_quality = nullptr;
    QComboBox* m_resize = nullptr;
    QCheckBox* m_leftPanelSkin = nullptr;
    QCheckBox* m_splash = nullptr;
    QLineEdit* m_monitoring = nullptr;
    QCheckBox* m_dump = nullptr;
    QButtonGroup* m_exif = nullptr;
    QCheckBox* m_networkBranch = nullptr;
};
