#pragma once

#include "core/lock/LockAF.h"
#include "ui/dialogs/DialogValues.h"

// Qt
#include <QDialog>
#include <QSize>

class QButtonGroup;
class QComboBox;
class QLineEdit;

// The values Preferences shows and, after OK, hands back.
struct PreferenceValues
{
    int logging = 0;
    int oldestLog = 60;
    QSize tile{60, 60};
    QSize largeThumbnail{500, 500};
    bool operator==(const PreferenceValues&) const = default;
};

// "ZEL Options" (Preferences): logging, the age of old logs, the tile size
// and the large-thumbnail size. Controls carry their old ids as object names
// (log radios 1112, 1111, 1110 for index 0..2, days 1258, tile 1249 x 1250,
// large thumbnail 1284, OK "1", Cancel "2").
class COptionsDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit COptionsDlg(const PreferenceValues& values, QWidget* parent = nullptr);

    // After OK the entered values; otherwise those given.
    const PreferenceValues& values() const { return m_values; }

private:
    void onOK();
    // The integer in `edit` within [low, high]; otherwise the framework's
    // range message, the focus in the edit, and false.
    bool readInteger(QLineEdit* edit, int low, int high, int& value);
    bool readTileSide(QLineEdit* edit, const QString& belowTwo, int& value);

    PreferenceValues m_values;
    zel::dialogs::LargeThumbnailChoices m_choices;
    QButtonGroup* m_logging = nullptr;
    QLineEdit* m_oldest = nullptr;
    QLineEdit* m_tileWidth = nullptr;
    QLineEdit* m_tileHeight = nullptr;
    QComboBox* m_large = nullptr;
};
