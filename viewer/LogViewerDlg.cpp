#include "viewer/LogViewerDlg.h"

// Local
#include "controls/grid/TableCtrl.h"
#include "platform/ipc/LiveServer.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "viewer/LogFile.h"

// Qt
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStyle>

// System
#include <algorithm>
#include <initializer_list>

namespace {

using zel::ui::messageBox;

// zunt's settings, where it names its catalogue and the day's log file.
const QString kZuntSettingsKey = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings");
constexpr COLORREF kErrorRowColour = 0x0000C6; // red 198

// A text value of zunt's settings; empty when absent or of another type.
QString zuntSetting(const QString& name)
{
    const auto value = zel::reg::Registry::value(zel::reg::Root::CurrentUser, kZuntSettingsKey, name);
    return value && value->type == zel::reg::ValueType::String ? value->text : QString();
}

template <typename T> T* named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QPushButton* button(QWidget* parent, int id, const QString& text, const QRect& rect)
{
    auto* b = named(new QPushButton(text, parent), id);
    b->setGeometry(rect);
    b->setAutoDefault(false);
    return b;
}

// Fields, lists and combo boxes keep the desktop's colours, edged in the
// text colour: a desktop style may edge them in a shade of the window that
// can hardly be seen on it. An edged spin box or combo box gets no buttons
// from the style, so the sheet draws them, each arrow a triangle (the
// borders of an empty box meet on the diagonals).
QString fieldSheet()
{
    return QStringLiteral(
        "QLineEdit, QAbstractSpinBox, QComboBox, QAbstractItemView {"
        " border: 1px solid palette(window-text); border-radius: 2px; }"
        "QLineEdit, QAbstractSpinBox, QComboBox:editable { background-color: palette(base); color: palette(text);"
        " padding: 1px 2px; }"
        "QComboBox:!editable { background-color: palette(button); color: palette(button-text);"
        " padding: 1px 2px 1px 4px; }"
        "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button, QComboBox::drop-down {"
        " subcontrol-origin: padding; width: 16px; border-left: 1px solid palette(window-text);"
        " background-color: palette(button); }"
        "QAbstractSpinBox::up-button { subcontrol-position: top right; }"
        "QAbstractSpinBox::down-button { subcontrol-position: bottom right; }"
        "QComboBox::drop-down { subcontrol-position: top right; }"
        "QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow, QComboBox::down-arrow {"
        " width: 0px; height: 0px; border-left: 4px solid palette(button); border-right: 4px solid palette(button); }"
        "QAbstractSpinBox::up-arrow { border-bottom: 4px solid palette(button-text); }"
        "QAbstractSpinBox::down-arrow, QComboBox::down-arrow { border-top: 4px solid palette(button-text); }"
        "QAbstractSpinBox::up-arrow:off, QAbstractSpinBox::up-arrow:disabled { border-bottom-color: palette(mid); }"
        "QAbstractSpinBox::down-arrow:off, QAbstractSpinBox::down-arrow:disabled,"
        " QComboBox::down-arrow:disabled { border-top-color: palette(mid); }"
        "QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled, QAbstractItemView:disabled {"
        " border-color: palette(mid); }");
}

} // namespace

