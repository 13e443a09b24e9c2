#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <functional>

class QFileDialog;
class QWidget;

// Open and save dialog flags the callers pass; the others are accepted and
// have no counterpart here.
enum OpenFileNameFlags : unsigned {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8,
    OFN_NOVALIDATE = 0x100,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
    OFN_CREATEPROMPT = 0x2000,
    OFN_EXPLORER = 0x80000,
};

// The open or save file dialog of the program: a Qt file dialog (never the
// desktop's own, so it behaves the same everywhere and tests can answer it).
class CShellFileDialog
{
public:
    // `filter` holds description and pattern pairs separated by NUL or '|'
    // ("JPEG files|*.jpg;*.jpeg|All files|*.*"); empty shows no file types.
    CShellFileDialog(bool open, const QString& defaultExtension, const QString& fileName, unsigned flags,
                     const QString& filter, QWidget* parent = nullptr);
    virtual ~CShellFileDialog();

    // IDOK when the user chose a file, else IDCANCEL; a cancelled dialog
    // leaves the path as it was.
    virtual int DoModal();
    QString GetPathName() const { return m_file; }
    QString GetFileTitle() const { return m_fileTitle; }

    // The filter pairs as Qt name filters: "JPEG files (*.jpg *.jpeg)".
    static QStringList nameFilters(const QString& filter);
    // Programs have no extension here: a pair whose pattern is "*.exe" is
    // shown as "<description> (*)" and, while chosen, lists folders and the
    // files with the execute bit only.
    static bool isProgramFilter(const QString& nameFilter);

    // The dialog record; callers may set more fields before DoModal.
    struct Record
    {
        QWidget* owner = nullptr;
        QString filter;
        QString defaultExtension;
        QString initialDir;
        QString title;
        unsigned flags = 0;
    } m_ofn;

    // Receives the Qt dialog once it is set up, before it runs: a caller adds
    // its own widgets (an image preview) or connects to its signals there.
    using DialogHook = std::function<void(QFileDialog&)>;
    void setDialogHook(DialogHook hook) { m_dialogHook = std::move(hook); }

private:
    DialogHook m_dialogHook;
    bool m_open;
    QString m_file;
    QString m_fileTitle;
};
