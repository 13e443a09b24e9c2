#pragma once

#include "core/lock/LockAF.h"

// Qt
#include <QDialog>
#include <QListWidget>
#include <QStringList>

// System
#include <cstdint>

class QLabel;

// A list box drawn on the application's background colour: each item's text
// at the item's top-left corner, the whole box filled with the colour
// (0x00BBGGRR; the default marker keeps the style's base).
class CMyListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit CMyListBox(std::uint32_t background, QWidget* parent = nullptr);

    QColor background() const { return m_background; }

private:
    QColor m_background;
};

// "About HALDORIN": the picture, the version, the build text, the database
// path (list 1235) and every loaded gallery root (list 1242). The build text
// (label 1122) is Settings/ZELbuild when set, otherwise the program's
// version. Qt's modality keeps it disabled under a dialog opened over it.
class CAboutDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    CAboutDlg(const QString& databasePath, const QStringList& rootPaths, std::uint32_t background,
              QWidget* parent = nullptr);

    QString buildText() const;

private:
    QLabel* m_build = nullptr;
};