CLogViewerDlg::CLogViewerDlg(QWidget* parent) : CFlexDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("ZEL Log Viewer"));
    // Its fields and lists, and those of the dialogs it opens.
    setStyleSheet(fieldSheet());
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    // The fixed controls stand left of the grid, which takes the growth.
    // They are laid out for the texts they show in the font they have: a
    // larger desktop font widens the column and moves what stands below.
    constexpr int x = 8;
    constexpr int gap = 6;
    m_alwaysOnTop = button(this, IDC_ALWAYS_ON_TOP, QStringLiteral("Always on top"), {});
    m_alwaysOnTop->setCheckable(true);
    m_alwaysOnTop->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    m_openLast = button(this, IDC_OPEN_LAST_LOG, QStringLiteral("Open last log"), {});
    m_openAny = button(this, IDC_OPEN_ANY_LOG, QStringLiteral("Open any log..."), {});
    m_settings = button(this, IDC_SETTINGS, QStringLiteral("Settings..."), {});
    auto* groupsLabel = new QLabel(QStringLiteral("Groups"), this);
    m_groups = named(new QListWidget(this), IDC_GROUPS);
    m_groups->setSelectionMode(QAbstractItemView::MultiSelection);
    m_selAll = button(this, IDC_SEL_ALL, QStringLiteral("Sel all"), {});
    m_revert = button(this, IDC_REVERT, QStringLiteral("Revert"), {});
    m_refresh = button(this, IDC_REFRESH, QStringLiteral("Refresh"), {});
    auto* levelLabel = new QLabel(QStringLiteral("Level filter:\nshow records with call level not greater then"), this);
    levelLabel->setWordWrap(true);
    m_level = named(new QSpinBox(this), IDC_LEVEL);
    m_level->setRange(0, 99);
    m_level->setValue(9);

    const std::initializer_list<QPushButton*> wide = {m_alwaysOnTop, m_openLast, m_openAny, m_settings};
    const std::initializer_list<QPushButton*> small = {m_selAll, m_revert, m_refresh};
    int w = 170;
    int smallWidth = 54;
    int h = 26;
    for (QPushButton* b : wide) {
        w = std::max(w, b->sizeHint().width());
        h = std::max(h, b->sizeHint().height());
    }
    for (QPushButton* b : small)
        smallWidth = std::max(smallWidth, b->sizeHint().width());
    w = std::max(w, 3 * smallWidth + 2 * 4);
    smallWidth = (w - 2 * 4) / 3;
    int y = 8;
    for (QPushButton* b : wide) {
        b->setGeometry(x, y, w, h);
        y += h + gap;
    }
    groupsLabel->setGeometry(x, y, w, groupsLabel->sizeHint().height());
    y += groupsLabel->height() + 2;
    m_groups->setGeometry(x, y, w, 150);
    y += m_groups->height() + 4;
    int bx = x;
    for (QPushButton* b : small) {
        b->setGeometry(bx, y, smallWidth, h);
        bx += smallWidth + 4;
    }
    y += h + gap;
    levelLabel->setGeometry(x, y, w, levelLabel->heightForWidth(w));
    y += levelLabel->height() + 4;
    m_level->setGeometry(x, y, std::max(70, m_level->sizeHint().width()), std::max(24, m_level->sizeHint().height()));
    y += m_level->height() + 8;
    const int gridLeft = x + w + 8;
    resize(std::max(760, gridLeft + 400), std::max(460, y));

    m_grid = named(new CTableCtrl(), IDC_LOG_GRID);
    m_grid->Create(QRect(gridLeft, 8, width() - gridLeft - 8, height() - 16), this, IDC_LOG_GRID);

    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(kUpdateIntervalMs);
    connect(&m_updateTimer, &QTimer::timeout, this, &CLogViewerDlg::UpdateGrid);
    m_readTimer.setInterval(0);
    connect(&m_readTimer, &QTimer::timeout, this, &CLogViewerDlg::ReadFileSlice);
    // The index of the group entries is rebuilt when the list loses any.
    connect(m_groups->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_groupItems.clear(); });
    connect(m_groups->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_groupItems.clear(); });
    connect(m_alwaysOnTop, &QPushButton::clicked, this, &CLogViewerDlg::OnAlwaysOnTop);
    connect(m_openLast, &QPushButton::clicked, this, &CLogViewerDlg::OnOpenLastLog);
    connect(m_openAny, &QPushButton::clicked, this, &CLogViewerDlg::OnOpenAnyLog);
    connect(m_selAll, &QPushButton::clicked, this, &CLogViewerDlg::OnSelAll);
    connect(m_revert, &QPushButton::clicked, this, &CLogViewerDlg::OnRevert);
    connect(m_refresh, &QPushButton::clicked, this, &CLogViewerDlg::OnRefresh);
    // "Settings..." has nothing to set yet.

    m_quit = [this] {
        done(zel::ui::IDCANCEL);
        QCoreApplication::quit();
    };
}

CLogViewerDlg::~CLogViewerDlg()
{
    // The list goes after the members, with the other child widgets: its
    // removals must no longer reach the index.
    m_groups->model()->disconnect(this);
}

bool CLogViewerDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    // The dynamic dialog has already restored the saved size: the grid takes
    // its share of that growth at once, not at the next resize.
    AddControlByPercent(m_grid, 0, 0, 100, 100, QSize(), true);

    m_level->setValue(9);
    m_grid->SetVirtualMode(true);
    m_grid->SetCallbackFunc([this](GridDispInfo* info, LPARAM) { GetDispInfo(info); }, 0);
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(5);
    m_grid->SetListMode(true);
    m_grid->SetFixedColumnCount(0);
    m_grid->SetFixedRowCount(1);
    m_grid->SetGridLines(3);
    m_grid->SetGridLineColor(0x808080);
    m_grid->SetPaletteHighlight(true);
    m_grid->SetEditable(false);
    m_bLogging = false;
    UpdateOpenButtons();
    return true;
}

