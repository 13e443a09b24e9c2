/*
 * Shows a synchronisation as a tree of gallery and image rows above an event log, and passes
 * clicks on to a controller that runs it. The controller answers through the view methods, whose
 * row numbers start at 0; the grid keeps its heading in row 0, so they add one. SetRows builds the
 * tree and has to run before the calls that address a row. Closing by button, Esc or close box is
 * put to the controller first. Column widths are loaded at construction and initialisation, and
 * saved on closing and destruction.
 */
#include "service/dialogs/SyncExDlg.h"

#include "controls/grid/TableCtrl.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "core/ui/SkinHost.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/DialogParts.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

// System
#include <algorithm>

namespace {

using zel::dialogs::button;
using zel::dialogs::icon;
using zel::dialogs::named;

// The index is the icon number a row carries in SyncGridRow::icon or receives through SetCellIcon.
// Numbers without a case get a plain grey picture, so a new state needs a case here and must lie
// within the range the constructor loads.
QPixmap stateIcon(int index)
{
    switch (index) {
    case 1: return icon(QColor(240, 200, 90), Qt::darkGray, 0);   // gallery
    case 4: return icon(QColor(250, 160, 60), Qt::darkGray, 0);   // gallery to send
    case 7: return icon(QColor(200, 200, 200), Qt::red, 0);       // gallery deleted locally
    case 6: return icon(QColor(200, 200, 200), Qt::red, 3);       // image deleted locally
    case 8: return icon(QColor(120, 120, 120), Qt::black, 3);     // deleted from the service
    case 11: return icon(QColor(120, 170, 250), Qt::darkBlue, 2); // queued
    case 12: return icon(QColor(90, 200, 90), Qt::darkGreen, 1);  // uploaded
    case 13: return icon(Qt::white, Qt::darkGray, 3);             // fresh
    case 14: return icon(QColor(90, 200, 90), Qt::darkGreen, 3);  // synced
    case 15: return icon(QColor(60, 140, 60), Qt::darkGreen, 1);  // full size uploaded
    case 16: return icon(QColor(250, 120, 120), Qt::darkRed, 3);  // sync failed
    case 17: return icon(QColor(250, 120, 120), Qt::darkRed, 1);  // full size failed
    case 19: return icon(QColor(230, 60, 60), Qt::darkRed, 2);    // upload failed
    default: return icon(QColor(220, 220, 220), Qt::gray, 3);
    }
}

// 422, the icon set at construction, has no case of its own and takes the default picture.
QPixmap statusPixmap(int id)
{
    switch (id) {
    case 502: return icon(QColor(120, 170, 250), Qt::darkBlue, 1); // working
    case 415: return icon(QColor(90, 200, 90), Qt::darkGreen, 1);  // idle
    default: return icon(QColor(240, 200, 90), Qt::darkGray, 3);   // ready
    }
}

COLORREF colourOf(SyncEventColour c)
{
    switch (c) {
    case SyncEventColour::LightRed: return CSyncExDlg::LightRed;
    case SyncEventColour::Green: return CSyncExDlg::Green;
    default: return CLR_DEFAULT;
    }
}

} // namespace

