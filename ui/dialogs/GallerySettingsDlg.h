#pragma once

#include "core/lock/LockAF.h"

// Qt
#include <QDialog>

// "Setup" as a look only: the galleries folder (1126) and the database file
// (1127) shown read-only, with OK ("1"). Changing them is the set-up
// dialog's work.
class CGallerySettingsDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    CGallerySettingsDlg(const QString& galleriesFolder, const QString& databaseFile,
                        QWidget* parent = nullptr);
};