bool CLogViewerDlg::StartListening(const QString& path)
{
    if (!m_server)
        m_server = std::make_unique<zel::ipc::LiveServer>(
            [this](const zel::ipc::LiveRecord& record) { OnCopyData(record); });
    return m_server->listen(path);
}

void CLogViewerDlg::GetDispInfo(GridDispInfo* info)
{
    GridItem& item = info->item;
    if (item.row == 0) {
        static const QString headers[] = {QStringLiteral("Time"), QStringLiteral("Severity"), QStringLiteral("Level"),
                                          QStringLiteral("Group"), QStringLiteral("Message")};
        if (item.col >= 0 && item.col < 5)
            item.strText = headers[item.col];
        return;
    }
    const size_t index = static_cast<size_t>(item.row - 1);
    if (index >= m_records.size())
        return;
    // Only the shown column's text is made: a message is read from the file
    // when its cell is drawn or copied.
    const std::int32_t kind = m_records.kind(index);
    switch (item.col) {
    case 0: {
        const zel::ipc::LiveTime& t = m_records.time(index);
        item.strText = QString::asprintf("%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.milliseconds);
        break;
    }
    case 1:
        item.strText = QChar(static_cast<char16_t>(kind & 0xFF));
        break;
    case 2:
        item.strText = QString::number(m_records.depth(index));
        break;
    case 3:
        item.strText = m_records.group(index);
        break;
    case 4:
        item.strText = QString::fromUtf8(m_records.message(index));
        break;
    default:
        break;
    }
    if (kind == 'E' || kind == 'S')
        item.crBkClr = kErrorRowColour;
}

void CLogViewerDlg::OnCopyData(const zel::ipc::LiveRecord& live)
{
    if (const auto missed = zel::ipc::missedCount(live)) {
        AppendMissedMark(live.time, *missed);
        return;
    }
    if (live.severity == '0') {
        if (live.group == "start log") {
            m_bLogging = true;
            UpdateOpenButtons();
        } else if (live.group == "stop log") {
            m_bLogging = false;
            UpdateOpenButtons();
        } else if (live.group == "exit log") {
            if (m_quit)
                m_quit();
        }
        return;
    }
    // Live records come after all of the file's.
    finishReadingFile();
    ++m_received;
    LogViewRecord record;
    record.time = live.time;
    record.kind = live.severity;
    record.depth = static_cast<std::int32_t>(std::min<std::uint32_t>(live.level, INT32_MAX));
    record.group = QString::fromUtf8(live.group);
    record.message = zel::viewer::validUtf8(live.text.constData(), live.text.size());
    record.hidden = record.depth > m_level->value();
    if (!record.group.isEmpty()) {
        QListWidgetItem* item = groupItem(record.group);
        if (!item) {
            item = new QListWidgetItem(record.group, m_groups);
            item->setSelected(true);
            m_groupItems.insert(record.group, item);
        } else if (!item->isSelected()) {
            record.hidden = true;
        }
    }
    AppendLiveRecord(std::move(record));
}

void CLogViewerDlg::AppendLiveRecord(LogViewRecord record)
{
    ++m_newRecords;
    if (m_records.appendLive(std::move(record)) > 0)
        m_bRowsShifted = true;
    if (!m_updateTimer.isActive())
        m_updateTimer.start();
}

void CLogViewerDlg::AppendMissedMark(const zel::ipc::LiveTime& time, std::uint64_t count)
{
    finishReadingFile();
    m_missed += count;
    // A row of the viewer's own where the records are missing: no group and
    // level 0, so no filter hides it.
    LogViewRecord record;
    record.time = time;
    record.kind = kMissedKind;
    record.message = QByteArray::number(static_cast<qulonglong>(count)) +
                     (count == 1 ? " record missed here: the viewer fell behind"
                                 : " records missed here: the viewer fell behind");
    AppendLiveRecord(std::move(record));
}

QListWidgetItem* CLogViewerDlg::groupItem(const QString& group)
{
    if (m_groupItems.isEmpty() && m_groups->count() > 0) {
        // Searching the list for each record would cost more than storing it.
        for (int i = 0; i < m_groups->count(); ++i)
            if (!m_groupItems.contains(m_groups->item(i)->text()))
                m_groupItems.insert(m_groups->item(i)->text(), m_groups->item(i));
    }
    return m_groupItems.value(group);
}

void CLogViewerDlg::flushGridUpdate()
{
    if (m_updateTimer.isActive()) {
        m_updateTimer.stop();
        UpdateGrid();
    }
}

void CLogViewerDlg::UpdateGrid()
{
    ++m_gridUpdates;
    const int rows = static_cast<int>(std::min<size_t>(m_records.size() + 1, INT32_MAX));
    if (m_grid->GetRowCount() < rows)
        m_grid->SetRowCount(rows);
    if (m_bRowsShifted) {
        ApplyRowHeights();
        m_bRowsShifted = false;
    }
    m_grid->EnsureVisible(rows - 1, 0);
    // After a large file only the new rows are measured: sizing a million
    // rows for every burst would stall the window.
    if (m_records.size() > kFullSizingLimit && m_newRecords < m_records.size())
        m_grid->AutoSizeVisibleColumns(kSizeHeadingsAndRows, rows - static_cast<int>(m_newRecords));
    else
        AutoSizeColumns();
    m_newRecords = 0;
    m_grid->Refresh();
}

void CLogViewerDlg::ApplyRowHeights()
{
    // Heights follow the records, not the row numbers.
    const int height = m_grid->GetDefaultCell(false, false)->GetHeight();
    const int rows = m_grid->GetRowCount();
    for (size_t i = 0; i < m_records.size() && static_cast<int>(i) + 1 < rows; ++i) {
        const int want = m_records.rowHidden(i) ? 0 : height;
        if (m_grid->GetRowHeight(static_cast<int>(i) + 1) != want)
            m_grid->SetRowHeight(static_cast<int>(i) + 1, want);
    }
    for (int row = static_cast<int>(m_records.size()) + 1; row < rows; ++row)
        if (m_grid->GetRowHeight(row) != height)
            m_grid->SetRowHeight(row, height);
}

void CLogViewerDlg::UpdateOpenButtons()
{
    m_openLast->setEnabled(!m_bLogging);
    m_openAny->setEnabled(!m_bLogging);
}

void CLogViewerDlg::OnRefresh()
{
    // The filter covers every record of the file.
    finishReadingFile();
    const int limit = m_level->value();
    QSet<QString> selected;
    for (const QListWidgetItem* item : m_groups->selectedItems())
        selected.insert(item->text());
    // A record without a group is filtered by its level only, as when it
    // arrived: no group entry could ever show it again.
    std::vector<char> groupShown(m_records.groupCount());
    for (std::uint32_t g = 0; g < groupShown.size(); ++g)
        groupShown[g] = m_records.groupText(g).isEmpty() || selected.contains(m_records.groupText(g));
    for (size_t i = 0; i < m_records.size(); ++i) {
        const bool hidden = m_records.depth(i) > limit || !groupShown[m_records.groupIndex(i)];
        m_records.setHidden(i, hidden);
        m_records.setRowHidden(i, hidden);
    }
    ApplyRowHeights();
    m_grid->ResetScrollBars();
    m_grid->Refresh();
}

void CLogViewerDlg::OnSelAll()
{
    m_groups->selectAll();
    OnRefresh();
}

void CLogViewerDlg::OnRevert()
{
    for (int i = 0; i < m_groups->count(); ++i)
        m_groups->item(i)->setSelected(!m_groups->item(i)->isSelected());
    OnRefresh();
}

void CLogViewerDlg::OnAlwaysOnTop()
{
    m_bAlwaysOnTop = m_alwaysOnTop->isChecked();
    // Changing the flag hides the window; it comes back where it was.
    const QRect frame = geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_bAlwaysOnTop);
    setGeometry(frame);
    if (visible)
        show();
}