CSyncExDlg::CSyncExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                       SyncSettingsSource settings, QWidget* ownerWindow)
    : CFlexDialog(TemplateId, nullptr)
{
    setWindowTitle(QStringLiteral("Upload Thumbnails (SYNC)"));
    setOwnerWindow(ownerWindow);
    resize(520, 520);
    // Pictures are added in order, so position equals icon number. The numbers without a case are
    // added too, because skipping one would shift those after it. The highest case is 19, hence 20
    // pictures.
    for (int i = 0; i < 20; ++i)
        m_stateIcons.add(stateIcon(i));

    m_images = std::make_unique<CTableCtrl>(1, 2, 1, 0);
    m_images->Create(QRect(8, 8, 504, 300), this, IDC_IMAGE_GRID);
    named(m_images.get(), IDC_IMAGE_GRID);
    m_images->SetListMode(true);
    m_images->SetGridLines(3);
    m_images->SetGridLineColor(0x808080);
    m_images->SetEditable(false);
    m_images->SetImageList(&m_stateIcons);
    m_images->SetItemText(0, 0, QStringLiteral("Gallery/Image"));
    m_images->SetItemText(0, 1, QStringLiteral("Gallery/Image status"));
    m_checkData.SetGrid(m_images.get());

    // Each at least as wide as its label in the desktop's font, with the
    // skin's edge and padding (9 pixels a side) around it.
    const auto fitted = [](QPushButton* b) {
        // A label 140 pixels wide gives 140 + 22 = 162; one of 128 or less stays at the minimum of
        // 150.
        return std::max(150, b->fontMetrics().horizontalAdvance(b->text()) + 2 * 9 + 4);
    };
    m_selectAll = button(this, IDC_SELECT_ALL, QStringLiteral("Select all galleries"));
    m_selectAll->setGeometry(8, 314, fitted(m_selectAll), 26);
    m_clearAll = button(this, IDC_CLEAR_ALL, QStringLiteral("Clear all galleries"));
    // QRect::right() is the last pixel inside the rectangle, so adding 7 leaves a gap of 6: a
    // first button 150 wide covers 8 to 157 and the second starts at 164.
    m_clearAll->setGeometry(m_selectAll->geometry().right() + 7, 314, fitted(m_clearAll), 26);

    m_events = std::make_unique<CTableCtrl>(1, 3, 1, 0);
    m_events->Create(QRect(8, 346, 504, 100), this, IDC_EVENT_GRID);
    named(m_events.get(), IDC_EVENT_GRID);
    m_events->SetListMode(true);
    m_events->SetGridLines(3);
    m_events->SetGridLineColor(0x808080);
    m_events->SetEditable(false);
    m_events->SetItemText(0, 0, QStringLiteral("N"));
    m_events->SetItemText(0, 1, QStringLiteral("Time"));
    m_events->SetItemText(0, 2, QStringLiteral("Event"));

    m_countdown = named(new CLabelProgressCtrl(this), IDC_COUNTDOWN);
    m_countdown->setGeometry(8, 452, 504, 20);
    m_countdown->hide();

    m_startStop = button(this, IDC_START_STOP, QStringLiteral("Start"));
    m_startStop->setGeometry(272, 478, 76, 26);
    m_pause = button(this, IDC_PAUSE, QStringLiteral("Pause"));
    m_pause->setGeometry(354, 478, 76, 26);
    m_pause->setEnabled(false);
    m_close = button(this, IDC_CLOSE, QStringLiteral("Close"));
    m_close->setGeometry(436, 478, 76, 26);

    m_statusIconLabel = new QLabel(this);
    m_statusIconLabel->setObjectName(QStringLiteral("statusIcon"));
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    SetStatusIcon(422);

    // Created after the controls, since it receives this window as its view and the view methods
    // use the grids, labels and buttons without checking for null.
    m_controller = std::make_unique<SyncController>(db, server, owner, *this, std::move(settings));
    // The controller is the connection's context here, so this connection ends when the controller
    // is destroyed.
    connect(m_startStop, &QPushButton::clicked, m_controller.get(), [this] { m_controller->OnStartStop(); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { m_controller->SelectAllGalleries(true); });
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_controller->SelectAllGalleries(false); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
    LoadColumnWidths();
    LayoutStatusBar();
}

CSyncExDlg::~CSyncExDlg()
{
    // The controller is shut down while the grids it writes to still exist. It is also the last
    // member declared, so it is destroyed before them.
    m_controller->Shutdown();
    SaveColumnWidths();
}

bool CSyncExDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    if (SkinDialogForm(this))
        SkinDialogControls(this, {m_statusText, m_statusIconLabel});
    // The split at 65 is shared by the image grid's lower edge, both selection buttons and the
    // event grid's upper edge. Changing it in one of these four calls alone would make the
    // controls overlap or drift apart on resizing.
    AddControlByPercent(m_images.get(), 0, 0, 100, 65);
    AddControlByPercent(m_selectAll, 0, 65, 0, 65);
    AddControlByPercent(m_clearAll, 0, 65, 0, 65);
    AddControlByPercent(m_events.get(), 0, 65, 100, 100);
    AddControlByPercent(m_countdown, 0, 100, 100, 100);
    AddControlByPercent(m_startStop, 100, 100, 100, 100);
    AddControlByPercent(m_pause, 100, 100, 100, 100);
    AddControlByPercent(m_close, 100, 100, 100, 100);
    // Loaded a second time because rows may have been filled in since the constructor ran, and
    // fitting works on the rows present.
    LoadColumnWidths();
    return true;
}

