#include "controls/browse/ShellFileDialog.h"

#include "platform/ui/MessageBox.h"

// Qt
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

CShellFileDialog::CShellFileDialog(bool open, const QString& defaultExtension, const QString& fileName,
                                   unsigned flags, const QString& filter, QWidget* parent)
    : m_open(open), m_file(fileName)
{
    m_ofn.owner = parent ? parent->window() : nullptr;
    m_ofn.filter = filter;
    m_ofn.defaultExtension = defaultExtension;
    m_ofn.flags = flags | OFN_EXPLORER;
}

CShellFileDialog::~CShellFileDialog() = default;

QStringList CShellFileDialog::nameFilters(const QString& filter)
{
    QStringList parts = filter.split(QRegularExpression(QStringLiteral("[|\\x0000]")));
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns = patterns.simplified();
        // A description that already names its patterns keeps them once.
        const QString suffix = QStringLiteral("(%1)").arg(patterns);
        if (description.endsWith(suffix))
            description = description.chopped(suffix.size()).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return filters;
}

int CShellFileDialog::DoModal()
{
    QFileDialog dialog(m_ofn.owner, m_ofn.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (m_open) {
        if (m_ofn.flags & OFN_ALLOWMULTISELECT)
            dialog.setFileMode(QFileDialog::ExistingFiles);
        else if (m_ofn.flags & OFN_FILEMUSTEXIST)
            dialog.setFileMode(QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_ofn.flags & OFN_OVERWRITEPROMPT));
    }
    dialog.setOption(QFileDialog::ReadOnly, m_ofn.flags & OFN_READONLY);
    if (!m_ofn.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(m_ofn.defaultExtension);
    const QStringList filters = nameFilters(m_ofn.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    const QFileInfo initial(m_file);
    if (!m_ofn.initialDir.isEmpty())
        dialog.setDirectory(m_ofn.initialDir);
    else if (initial.isAbsolute())
        dialog.setDirectory(initial.absolutePath());
    if (!m_file.isEmpty())
        dialog.selectFile(initial.fileName());

    const int result = zel::ui::runModal(dialog);
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return zel::ui::IDCANCEL;
    m_file = chosen.first();
    m_fileTitle = QFileInfo(m_file).fileName();
    return zel::ui::IDOK;
}