void CLogViewerDlg::OnOpenLastLog()
{
    const QString path = zuntSetting(QStringLiteral("LastLogFile"));
    if (path.isEmpty()) {
        messageBox(QStringLiteral("Can't find log file. Probably you did not run ZEL yet."), QStringLiteral("Error"),
                   zel::ui::MB_ICONERROR, this);
        return;
    }
    OpenLogFile(path);
}

std::unique_ptr<QFileDialog> CLogViewerDlg::MakeOpenDialog()
{
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("log files (*.log)"));
    // The logs lie beside the catalogue, usually in a hidden folder that the
    // dialog would not even list.
    dialog->setDirectory(zel::viewer::LogFolder(zuntSetting(QStringLiteral("DB")),
                                                zuntSetting(QStringLiteral("LastLogFile")),
                                                zel::shell::documentsFolder()));
    return dialog;
}

void CLogViewerDlg::OnOpenAnyLog()
{
    const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog();
    if (zel::ui::runModal(*dialog) != zel::ui::IDOK || dialog->selectedFiles().isEmpty())
        return;
    OpenLogFile(dialog->selectedFiles().first());
}

bool CLogViewerDlg::OpenLogFile(const QString& path)
{
    // Kept open by the records: their messages are read from it when shown.
    auto file = std::make_unique<QFile>(path);
    if (QFileInfo(path).isDir() || !file->open(QIODevice::ReadOnly)) {
        messageBox(QStringLiteral("ZEL Logfile not opened. Please check existence of file %1.").arg(path),
                   QStringLiteral("Error"), zel::ui::MB_ICONERROR, this);
        return false;
    }
    m_strFileName = path;
    // The first block shows at once; the rest follows in slices between the
    // window's events, the rows, groups and column widths growing with it.
    m_readTimer.stop();
    m_records.beginFile(std::move(file));
    m_records.readMore(kFirstReadBytes);

    m_groups->clear();
    m_groupsListed = 0;
    AddGroupsOfRecords();

    m_updateTimer.stop();
    m_bRowsShifted = false;
    m_newRecords = 0;
    m_grid->DeleteDataRows();
    ShowFileRecords(true);
    if (m_records.reading())
        m_readTimer.start();
    return true;
}

