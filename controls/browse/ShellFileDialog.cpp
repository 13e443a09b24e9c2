#include "controls/browse/ShellFileDialog.h"

#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTimer>

namespace {

const QString kProgramPatterns = QStringLiteral("(*.exe)");

// Narrows the dialog's listing to folders and executable files while the
// programs filter is chosen; otherwise lets everything through.
class ProgramFilterModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setProgramsOnly(bool on)
    {
        if (on == m_programsOnly)
            return;
        m_programsOnly = on;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (!m_programsOnly)
            return true;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || (info.isFile() && info.isExecutable());
    }

private:
    bool m_programsOnly = false;
};

// The name the dialog opens with stays selected until the user first types,
// clicks or moves the caret in the name box, so what is typed at once
// replaces it. The dialog selects the file in its list once the folder is
// read (late in a large folder such as /usr/bin) and puts the name back with
// the caret after it: a path typed then was added to the name.
class PresetNameGuard : public QObject
{
public:
    PresetNameGuard(QFileDialog& dialog, QLineEdit& name) : QObject(&name), m_name(name), m_preset(name.text())
    {
        name.selectAll();
        name.installEventFilter(this);
        // Shown selected again after the dialog's own handling of the list.
        const auto reselect = [this] { QTimer::singleShot(0, this, [this] { selectIfUntouched(); }); };
        connect(&dialog, &QFileDialog::currentChanged, this, reselect);
        if (auto* files = dialog.findChild<QFileSystemModel*>())
            connect(files, &QFileSystemModel::directoryLoaded, this, reselect);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_name || m_touched)
            return false;
        if (event->type() == QEvent::KeyPress) {
            // The first key: a character replaces the whole name.
            if (!static_cast<QKeyEvent*>(event)->text().isEmpty())
                selectIfUntouched();
            m_touched = true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_touched = true;
        }
        return false;
    }

private:
    void selectIfUntouched()
    {
        if (!m_touched && m_name.text() == m_preset)
            m_name.selectAll();
    }

    QLineEdit& m_name;
    const QString m_preset;
    bool m_touched = false;
};

} // namespace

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
        // "*.*" meant every file; here it would hide the files without a dot.
        QStringList list = patterns.split(QLatin1Char(' '));
        if (list.contains(QStringLiteral("*.*"))) {
            for (QString& pattern : list)
                if (pattern == QLatin1String("*.*"))
                    pattern = QStringLiteral("*");
            patterns = list.join(QLatin1Char(' '));
            if (description.endsWith(QLatin1String("(*.*)")))
                description = description.chopped(5).trimmed();
        }
        // A description that already names its patterns keeps them once.
        const QString suffix = QStringLiteral("(%1)").arg(patterns);
        if (description.endsWith(suffix))
            description = description.chopped(suffix.size()).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return filters;
}

bool CShellFileDialog::isProgramFilter(const QString& nameFilter)
{
    return nameFilter.endsWith(kProgramPatterns, Qt::CaseInsensitive);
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
    QStringList filters = nameFilters(m_ofn.filter);
    QStringList programFilters;
    for (QString& f : filters) {
        if (isProgramFilter(f)) {
            f = f.chopped(kProgramPatterns.size()) + QStringLiteral("(*)");
            programFilters << f;
        }
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!programFilters.isEmpty()) {
        auto* model = new ProgramFilterModel(&dialog); // owned by the dialog
        dialog.setProxyModel(model);
        auto choose = [model, programFilters](const QString& f) {
            model->setProgramsOnly(programFilters.contains(f));
        };
        QObject::connect(&dialog, &QFileDialog::filterSelected, model, choose);
        choose(dialog.selectedNameFilter());
    }
    const QFileInfo initial(m_file);
    if (!m_ofn.initialDir.isEmpty())
        dialog.setDirectory(m_ofn.initialDir);
    else if (initial.isAbsolute())
        dialog.setDirectory(initial.absolutePath());
    else
        dialog.setDirectory(zel::shell::documentsFolder());
    if (!m_file.isEmpty()) {
        dialog.selectFile(initial.fileName());
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            new PresetNameGuard(dialog, *name); // owned by the name box
    }

    if (m_dialogHook)
        m_dialogHook(dialog);
    const int result = zel::ui::runModal(dialog);
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return zel::ui::IDCANCEL;
    m_file = chosen.first();
    m_fileTitle = QFileInfo(m_file).fileName();
    return zel::ui::IDOK;
}