void CSyncExDlg::LoadColumnWidths()
{
    // Without stored widths both image grid columns fit their rows; the
    // check boxes keep three quarters of column 0 as it was loaded, so that
    // fitting never widens them.
    zel::dialogs::loadColumnWidths(*m_images, "SYNCEx_IG_column_%d", {140, 140}, 0b11);
    // Taken after loading and before fitting: a loaded width of 140 gives boxes of 105. SetRows
    // passes this value to the check boxes it sets up, so a change here reaches them only when the
    // rows are built again.
    m_boxWidth = m_images->GetColumnWidth(0) * 3 / 4;
    m_images->FitColumnsToContent(); // the rows a showing finds
    m_images->ExpandLastColumn();
    zel::dialogs::loadColumnWidths(*m_events, "SYNCEx_EG_column_%d", {20, 100, 180});
}

void CSyncExDlg::SaveColumnWidths()
{
    zel::dialogs::saveColumnWidths(*m_images, "SYNCEx_IG_column_%d");
    zel::dialogs::saveColumnWidths(*m_events, "SYNCEx_EG_column_%d");
}

// -- closing ---------------------------------------------------------------------

void CSyncExDlg::OnClose()
{
    if (!m_controller->RequestClose())
        return;
    // The next showing lays the grids out again from the profile.
    SaveColumnWidths();
    // Must be the base class's done(): the override calls OnClose, and the two would call each
    // other without end.
    CFlexDialog::done(zel::ui::IDOK);
}

void CSyncExDlg::reject() { OnClose(); }

void CSyncExDlg::done(int result)
{
    // Every way out goes through the close rule.
    (void)result;
    OnClose();
}

void CSyncExDlg::closeEvent(QCloseEvent* event)
{
    // Ignored first, so that Qt does not close the window by itself; if the controller agrees,
    // OnClose hides it through done().
    event->ignore();
    OnClose();
}

// -- the view ----------------------------------------------------------------------

CTableTreeBtnCell* CSyncExDlg::galleryCell(int gridRow) const
{
    // Gives null when the cell in column 0 is of another class, so callers have to test the
    // result.
    return dynamic_cast<CTableTreeBtnCell*>(m_images->GetCell(gridRow, 0));
}

// Replaces the whole tree; openRow is an index into `rows`, and a negative value leaves every
// branch as ShowOutline set it.
void CSyncExDlg::SetRows(const std::vector<SyncGridRow>& rows, int openRow)
{
    std::vector<std::uint8_t> levels;
    levels.reserve(rows.size());
    // The top bit is set on every row, so a level has to fit in the lower seven: level 1 goes in
    // as 0x81.
    for (const auto& r : rows)
        levels.push_back(static_cast<std::uint8_t>(r.level | 0x80));
    // Only the heading stays, so the new tree is not built over rows of the previous one.
    m_images->SetRowCount(1);
    // No tree pictures: the rows show their state icons.
    m_tree.SetupTree(m_images.get(), 0, static_cast<int>(rows.size()), 1, levels, true, false,
                     CellClassOf<CTableTreeBtnCell>());
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        const SyncGridRow& r = rows[i];
        CTableTreeBtnCell* cell = galleryCell(row);
        // Rows that ask for no check box keep their cell without a button set up in it.
        if (cell && r.checkBox) {
            cell->SetBtnData(&m_checkData);
            cell->SetupBtn(0, DFC_BUTTON, r.checked ? unsigned(DFCS_CHECKED) : 0u, 1, m_boxWidth, false);
        }
        m_images->SetItemText(row, 0, r.text);
        m_images->SetItemImage(row, 0, r.icon);
        m_images->SetItemText(row, 1, r.status);
    }
    m_tree.ShowOutline(1);
    if (openRow >= 0)
        m_tree.ExpandOneLevel(openRow + 1);
    m_tree.RefreshTreeRows();
    // Fitted after the texts and icons are in, as the widths come from them; the dialog is then
    // fitted to the resulting columns.
    m_images->FitColumnsToContent();
    FitImageGrid();
    m_images->update();
}

void CSyncExDlg::FitImageGrid()
{
    zel::dialogs::fitDialogToGrid(*this, *m_images, true);
}

void CSyncExDlg::ClearRows()
{
    m_images->SetRowCount(1);
    m_images->update();
}

bool CSyncExDlg::IsRowChecked(int row) const
{
    const CTableTreeBtnCell* cell = galleryCell(row + 1);
    // A row whose cell is not a button cell counts as unchecked.
    return cell && (const_cast<CTableTreeBtnCell*>(cell)->GetButtonState(0) & DFCS_CHECKED);
}

