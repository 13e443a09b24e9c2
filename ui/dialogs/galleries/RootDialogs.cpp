/*
 * Runs three dialogs about gallery roots: choosing a root folder, moving galleries to another
 * root, and deleting a root. The checks and the work itself sit in zel::galleries; the move and
 * delete dialogs gather the selection, show the refusal if a check returns one, ask the user, and
 * only then act. Both keep vectors beside their grids, where grid row r belongs to element r - 1
 * because row 0 holds the headings. A change to a grid row must therefore reach its vector element
 * as well.
 */
#include "ui/dialogs/galleries/RootDialogs.h"

#include "controls/grid/TableCtrl.h"
#include "core/trace/Trace.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "ui/galleries/GalleryRoots.h"

// Qt
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// System
#include <algorithm>
#include <set>

namespace {

const char* const kGroup = "GalleryRoot";

// Returns nothing, so a handler can show the refusal and leave in one statement, "return
// refuse(...)".
void refuse(const QString& text, QWidget* parent)
{
    WriteTraceText('E', 0, kGroup, text);
    zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_OK | zel::ui::MB_ICONERROR, parent);
}

// Long root paths often share their start: cut them in the middle so that
// their ends, which tell them apart, stay visible.
constexpr std::uint32_t kPathFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS;

// The grid starts with its heading row alone. Data rows are inserted later, so the first of them
// is row 1.
std::unique_ptr<CTableCtrl> makeGrid(QWidget* parent, int id, int columns, const QRect& place)
{
    auto grid = std::make_unique<CTableCtrl>(1, columns, 1, 0);
    grid->Create(place, parent, id);
    grid->setObjectName(QString::number(id));
    grid->SetListMode(true);
    grid->SetGridLines(3);
    grid->SetEditable(false);
    return grid;
}

QPushButton* button(QWidget* parent, int id, const QString& text, const QRect& place)
{
    auto* b = new QPushButton(text, parent);
    // The control id doubles as the object name, so the button can be looked up by its number.
    b->setObjectName(QString::number(id));
    b->setGeometry(place);
    return b;
}

// The data rows with a selected cell, in grid order.
std::vector<int> selectedRows(const CTableCtrl& grid)
{
    std::vector<int> rows;
    for (int row = grid.GetFixedRowCount(); row < grid.GetRowCount(); ++row)
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            if (grid.IsCellSelected(row, col)) {
                // One selected cell is enough, and the break keeps a row from being listed twice:
                // cells (2,0), (2,1) and (4,1) give rows 2 and 4.
                rows.push_back(row);
                break;
            }
    return rows;
}

} // namespace

// ---- CCreateRoot ----------------------------------------------------------

CCreateRoot::CCreateRoot(const QString& caption, const QString& text, bool mustBeEmpty, const CZELDB& db,
                         QWidget* parent)
    : CFolderEntryDialog(caption, text, QString(), true, parent), m_mustBeEmpty(mustBeEmpty), m_db(db)
{
    // A folder can be made here only for a new, empty root.
    pathEdit()->setVisible(m_mustBeEmpty);
}

int CCreateRoot::Browse()
{
    // OK with an empty path counts as no choice and gives 2, the same as cancelling.
    return DoModal() == zel::ui::IDOK && !GetPathName().isEmpty() ? 1 : 2;
}

int CCreateRoot::Validate(const QString& path, QString& message)
{
    return zel::galleries::ValidateRootFolder(path, m_db, m_mustBeEmpty, message);
}

// Keeps the reason for a refusal in m_message, where SelectionStatus finds it. The message is
// cleared first, so an empty path is refused without a reason.
bool CCreateRoot::IsValid(const QString& path)
{
    m_message.clear();
    if (path.isEmpty())
        return false;
    return Validate(path, m_message) == 1;
}

// A typed path gets the full check only when a new root is wanted and the path is absolute. A
// relative one would depend on the current directory of the process.
bool CCreateRoot::IsValidTypedPath(const QString& path)
{
    if (!m_mustBeEmpty || !QFileInfo(path).isAbsolute()) {
        m_message.clear(); // no reason of an earlier path stays on show
        return false;
    }
    return IsValid(path);
}

