/*
 * Runs a batch rename in which the grid is both the preview and the source of the work. A change
 * to the old prefix, the new prefix or the start number leads to recomputePreview(), which asks
 * the model for the matching run of names and writes their new names into the second column.
 * OnApply() reads the rows back, checks them, hands them to the caller's function and lists the
 * folder anew. Row 0 holds the headings, so name i of the model stands in row i + 1.
 */
#include "ui/view/MultiRenameDlg.h"

// Local
#include "controls/grid/TableCtrl.h"
#include "controls/tips/HelpTipCtrl.h"
#include "core/ui/SkinHost.h"
#include "core/util/Files.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

// System
#include <algorithm>

using namespace zel::content;

namespace {

// These numbers become object names through named(), and OnGridNotify() compares IDC_FILE_GRID
// with the sender's id. The two spin buttons share one number and so carry a suffix, as in
// "1257up".
enum Control : int {
    IDC_NEW_PREFIX = 1162,
    IDC_FILE_GRID = 1163,
    IDC_APPLY = 1167,
    IDC_COUNTER = 1168,
    IDC_OLD_PREFIX = 1205,
    IDC_OLD_LABEL = 1213,
    IDC_NEW_LABEL = 1214,
    IDC_LIST_LABEL = 1216,
    IDC_INITIAL = 1249,
    IDC_SPIN = 1257,
};
constexpr int TemplateId = 376;
// The limits bind the spin buttons only; a number typed into the field may lie outside them.
constexpr int SpinMin = 1;
constexpr int SpinMax = 32000;

template <typename T> T* named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QLabel* label(QWidget* parent, int id, const QString& text, QRect at)
{
    auto* l = named(new QLabel(text, parent), id);
    l->setGeometry(at);
    return l;
}

// The C library's reading of a number: leading blanks, a sign, the digits
// up to the first other character; 0 without digits.
int atoiLike(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // The cap of 2^31 is applied after each digit, so a long run of digits cannot overflow. It is
    // one above INT_MAX so that "-2147483648" comes out exact, while "2147483648" is clamped to
    // 2147483647 below.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), 1LL << 31);
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

CMultiRenameDlg::CMultiRenameDlg(const QString& folder, const QStringList& names, ApplyFunction apply,
                                 QWidget* parent)
    : CFlexDialog(TemplateId, parent), m_folder(folder), m_apply(std::move(apply))
{
    setWindowTitle(QStringLiteral("Batch Rename"));
    resize(460, 400);
    m_model.setNames(names);

    label(this, IDC_OLD_LABEL, QStringLiteral("Old Prefix"), QRect(8, 8, 210, 16));
    m_oldPrefix = named(new QLineEdit(this), IDC_OLD_PREFIX);
    m_oldPrefix->setGeometry(8, 26, 210, 22);
    label(this, IDC_NEW_LABEL, QStringLiteral("New Prefix"), QRect(236, 8, 216, 16));
    m_newPrefix = named(new QLineEdit(this), IDC_NEW_PREFIX);
    m_newPrefix->setGeometry(236, 26, 216, 22);
    m_counter = named(new QCheckBox(QStringLiteral("Counter"), this), IDC_COUNTER);
    // The box ends before the start number's field, as wide as its label
    // needs in the desktop's font.
    const int counterWidth = std::max(80, m_counter->sizeHint().width());
    // The right edge is kept at 249, 4 pixels before the field at 253: a width of 80 gives x =
    // 169.
    m_counter->setGeometry(std::max(8, 249 - counterWidth), 56, counterWidth, std::max(22, m_counter->sizeHint().height()));
    m_initialEdit = named(new QLineEdit(this), IDC_INITIAL);
    m_initialEdit->setGeometry(253, 56, 60, 22);
    m_spinUp = new QToolButton(this);
    m_spinUp->setObjectName(QStringLiteral("1257up"));
    m_spinUp->setArrowType(Qt::UpArrow);
    m_spinUp->setGeometry(313, 56, 16, 11);
    m_spinDown = new QToolButton(this);
    m_spinDown->setObjectName(QStringLiteral("1257down"));
    m_spinDown->setArrowType(Qt::DownArrow);
    m_spinDown->setGeometry(313, 67, 16, 11);

    label(this, IDC_LIST_LABEL, QStringLiteral("File list"), QRect(8, 84, 200, 16));
    m_grid = std::make_unique<CTableCtrl>(1, 2, 1, 0);
    m_grid->Create(QRect(8, 102, 356, 290), this, IDC_FILE_GRID);
    named(m_grid.get(), IDC_FILE_GRID);
    m_grid->SetListMode(true);
    m_grid->SetGridLines(3);
    m_grid->SetGridLineColor(0x808080);
    m_grid->SetEditable(false);
    m_grid->SetItemText(0, 0, QStringLiteral("Old name"));
    m_grid->SetItemText(0, 1, QStringLiteral("New name"));

    m_applyButton = named(new QPushButton(QStringLiteral("Apply"), this), IDC_APPLY);
    m_applyButton->setGeometry(372, 308, 80, 26);
    m_close = named(new QPushButton(QStringLiteral("Close"), this), 2);
    m_close->setGeometry(372, 348, 80, 26);

    fillGrid();

    // textChanged also fires for setText(), and OnCounter() and OnSpin() rely on that to refresh
    // the preview.
    connect(m_oldPrefix, &QLineEdit::textChanged, this, [this] { OnOldPrefixChanged(); });
    connect(m_newPrefix, &QLineEdit::textChanged, this, [this] { recomputePreview(); });
    connect(m_counter, &QCheckBox::clicked, this, [this] { OnCounter(); });
    connect(m_initialEdit, &QLineEdit::textChanged, this, [this] { OnInitialValueChanged(); });
    connect(m_spinUp, &QToolButton::clicked, this, [this] { OnSpin(1); });
    connect(m_spinDown, &QToolButton::clicked, this, [this] { OnSpin(-1); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });

    m_tips = std::make_unique<CHelpTipCtrl>();
    m_tips->Create(this);
    m_tips->SetMaxTipWidth(200);
    m_tips->SetDelayTime(CHelpTipCtrl::TTDT_AUTOPOP, 50000);
    m_tips->SetMargins(QMargins(5, 5, 5, 5));
    m_tips->AddTool(m_grid.get(),
                    QStringLiteral("Double-click on a file name and it will appear in the \"Prefix\" field"));
    m_tips->AddTool(m_oldPrefix,
                    QStringLiteral("This is the prefix of existing file names. You can edit it and "
                                   "corresponding entries in the \"File list\" will be selected."));
    m_tips->AddTool(
        m_newPrefix,
        QStringLiteral("All files with names, beginning with \"Old Prefix\" will now begin with this "
                       "\"New Prefix\". In case \"Counter\" is selected new names will be comprised "
                       "from \"New Prefix\" and a sequential number, starting from \"Initial value\""));
    // Comes last, since findChildren() sees only the controls that exist by now.
    watchChildren();
}

CMultiRenameDlg::~CMultiRenameDlg()
{
    // The relay stops before the tips go: reset() clears the pointer first.
    m_tips.reset();
}

bool CMultiRenameDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    SkinDialogForm(this);
    // The labels have no members and are found by object name. The start number's field and its
    // two buttons get the same percentages, so that they are laid out as one group.
    AddControlByPercent(findChild<QLabel*>(QString::number(IDC_OLD_LABEL)), 0, 0, 50, 0);
    AddControlByPercent(m_oldPrefix, 0, 0, 50, 0);
    AddControlByPercent(findChild<QLabel*>(QString::number(IDC_NEW_LABEL)), 50, 0, 100, 0);
    AddControlByPercent(m_newPrefix, 50, 0, 100, 0);
    AddControlByPercent(m_counter, 50, 0, 50, 0);
    AddControlByPercent(m_initialEdit, 55, 0, 55, 0);
    AddControlByPercent(m_spinUp, 55, 0, 55, 0);
    AddControlByPercent(m_spinDown, 55, 0, 55, 0);
    AddControlByPercent(m_grid.get(), 0, 0, 100, 100);
    AddControlByPercent(m_applyButton, 100, 80, 100, 80);
    AddControlByPercent(m_close, 100, 90, 100, 90);
    return true;
}

void CMultiRenameDlg::watchChildren()
{
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool CMultiRenameDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The tips see every event of the dialog and its controls first.
    if (m_tips)
        m_tips->RelayEvent(watched, event);
    return CFlexDialog::eventFilter(watched, event);
}

void CMultiRenameDlg::fillGrid()
{
    m_grid->SetRowCount(1 + int(m_model.names().size()));
    for (int i = 0; i < m_model.names().size(); ++i) {
        m_grid->SetItemText(i + 1, 0, m_model.names()[i]);
        m_grid->SetItemText(i + 1, 1, QString());
    }
    // The second column has just been emptied, so no old preview rows are left for
    // recomputePreview() to clear.
    m_previewFirst = m_previewLast = -1;
    m_grid->ResetSelectedRange();
    m_grid->AutoSizeColumn(0);
    m_grid->ExpandLastColumn();
    m_grid->Refresh();
}

LRESULT CMultiRenameDlg::OnGridNotify(NMHDR* header)
{
    // Code and sender are checked before the cast, because only the grid's double-click is taken
    // to be a GridNotify here.
    if (header && header->code == NM_DBLCLK && header->idFrom == IDC_FILE_GRID)
        OnGridDoubleClick(reinterpret_cast<GridNotify*>(header)->row);
    return 0;
}

void CMultiRenameDlg::OnGridDoubleClick(int row)
{
    if (row <= 0 || row > m_model.names().size())
        return;
    const QString prefix = BatchRenameModel::titleOf(m_model.names()[row - 1]);
    {
        // Signals are blocked and the handler is called directly, so it runs exactly once, even
        // when the field already holds this text and textChanged would not fire.
        const QSignalBlocker block(m_oldPrefix);
        m_oldPrefix->setText(prefix);
    }
    OnOldPrefixChanged();
}

void CMultiRenameDlg::OnOldPrefixChanged()
{
    m_model.choosePrefix(m_oldPrefix->text());
    recomputePreview();
}

void CMultiRenameDlg::recomputePreview()
{
    // Only the rows of the last preview are emptied. With no preview the first row is -1 and the
    // loop does not start.
    for (int row = m_previewFirst; row >= 1 && row <= m_previewLast; ++row)
        m_grid->SetItemText(row, 1, QString());
    m_previewFirst = m_previewLast = -1;
    m_grid->ResetSelectedRange();
    if (m_model.count() > 0) {
        // The model counts names from 0 and the grid from row 1: first() 4 and count() 3 give rows
        // 5 to 7.
        m_previewFirst = m_model.first() + 1;
        m_previewLast = m_model.first() + m_model.count();
        const QStringList names = m_model.preview(m_newPrefix->text(), m_initial);
        for (int i = 0; i < names.size(); ++i)
            m_grid->SetItemText(m_previewFirst + i, 1, names[i]);
        m_grid->SetSelectedRange(m_previewFirst, 0, m_previewLast, 1);
        m_grid->EnsureVisible(m_previewFirst, 0);
    }
    m_grid->Refresh();
}

void CMultiRenameDlg::OnCounter()
{
    // The marker in the text is the counter's state; the box follows it.
    m_newPrefix->setText(BatchRenameModel::toggleCounter(m_newPrefix->text()));
}

void CMultiRenameDlg::OnInitialValueChanged()
{
    m_initial = atoiLike(m_initialEdit->text());
    recomputePreview();
}

void CMultiRenameDlg::OnSpin(int step)
{
    // From an empty field, which reads as 0, either button gives 1: 0 + 1 is 1, and 0 - 1 is
    // raised to SpinMin.
    const int value = std::clamp(atoiLike(m_initialEdit->text()) + step, SpinMin, SpinMax);
    m_initialEdit->setText(QString::number(value));
}

void CMultiRenameDlg::OnApply()
{
    std::vector<RenameRecord> records;
    // Rows without a new name lie outside the preview and are left out, so the batch is exactly
    // what the grid shows.
    for (int row = 1; row < m_grid->GetRowCount(); ++row) {
        const QString newName = m_grid->GetItemText(row, 1);
        if (!newName.isEmpty())
            records.push_back({m_grid->GetItemText(row, 0), newName, nullptr});
    }
    QString message, failing;
    // Nothing is handed to m_apply unless the whole batch passes. On failure the first row whose
    // new name equals `failing` is selected, and the input stays as it was for correction.
    if (!CheckBatchRenames(records, m_folder, message, failing)) {
        zel::ui::messageBox(message, QString(), zel::ui::MB_ICONERROR, this);
        for (int row = 1; row < m_grid->GetRowCount(); ++row) {
            if (m_grid->GetItemText(row, 1) == failing) {
                m_grid->SetSelectedRange(row, 0, row, 1);
                m_grid->EnsureVisible(row, 0);
                break;
            }
        }
        m_grid->Refresh();
        return;
    }
    if (m_apply)
        m_apply(records);
    // The list is read back from the folder rather than patched from the records, so the grid
    // shows the names found there after the renames.
    QStringList names;
    ListFolderImageNames(m_folder, names);
    m_model.setNames(names);
    {
        // Clearing with signals on would run recomputePreview() over the grid's old rows, which
        // fillGrid() is about to rebuild. The new prefix and the start number stay for the next
        // batch.
        const QSignalBlocker block(m_oldPrefix);
        m_oldPrefix->clear();
    }
    fillGrid();
}
