#pragma once

#include "core/lock/LockAF.h"

// Qt
#include <QDialog>

class QLineEdit;

// "Setup": the galleries folder and the database file. Opened at start-up
// when either is missing, and by its command. Controls carry their old ids
// as object names ("1126" galleries folder, "1127" database file, "1128" and
// "1129" their browse buttons, "1" OK, "2" Cancel).
class CZELSetupDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit CZELSetupDlg(QWidget* parent = nullptr);

    void setGalleriesFolder(const QString& folder);
    void setDatabaseFile(const QString& file);
    QString galleriesFolder() const;
    QString databaseFile() const;

private:
    void onBrowseFolder();
    void onBrowseDatabase();
    void onOK();

    QLineEdit* m_galleries = nullptr;
    QLineEdit* m_database = nullptr;
};

// Runs the dialog over the given paths and, when the user confirmed, hands
// back what was entered; false when cancelled. The set-up dialog zunt
// installs for start-up (CZELApp::setSetupDialog).
bool RunSetupDialog(QString& galleriesFolder, QString& databaseFile);