// Ignores its argument and returns what the latest check left behind, so the path must have gone
// through IsValid or IsValidTypedPath first.
QString CCreateRoot::SelectionStatus(const QString&)
{
    return m_message;
}

// ---- CMoveGalleryDlg ------------------------------------------------------

CMoveGalleryDlg::CMoveGalleryDlg(CZELDB& db, std::function<bool(int)> inTransfer, QWidget* parent)
    : QDialog(parent), m_db(db), m_inTransfer(std::move(inTransfer))
{
    setWindowTitle(QStringLiteral("Move galleries from one root to another"));
    resize(640, 360);
    SkinDialogForm(this);
    for (const auto& g : db.Galleries())
        m_galleryRows.push_back({g.GalleryID, g.RootID, g.Name, db.GetGalleryRootPath(g)});
    // A copy of the roots, in the order of the right grid's rows; OnMove turns a selected row back
    // into a root through it.
    m_rootRows = db.Roots();

    m_galleries = makeGrid(this, IDC_GALLERIES, 2, {8, 8, 330, 310});
    m_galleries->SetItemText(0, 0, QStringLiteral("Gallery"));
    m_galleries->SetItemText(0, 1, QStringLiteral("Root path"));
    // Rows go in by vector order, which is what lets OnMove use row - 1 as the index.
    for (const auto& row : m_galleryRows) {
        const int r = m_galleries->InsertRow(row.Name);
        m_galleries->SetItemText(r, 1, row.RootPath);
        m_galleries->SetItemFormat(r, 1, kPathFormat);
    }
    m_roots = makeGrid(this, IDC_ROOTS, 1, {420, 8, 212, 310});
    m_roots->SetItemText(0, 0, QStringLiteral("Root path"));
    for (const auto& root : m_rootRows)
        m_roots->SetItemFormat(m_roots->InsertRow(root.RootPath), 0, kPathFormat);

    auto* move = button(this, IDC_MOVE, QStringLiteral("Move >"), {344, 140, 70, 26});
    auto* close = button(this, IDC_CLOSE, QStringLiteral("Close"), {542, 326, 90, 26});
    connect(move, &QPushButton::clicked, this, &CMoveGalleryDlg::OnMove);
    connect(close, &QPushButton::clicked, this, &CMoveGalleryDlg::reject);
    // Comes last because it measures the filled grids and shifts both buttons.
    LayOut(move, close);
}

void CMoveGalleryDlg::reject()
{
    // Moves are carried out while the dialog is open, so closing has nothing to cancel and ends
    // with IDOK. The caller learns what changed from moved().
    done(zel::ui::IDOK);
}

void CMoveGalleryDlg::LayOut(QPushButton* move, QPushButton* close)
{
    // Names and paths show whole: the columns fit what they hold and the
    // dialog grows to show them, as far as the screen allows. Beyond that
    // the longer of the two grids gives up room first, and a cut text shows
    // whole in the grid's tip.
    for (CTableCtrl* grid : {m_galleries.get(), m_roots.get()}) {
        for (int col = 0; col < grid->GetColumnCount(); ++col)
            grid->SetColumnFitsContent(col);
        grid->FitColumnsToContent();
    }
    constexpr int margin = 8, gap = 6;
    const int buttonWidth = move->width();
    // Neither grid starts out narrower than it was created; wide content only makes it grow.
    int galleries = std::max(m_galleries->width(), m_galleries->GetWidthForColumns());
    int roots = std::max(m_roots->width(), m_roots->GetWidthForColumns());
    // With no screen at all, the room equals what the grids ask for and nothing is cut.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Room for the window's frame, which the window manager adds.
    const int room = s ? s->availableGeometry().width() - 2 * margin - 2 * margin - 2 * gap - buttonWidth
                       : galleries + roots;
    // On a screen 1366 wide the room is 1366 - 16 - 16 - 12 - 70 = 1252. Grids wanting 900 and 500
    // get 752 and 500, since 500 fits in half (626). If both want 700, each gets 626.
    if (galleries + roots > room) {
        const int half = room / 2;
        if (std::min(galleries, roots) <= half)
            (galleries < roots ? roots : galleries) = room - std::min(galleries, roots);
        else
            galleries = roots = half;
    }
    m_galleries->setGeometry(margin, margin, galleries, m_galleries->height());
    move->move(margin + galleries + gap, move->y());
    // QRect::right() is the last pixel inside, hence the + 1. With grids of 330 and 212 the button
    // starts at 344 and ends before 414, the roots start at 420 and the dialog is 640 wide.
    m_roots->setGeometry(move->geometry().right() + 1 + gap, margin, roots, m_roots->height());
    const int width = m_roots->geometry().right() + 1 + margin;
    close->move(width - margin - close->width(), close->y());
    resize(width, height());
    // The difference between the two widths is the part of the grid that columns cannot use.
    // Taking it off the grid's width leaves the real limit for the columns.
    for (CTableCtrl* grid : {m_galleries.get(), m_roots.get()})
        grid->LimitColumnsToWidth(grid->width() - (grid->GetWidthForColumns() - int(grid->GetVirtualWidth())));
}

void CMoveGalleryDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The last column takes what is left of its grid.
    m_galleries->ExpandLastColumn();
    m_roots->ExpandLastColumn();
}

// Defined here because the unique_ptr members need the complete CTableCtrl, which the header only
// declares.
CMoveGalleryDlg::~CMoveGalleryDlg() = default;

void CMoveGalleryDlg::OnMove()
{
    // The two vectors run in parallel: ids[i] is the gallery shown in grid row rows[i].
    std::vector<int> ids;
    std::vector<int> rows;
    for (int row : selectedRows(*m_galleries))
        if (row - 1 < int(m_galleryRows.size())) {
            ids.push_back(m_galleryRows[row - 1].GalleryID);
            rows.push_back(row);
        }
    // If several roots are selected, the topmost one is the target. With none selected the target
    // is null and goes to the check as -1.
    const std::vector<int> rootRows = selectedRows(*m_roots);
    const GalleryRootRecord* target = !rootRows.empty() && rootRows.front() - 1 < int(m_rootRows.size())
                                          ? &m_rootRows[rootRows.front() - 1]
                                          : nullptr;
    const QString refusal =
        zel::galleries::CheckGalleryMove(m_db, ids, target ? target->RootID : -1, m_inTransfer);
    // From here on target is dereferenced, so the check has to refuse the id -1.
    if (!refusal.isEmpty())
        return refuse(refusal, this);
    if (zel::ui::messageBox(zel::galleries::GalleryMoveQuestion(int(ids.size()), target->RootPath),
                            QStringLiteral("Question"), zel::ui::MB_YESNO | zel::ui::MB_ICONQUESTION,
                            this) != zel::ui::IDYES)
        return;
    const GalleryRootRecord destination = *target;
    // Galleries move one at a time. The first failure shows its error and ends the loop: with
    // three chosen and the second failing, the first stays moved and the third is not tried.
    for (size_t i = 0; i < ids.size(); ++i) {
        QString error;
        if (!zel::galleries::MoveGalleryToRoot(m_db, ids[i], destination.RootID, error))
            return refuse(error, this);
        // The record, the cell and m_moved change only after the move succeeded, so they list
        // finished moves alone.
        auto& row = m_galleryRows[rows[i] - 1];
        row.RootID = destination.RootID;
        row.RootPath = destination.RootPath;
        m_galleries->SetItemText(rows[i], 1, destination.RootPath);
        m_galleries->RedrawCell(rows[i], 1);
        m_moved.push_back(ids[i]);
    }
}

// ---- CDelRootDlg ----------------------------------------------------------

