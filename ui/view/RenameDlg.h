#pragma once

// Local
#include "core/lock/LockAF.h"

// Qt
#include <QDialog>
#include <QPoint>
#include <QString>

class QLineEdit;

// The small frameless box over an image's name: one edit (1046, at most 150
// characters) at a screen position. OK with an empty text beeps and keeps
// the box open; Esc cancels.
class CRenameDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    CRenameDlg(const QString& name, QPoint screenPosition, QWidget* parent = nullptr);

    // What the user typed (after OK).
    QString text() const { return m_text; }
    QLineEdit* edit() const { return m_edit; }

    void accept() override;

private:
    QLineEdit* m_edit;
    QString m_text;
};