void CSyncExDlg::SetRowChecked(int row, bool checked)
{
    if (CTableTreeBtnCell* cell = galleryCell(row + 1)) {
        cell->SetButtonState(0, checked ? unsigned(DFCS_CHECKED) : 0u);
        m_images->RedrawRow(row + 1);
    }
}

// A run's texts and icons are longer than the ones the columns were
// fitted to ("Fresh"): a fitted column grows to show them whole.
void CSyncExDlg::SetCellText(int row, int column, const QString& text)
{
    m_images->SetItemText(row + 1, column, text);
    m_images->WidenColumnToCell(row + 1, column);
    m_images->RedrawRow(row + 1);
}

void CSyncExDlg::SetCellIcon(int row, int column, int icon)
{
    m_images->SetItemImage(row + 1, column, icon);
    m_images->WidenColumnToCell(row + 1, column);
    m_images->RedrawRow(row + 1);
}

void CSyncExDlg::ShowImageRow(int galleryRow, int imageRow)
{
    // The gallery is opened before scrolling, because an image row inside a closed branch cannot
    // be brought into view. A negative imageRow only opens the gallery.
    m_tree.ExpandOneLevel(galleryRow + 1);
    m_tree.RefreshTreeRows();
    if (imageRow >= 0)
        m_images->EnsureVisible(imageRow + 1, 0);
    m_images->update();
}

void CSyncExDlg::AddEvent(const QString& text, SyncEventColour colour)
{
    // This is already a grid row, unlike the row numbers of the other view methods, so nothing is
    // added to it below.
    const int row = zel::dialogs::addEventRow(*m_events, text);
    if (colour != SyncEventColour::None)
        for (int c = 0; c < 3; ++c)
            m_events->SetItemBackColour(row, c, colourOf(colour));
    m_events->ExpandLastColumn();
    m_events->EnsureVisible(row, 0);
    m_events->update();
}

void CSyncExDlg::ClearEvents()
{
    m_events->SetRowCount(1);
    m_events->update();
}

void CSyncExDlg::SetStatusIcon(int icon)
{
    // Kept beside the picture because statusIcon() reports the number, which cannot be read back
    // from a pixmap.
    m_statusIcon = icon;
    m_statusIconLabel->setPixmap(statusPixmap(icon));
}

void CSyncExDlg::SetStatusText(const QString& text)
{
    m_statusText->setText(text);
    // The text alone chooses between idle and working; once a text has been set, even an empty
    // one, the initial 422 does not come back.
    SetStatusIcon(text.isEmpty() ? 415 : 502);
}

void CSyncExDlg::LayoutStatusBar()
{
    // A strip of 16 pixels with 2 below it: at a height of 520 it covers 502 to 517. The text
    // starts at 22, clear of the icon.
    const int y = height() - 18;
    m_statusIconLabel->setGeometry(2, y, 16, 16);
    m_statusText->setGeometry(22, y, width() - 40, 16);
}

void CSyncExDlg::resizeEvent(QResizeEvent* event)
{
    CFlexDialog::resizeEvent(event);
    LayoutStatusBar();
    m_images->ExpandLastColumn();
    m_events->ExpandLastColumn();
}

void CSyncExDlg::ShowCountdown(int range, int position, const QString& text)
{
    // The whole range: a countdown above 65,535 ms keeps its full bar.
    m_countdown->SetRange32(0, range);
    m_countdown->SetPos(position);
    m_countdown->EnableText(true);
    m_countdown->SetWindowText(text);
    m_countdown->show();
}

void CSyncExDlg::HideCountdown() { m_countdown->hide(); }

void CSyncExDlg::SetButtons(const zel::transfer::UploadButtons& b)
{
    // A setting left unset keeps the button's present text or state, so the controller can change
    // one without knowing the other.
    const auto apply = [](QPushButton* button, const zel::transfer::ButtonSetting& s) {
        if (s.text)
            button->setText(*s.text);
        if (s.enabled)
            button->setEnabled(*s.enabled);
    };
    apply(m_startStop, b.startStop);
    apply(m_close, b.close);
    // Pause has no action here: the synchronisation never pauses.
    m_pause->setEnabled(false);
}

void CSyncExDlg::SetBusy(bool busy)
{
    // Qt keeps override cursors on a stack, so each call with true needs one with false; a missing
    // one leaves the wait cursor on for the whole application.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
