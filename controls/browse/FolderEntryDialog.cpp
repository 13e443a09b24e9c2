#include "controls/browse/FolderEntryDialog.h"

#include "controls/tree/FolderTreeCtrl.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The browser's tree: no files, and it tells the dialog of every selection.
class BrowseTree : public CFolderTreeCtrl
{
public:
    BrowseTree(CFolderEntryDialog* dialog) : CFolderTreeCtrl(dialog), m_dialog(dialog) {}
    void OnSelectionChanged(QTreeWidgetItem*, const QString& path) override { m_dialog->onSelectionChanged(path); }

private:
    CFolderEntryDialog* m_dialog;
};

// The status line: one line, a text too long for it cut in the middle (a
// reason naming a path keeps both the path's end and what follows it), the
// whole text as its tip. It asks for no width, so no text widens the dialog.
class StatusLine : public QLabel
{
public:
    explicit StatusLine(QWidget* parent) : QLabel(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        setToolTip(shown == text() ? QString() : text());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

} // namespace

bool IsValidFolderName(const QString& name)
{
    if (name.isEmpty())
        return false;
    static const QString edges = QStringLiteral("\t .");
    if (edges.contains(name.front()) || edges.contains(name.back()))
        return false;
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    for (QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

int CreateFolderPath(const QString& path, bool checkOnly)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return FOLDER_PATH_INVALID;
    if (path == QLatin1String("/"))
        return checkOnly || isFolder(path) ? FOLDER_PATH_OK : FOLDER_PATH_NOT_CREATED;
    // Every element, including one after a trailing '/', must be a name.
    const QStringList elements = path.mid(1).split(QLatin1Char('/'));
    QString prefix;
    for (const QString& element : elements) {
        if (!IsValidFolderName(element))
            return FOLDER_PATH_INVALID;
        prefix += QLatin1Char('/') + element;
        if (checkOnly)
            continue;
        QDir().mkdir(prefix);
        // Only a folder will do: a file of that name is in the way.
        if (!isFolder(prefix))
            return FOLDER_PATH_NOT_CREATED;
    }
    return FOLDER_PATH_OK;
}

int ValidateFolderPath(const QString& path, QWidget* parent)
{
    int result = CreateFolderPath(path, true);
    if (result == FOLDER_PATH_OK) {
        if (isFolder(path))
            return FOLDER_PATH_OK;
        if (QFileInfo::exists(path)) {
            result = FOLDER_PATH_NOT_CREATED;
        } else {
            const QString question =
                QStringLiteral("Are you sure you want create folder\n\n%1\n\nas new galleries root?").arg(path);
            if (zel::ui::messageBox(question, QString(), zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION, parent) !=
                zel::ui::IDYES)
                return -1;
            result = CreateFolderPath(path, false);
            if (result == FOLDER_PATH_OK)
                return FOLDER_PATH_OK;
        }
    }
    const QString text = result == FOLDER_PATH_INVALID
                             ? QStringLiteral("The folder:\n\n%1\n\nis invalid. Please reenter.").arg(path)
                             : QStringLiteral("The folder:\n\n%1\n\ncan not be created. Please double check.").arg(path);
    zel::ui::messageBox(text, QString(), zel::ui::MB_OK | zel::ui::MB_ICONEXCLAMATION, parent);
    return result;
}

CFolderEntryDialog::CFolderEntryDialog(const QString& caption, const QString& title, const QString& initialPath,
                                       bool keepStatusLine, QWidget* parent)
    : QDialog(parent), m_initialPath(initialPath), m_keepStatusLine(keepStatusLine)
{
    if (!caption.isEmpty())
        setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    m_status = new StatusLine(this);
    m_status->setObjectName(QStringLiteral("14147"));
    layout->addWidget(m_status);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("14148"));
    layout->addWidget(m_edit);
    m_tree = new BrowseTree(this);
    m_tree->setObjectName(QStringLiteral("14145"));
    m_tree->m_bShowFiles = false;
    layout->addWidget(m_tree, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons);
    // The status line gives way to the path edit box unless it is kept.
    m_status->setVisible(m_keepStatusLine);
    m_edit->setVisible(!m_keepStatusLine);

    connect(m_edit, &QLineEdit::textChanged, this, &CFolderEntryDialog::onTextChanged);
    // A click on the folder already selected chooses it again when the box
    // has been typed over since.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item == m_tree->currentItem() && !m_edit->isHidden() && m_edit->text() != m_tree->GetItemPath(item))
            onSelectionChanged(m_tree->GetItemPath(item));
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CFolderEntryDialog::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_tree->RebuildTree();
}

CFolderEntryDialog::~CFolderEntryDialog() = default;

void CFolderEntryDialog::SetSizePercent(int heightPercent, int widthPercent)
{
    if (heightPercent >= 50 && heightPercent <= 1000)
        m_heightPercent = heightPercent;
    if (widthPercent >= 50 && widthPercent <= 1000)
        m_widthPercent = widthPercent;
}

bool CFolderEntryDialog::IsValidSelection(const QString&)
{
    return true;
}

bool CFolderEntryDialog::IsValidTypedPath(const QString& path)
{
    return !path.isEmpty();
}

QString CFolderEntryDialog::SelectionStatus(const QString& path)
{
    return path;
}

void CFolderEntryDialog::onSelectionChanged(const QString& path)
{
    // The box shows the chosen folder, so that the box, the status line and
    // OK all speak of it; the choice is judged here, not as typed text.
    const auto show = [this](const QString& text) {
        const QSignalBlocker block(m_edit);
        m_edit->setText(text);
    };
    m_status->clear();
    show(QString());
    // Special nodes, servers and anything that is no folder cannot be chosen.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")) ||
        !isFolder(path)) {
        m_ok->setEnabled(false);
        return;
    }
    const bool valid = IsValidSelection(path);
    if (m_keepStatusLine)
        m_status->setText(SelectionStatus(path));
    show(path);
    m_ok->setEnabled(valid);
    if (valid)
        m_path = path;
}

void CFolderEntryDialog::onTextChanged(const QString& text)
{
    m_path = text;
    const bool valid = IsValidTypedPath(m_path);
    // A typed folder is told about as a chosen one: the status line gives
    // the reason a refused one may not be used.
    if (m_keepStatusLine)
        m_status->setText(SelectionStatus(m_path));
    m_ok->setEnabled(valid);
}

void CFolderEntryDialog::onOk()
{
    if (ValidateFolderPath(m_path, this) != FOLDER_PATH_OK) {
        m_edit->setFocus();
        return;
    }
    m_accepted = true;
    done(zel::ui::IDOK);
}

int CFolderEntryDialog::DoModal()
{
    m_accepted = false;
    const QSize natural = sizeHint();
    if (m_heightPercent != 100 || m_widthPercent != 100)
        resize(natural.width() * m_widthPercent / 100, natural.height() * m_heightPercent / 100);
    m_tree->SelectPath(m_initialPath.isEmpty() ? zel::shell::documentsFolder() : m_initialPath);
    zel::ui::runModal(*this);
    return m_accepted ? zel::ui::IDOK : -1;
}