CDelRootDlg::CDelRootDlg(CZELDB& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("Delete galleries root folder"));
    resize(520, 330);
    SkinDialogForm(this);
    auto* top = new QLabel(QStringLiteral("Currently you have following root folders for galleries :"), this);
    top->setGeometry(8, 8, 504, 20);
    m_grid = makeGrid(this, IDC_ROOTS, 2, {8, 32, 504, 220});
    m_grid->SetItemText(0, 0, QStringLiteral("Folder"));
    m_grid->SetItemText(0, 1, QStringLiteral("Number of galleries"));
    // Each root is counted once, while the dialog is being built, and the grid shows that number
    // from then on.
    for (const auto& root : db.Roots()) {
        RootRow row{root.RootID, root.RootPath, zel::galleries::CountRootGalleries(db, root.RootID)};
        const int r = m_grid->InsertRow(row.RootPath);
        m_grid->SetItemFormat(r, 0, kPathFormat);
        m_grid->SetItemText(r, 1, QString::asprintf("%d", row.Galleries));
        m_rows.push_back(row);
    }
    // The count fits its texts and the folders take the rest of the grid:
    // a path is cut only where the grid has no more room (its tip shows it).
    m_grid->SetColumnFitsContent(0);
    m_grid->SetColumnFitsContent(1);
    m_grid->FitColumnsToContent();
    const int inside = m_grid->width() - (m_grid->GetWidthForColumns() - int(m_grid->GetVirtualWidth()));
    // The folder column gets what the count column leaves, and at least 1 pixel: with 480 inside
    // and a count column of 130 it is 350 wide.
    m_grid->SetColumnWidth(0, std::max(1, inside - m_grid->GetColumnWidth(1)));
    auto* hint = new QLabel(QStringLiteral("You can delete root folder which contains no galleries."), this);
    hint->setGeometry(8, 258, 504, 20);
    auto* del = button(this, IDC_DELETE, QStringLiteral("Delete"), {326, 294, 90, 26});
    auto* close = button(this, IDC_CLOSE, QStringLiteral("Close"), {422, 294, 90, 26});
    connect(del, &QPushButton::clicked, this, &CDelRootDlg::OnDelete);
    connect(close, &QPushButton::clicked, this, &CDelRootDlg::reject);
}

// Needs the complete CTableCtrl, like the destructor of CMoveGalleryDlg.
CDelRootDlg::~CDelRootDlg() = default;

void CDelRootDlg::reject()
{
    // Closing gives IDCANCEL even after roots were deleted, so the result does not tell whether
    // anything changed.
    done(zel::ui::IDCANCEL);
}

void CDelRootDlg::OnDelete()
{
    // One row: one or two of its cells selected.
    const std::vector<int> rows = selectedRows(*m_grid);
    const int cells = m_grid->GetSelectedCount();
    // Becomes 1 for exactly one row and 0 for none or several. Cells (3,0) and (3,1) give one row,
    // two cells and index 2; cells in rows 3 and 4 give 0, although rootId still comes from row 3.
    const int selected = rows.size() == 1 && cells <= 2 ? 1 : 0;
    const int index = rows.empty() ? -1 : rows.front() - 1;
    const int rootId = index >= 0 && index < int(m_rows.size()) ? m_rows[index].RootID : -1;
    const QString refusal = zel::galleries::CheckRootDelete(m_db, selected, rootId);
    if (!refusal.isEmpty())
        return refuse(refusal, this);
    // Relies on the check having refused a missing row, since index is used unchecked from here.
    // The row is copied because its element is erased below.
    const RootRow row = m_rows[index];
    const QString question =
        zel::galleries::RootDeleteQuestion(row.RootPath, zel::galleries::RootFolderUserEntries(row.RootPath));
    if (zel::ui::messageBox(question, QStringLiteral("Question"),
                            zel::ui::MB_YESNO | zel::ui::MB_ICONQUESTION, this) != zel::ui::IDYES)
        return;
    // If the deletion fails, the grid and m_rows both keep the root.
    if (!zel::galleries::DeleteGalleryRoot(m_db, row.RootID))
        return;
    // Grid row and element go together, index 2 being grid row 3, so the rows below still match
    // their elements after both shift up by one.
    m_grid->DeleteRow(index + 1);
    m_rows.erase(m_rows.begin() + index);
    m_grid->Refresh();
}