void CLogViewerDlg::ReadFileSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (m_records.readMore() && slice.elapsed() < kReadSliceMs) {
    }
    AddGroupsOfRecords();
    ShowFileRecords();
}

void CLogViewerDlg::finishReadingFile()
{
    if (!m_records.reading())
        return;
    while (m_records.readMore()) {
    }
    AddGroupsOfRecords();
    ShowFileRecords();
}

void CLogViewerDlg::ShowFileRecords(bool first)
{
    m_grid->SetRowCount(static_cast<int>(std::min<size_t>(m_records.size() + 1, INT32_MAX)));
    if (!m_records.reading()) {
        m_readTimer.stop();
        AutoSizeColumns(); // the whole file
    } else if (first) {
        // The first page's rows, until the whole file is read.
        std::vector<int> rows{0};
        for (size_t i = 0; i < std::min<size_t>(m_records.size(), kFirstSizingRows); ++i)
            rows.push_back(static_cast<int>(i) + 1);
        m_grid->AutoSizeColumnsFromRows(rows);
    }
    m_grid->Refresh();
}

void CLogViewerDlg::AutoSizeColumns()
{
    if (m_records.size() <= kFullSizingLimit) {
        m_grid->AutoSizeVisibleColumns(kSizeHeadingsAndRows);
        return;
    }
    // Formatting and measuring every row of a large file took most of its
    // opening; the rows shown and a bounded sample give the widths.
    std::vector<int> rows{0};
    for (const size_t i : zel::viewer::SizingSample(m_records))
        if (i + 1 < static_cast<size_t>(m_grid->GetRowCount()))
            rows.push_back(static_cast<int>(i) + 1);
    m_grid->AutoSizeColumnsFromRows(rows);
}

void CLogViewerDlg::AddGroupsOfRecords()
{
    // A file's store numbers its groups in the order they first appear.
    for (; m_groupsListed < m_records.groupCount(); ++m_groupsListed) {
        const QString& text = m_records.groupText(m_groupsListed);
        if (text.isEmpty())
            continue;
        auto* item = new QListWidgetItem(text, m_groups);
        item->setSelected(true);
    }
}

void CLogViewerDlg::reject()
{
    if (m_bLogging &&
        messageBox(QStringLiteral("Are you sure you want exit ZEL Log viewer while it is logging ZEL actions"),
                   QStringLiteral("Question"),
                   zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION | zel::ui::MB_DEFBUTTON3, this) != zel::ui::IDYES)
        return;
    CFlexDialog::reject();
}

void CLogViewerDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About ZEL Log Viewer..."), this, &CLogViewerDlg::ShowAbout);
    menu.exec(event->globalPos());
}

void CLogViewerDlg::ShowAbout()
{
    messageBox(QStringLiteral("ZEL Log Viewer Version 1.0"), QStringLiteral("About ZEL Log Viewer"),
               zel::ui::MB_OK | zel::ui::MB_ICONINFORMATION, this);
}
