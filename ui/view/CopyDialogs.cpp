/*
 * Implements the dialogs around copying images into a gallery, and draws their small pictures in
 * code. One dialog picks the target: its list is filled from the catalogue, and OnCopy() turns the
 * selected row into the result, also for a gallery just created. The next shows one grid row per
 * name clash and writes the user's refusals back into the caller's vector when it is continued.
 * The last is a plain report of files with their sizes. All of them place controls at fixed pixels
 * first and then widen or shift them where the font or the texts need more room.
 */
#include "ui/view/CopyDialogs.h"

// Local
#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "core/settings/Settings.h"
#include "core/ui/Contrast.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "ui/content/ThumbItem.h"
#include "ui/left/GalleryListCtrl.h"

// Qt
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

// System
#include <algorithm>

ZEL_IMPLEMENT_CELL(CImageGridCell, CTableCell, ZEL_CELL_MAKER(CImageGridCell))

namespace {

QPushButton* button(QWidget* parent, int id, const QString& text, const QRect& rect)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setGeometry(rect);
    // Push buttons in a QDialog are auto-default and would take Return whenever they have the
    // focus. Turning that off leaves Return to the button marked with setDefault().
    b->setAutoDefault(false);
    return b;
}

// One clash state's picture: 0 synced (green), 1 synced then deleted
// (amber), 2 overwritten (red); a round mark with an arrow across it.
QPixmap statePicture(int state, QSize size)
{
    // Indexed by `state` without a range check, so callers must pass 0 to 2.
    static const QColor colours[] = {QColor(0x2E, 0x9E, 0x3F), QColor(0xE0, 0x9A, 0x1C),
                                     QColor(0xC8, 0x30, 0x2C)};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle is centred and keeps a pixel free at the edges of the shorter side. For 18 x 16,
    // d is 14 and the circle starts at (2, 1); for 16 x 16 it starts at (1, 1).
    const int d = std::min(size.width(), size.height()) - 2;
    const QRectF circle((size.width() - d) / 2.0, (size.height() - d) / 2.0, d, d);
    p.setPen(QPen(colours[state].darker(140), 1));
    p.setBrush(colours[state]);
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, std::max(1.0, d / 8.0)));
    const QPointF c = circle.center();
    const double r = d * 0.28;
    // The shaft runs through the centre to the right, and the two strokes after it form the head,
    // both starting at the shaft's right end.
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x() + r, c.y()), QPointF(c.x() + r * 0.3, c.y() - r * 0.7));
    p.drawLine(QPointF(c.x() + r, c.y()), QPointF(c.x() + r * 0.3, c.y() + r * 0.7));
    return pixmap;
}

} // namespace

QPixmap copyDialogBitmap(int id)
{
    switch (id) {
    case 415: {
        // A gallery: a framed picture with a mountain and a sun.
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x60, 0x40, 0x20), 2));
        p.setBrush(QColor(0xBF, 0xDF, 0xF5));
        p.drawRect(QRectF(3, 5, 26, 22));
        // The frame's pen is dropped so that the sun and the mountain are filled without an
        // outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5, 0xC8, 0x20));
        p.drawEllipse(QRectF(19, 8, 6, 6));
        p.setBrush(QColor(0x3A, 0x8A, 0x3A));
        p.drawPolygon(QPolygonF({QPointF(4, 26), QPointF(13, 13), QPointF(21, 26)}));
        return pixmap;
    }
    case 480: {
        QPixmap strip(54, 16);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        // Each state fills a slot 18 pixels wide, at x 0, 18 and 36. CContinueCopyingDlg cuts the
        // strip at the same places, so the two must change together.
        for (int i = 0; i < 3; ++i)
            p.drawPixmap(i * 18, 0, statePicture(i, QSize(18, 16)));
        return strip;
    }
    case 482:
    case 483:
    case 484:
        // 482, 483 and 484 become states 0, 1 and 2.
        return statePicture(id - 482, QSize(16, 16));
    default:
        // An unknown id gives a null pixmap.
        return QPixmap();
    }
}

// ---- CCopyToGalDlg ----

CCopyToGalDlg::CCopyToGalDlg(CZELDB& db, int currentGallery, int sourceGallery, bool moveEnabled,
                             std::function<bool()> createGallery, QWidget* parent)
    : QDialog(parent), m_db(db), m_create(std::move(createGallery))
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Copy selected images to selected gallery"));
    resize(360, 380);

    m_list = new CGalleryListCtrl(this);
    m_list->setObjectName(QString::number(IDC_GALLERIES));
    m_list->setGeometry(8, 8, 344, 290);
    m_list->setDatabase(&m_db);
    m_list->setIconSize(QSize(32, 32));
    m_list->setHeaderHidden(false);
    m_list->header()->setStretchLastSection(true);
    // The list's background comes from the settings, so the text colour is chosen against it and
    // not taken from the palette as it is.
    const QColor background = zel::content::settingsColour(zel::appSettings().ClrBkGround);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, zel::ui::readableTextColour(background, palette.color(QPalette::Text)));
    m_list->setPalette(palette);

    m_move = new QCheckBox(QStringLiteral("Move images (delete source files)"), this);
    m_move->setObjectName(QString::number(IDC_MOVE));
    m_move->setGeometry(8, 304, 344, 22);
    m_move->setEnabled(moveEnabled);

    m_copy = button(this, IDC_COPY, QStringLiteral("Copy to selected gallery"), {8, 340, 140, 28});
    m_copy->setDefault(true);
    QPushButton* create =
        button(this, IDC_CREATE, QStringLiteral("Create new and copy"), {152, 340, 120, 28});
    // The parameter was moved into m_create, so the member is the one to test.
    create->setEnabled(bool(m_create));
    QPushButton* cancel = button(this, zel::ui::IDCANCEL, QStringLiteral("Cancel"), {276, 340, 76, 28});
    // The buttons grow to their captions in the machine's font, and the
    // dialog with them.
    int right = 8;
    // Each button starts where the one before ended plus a gap of 4. At the planned widths of 140,
    // 120 and 76 `right` goes 8, 152, 276, 356, and 356 + 4 just fits the width of 360. A wider
    // caption pushes the later buttons along and makes the dialog grow below.
    for (QPushButton* b : {m_copy, create, cancel}) {
        const int width = std::max(b->width(), b->sizeHint().width());
        b->setGeometry(right, b->y(), width, b->height());
        right += width + 4;
    }
    if (right + 4 > width()) {
        resize(right + 4, height());
        m_list->resize(width() - 16, m_list->height());
        m_move->resize(width() - 16, m_move->height());
    }
    connect(m_copy, &QPushButton::clicked, this, &CCopyToGalDlg::OnCopy);
    connect(create, &QPushButton::clicked, this, &CCopyToGalDlg::OnCreateAndCopy);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (SkinDialogForm(this))
        m_move->setProperty("skin", QStringLiteral("Check Box"));

    for (const GalleryRecord& g : m_db.Galleries()) {
        // The source is left out, so images cannot be copied into the gallery they come from. If
        // the current gallery is the source, no row gets selected here.
        if (g.GalleryID != sourceGallery)
            addGallery(g.Name, g.GalleryID, g.GalleryID == currentGallery);
    }
    // Needs the filled list, since it measures the names in the rows.
    FitNames();
    // The rows were selected before the handler below is connected, so the button's first state
    // has to be set by hand. A negative id means that nothing is selected.
    m_copy->setEnabled(m_list->selectedGalleryId() >= 0);
    // Once something is chosen the button stays on.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_list->selectedGalleryId() >= 0)
            m_copy->setEnabled(true);
    });
}

CCopyToGalDlg::~CCopyToGalDlg() = default;

void CCopyToGalDlg::FitNames()
{
    // The names show whole: the list, and the dialog with it, widens to the
    // longest, as far as the screen allows. A name still cut reads whole in
    // the row's tip.
    const QFontMetrics metrics(m_list->nameFont());
    int widest = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_list->topLevelItem(i)->text(0)));
    // The row's picture and its gaps before the name, a little room after
    // it, the frame and a scroll bar.
    constexpr int picture = 2 + 32 + 6, after = 4;
    // With a widest name of 400, a frame of 1 and a scroll bar of 16 this is 400 + 40 + 4 + 2 + 16
    // = 462.
    const int needed = widest + picture + after + 2 * m_list->frameWidth() +
                       m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Room for the frame the window manager adds.
    // The list spans the dialog but for its margins.
    const int margins = 2 * m_list->x();
    // Without a screen to ask, the wish itself is the limit. On a screen 1920 wide, `most` is 1920
    // - 32 - 16 = 1872.
    const int most = s ? s->availableGeometry().width() - 32 - margins : needed;
    // Compares the wanted list width with the present one. For 462 in a dialog 360 wide, grow is
    // 462 - 344 = 118. The dialog is never narrowed here, because the buttons may already need its
    // width.
    const int grow = std::min(needed, most) - (width() - margins);
    if (grow <= 0)
        return;
    // Only the dialog is resized; resizeEvent() then gives the list and the check box their new
    // width.
    resize(width() + grow, height());
}

void CCopyToGalDlg::addGallery(const QString& name, int galleryId, bool select)
{
    // Drawn once, at the first call, and shared by the rows. A QPixmap needs the running
    // QGuiApplication, so this cannot become a static at file level.
    static const QIcon icon(copyDialogBitmap(415));
    QTreeWidgetItem* item = m_list->addGallery(name, galleryId);
    item->setIcon(0, icon);
    if (select) {
        // ClearAndSelect replaces the earlier selection, so a single row is the target. OnCopy()
        // reads the same selection later.
        m_list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollToItem(item);
    }
}

void CCopyToGalDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The list and the check box take the dialog's width, however it was
    // widened (its title fitted, the user): no room stays unused beside a
    // cut name.
    const int inner = width() - 2 * m_list->x();
    // The left margin is repeated on the right. Heights stay as they are, so making the dialog
    // taller does not stretch the list.
    m_list->resize(inner, m_list->height());
    m_move->resize(inner, m_move->height());
}

bool CCopyToGalDlg::move() const
{
    return m_move->isChecked();
}

void CCopyToGalDlg::setMove(bool move)
{
    m_move->setChecked(move);
}

bool CCopyToGalDlg::selectGallery(int galleryId)
{
    // The source gallery was never listed, so asking for it returns false and leaves the selection
    // alone.
    QTreeWidgetItem* item = m_list->findGallery(galleryId);
    if (!item)
        return false;
    m_list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void CCopyToGalDlg::OnCopy()
{
    const int selected = m_list->selectedGalleryId();
    // Still needed although the button starts disabled: it stays on once a row was chosen, and the
    // selection may be empty again by now.
    if (selected < 0) {
        zel::ui::messageBox(QStringLiteral("Please select the target gallery."), QString(),
                            zel::ui::MB_ICONQUESTION, this);
        return;
    }
    // This is the only place that sets the target, so after Cancel targetGallery() is still -1.
    m_target = selected;
    done(zel::ui::IDOK);
}

void CCopyToGalDlg::OnCreateAndCopy()
{
    // The order matters: the callback is tested, then run, and only then is the catalogue read.
    // When no gallery was made the dialog stays open with its selection unchanged.
    if (!m_create || !m_create() || m_db.Galleries().empty())
        return;
    // The new gallery is taken to be the last in the catalogue, which is what the callback has to
    // ensure.
    const GalleryRecord& g = m_db.Galleries().back();
    m_list->clearSelection();
    addGallery(g.Name, g.GalleryID, true);
    // The new row is selected by now, so the ordinary copy path picks it up and closes the dialog.
    OnCopy();
}

// ---- CContinueCopyingDlg ----

CContinueCopyingDlg::CContinueCopyingDlg(QWidget* parent, const QString&, const QString&,
                                         std::vector<TNRequestItem>& clashes)
    : QDialog(parent), m_clashes(clashes)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Continue copying?"));
    resize(520, 420);

    const char* legends[] = {
        "ZEL will overwrite existing synced image and replace it on the server during next sync",
        "ZEL will store the image and replace it on the server during next sync. Image was synced and then "
        "deleted from local gallery.",
        "ZEL will overwrite existing image with the same name",
    };
    int y = 4;
    // The order is shared: legend i goes with picture 482 + i, and with image i of the grid's
    // status column.
    for (int i = 0; i < 3; ++i) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QString::number(1245 + i));
        picture->setPixmap(copyDialogBitmap(482 + i));
        picture->setGeometry(8, 8 + i * 34, 20, 20);
        auto* text = new QLabel(QString::fromLatin1(legends[i]), this);
        text->setWordWrap(true);
        // As many lines as the text takes in the desktop's font.
        text->setGeometry(34, y, 478, std::max(32, text->heightForWidth(478)));
        // The picture follows the real top of its text, which moves down when an earlier text
        // needs more lines. With texts 32 high the tops are 4, 38 and 72, and the pictures sit at
        // 8, 42 and 76.
        picture->move(8, y + 4);
        y += text->height() + 2;
    }

    m_grid = new CTableCtrl();
    m_grid->Create(QRect(8, std::max(110, y + 4), 504, 260), this, IDC_GRID);
    m_grid->setObjectName(QString::number(IDC_GRID));
    const QPixmap strip = copyDialogBitmap(480);
    for (int i = 0; i < 3; ++i)
        m_images.add(strip.copy(i * 18, 0, 18, 16));
    m_grid->SetImageList(&m_images);
    // One row more than there are clashes, for the heading. Clash i is therefore row i + 1, here
    // and in isChecked() and setChecked(), and the vector must not change size while the dialog is
    // open.
    m_grid->SetRowCount(int(m_clashes.size()) + 1);
    m_grid->SetColumnCount(3);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(0);
    m_grid->SetListMode(true);
    m_grid->SetEditable(false);
    m_grid->SetGridLines(3);
    m_grid->SetGridLineColor(0x808080);
    m_grid->SetItemText(0, 0, QStringLiteral("Status"));
    m_grid->SetItemText(0, 1, QStringLiteral("Action"));
    m_grid->SetItemText(0, 2, QStringLiteral("Image name"));
    for (size_t i = 0; i < m_clashes.size(); ++i) {
        const int row = int(i) + 1;
        const int kind = m_clashes[i].kind;
        m_grid->SetCellType(row, 0, CImageGridCell::classInfo());
        // A kind that is neither Unchanged nor Deleted gets the red overwrite picture.
        m_grid->SetItemImage(row, 0, kind == TNFileKind::Unchanged ? 0 : kind == TNFileKind::Deleted ? 1 : 2);
        m_grid->SetCellType(row, 1, CTableCellCheck::classInfo());
        m_grid->SetItemText(row, 1, QStringLiteral(" Replace"));
        // Must follow the SetCellType() call for this cell, since setChecked() does nothing to a
        // cell that is not a check cell. Every clash starts as "replace".
        setChecked(int(i), true);
        m_grid->SetItemText(row, 2, m_clashes[i].name);
    }
    // The state and action columns keep their narrow widths while their
    // headings fit; in a larger font the headings show whole.
    const int narrow[] = {25, 60};
    for (int col = 0; col < 2; ++col) {
        CTableCellBase* heading = m_grid->GetCell(0, col);
        // A heading 38 wide makes the first column 38 instead of 25, while one 44 wide leaves the
        // second at 60.
        const int fit = heading ? heading->GetTextExtent(heading->GetText()).width() : 0;
        m_grid->SetColumnWidth(col, std::max(narrow[col], fit));
    }
    m_grid->ExpandLastColumn();

    QPushButton* all = button(this, IDC_SELECT_ALL, QStringLiteral("Select All"), {8, 380, 90, 28});
    QPushButton* revert = button(this, IDC_REVERT, QStringLiteral("Revert"), {102, 380, 90, 28});
    QPushButton* ok = button(this, zel::ui::IDOK, QStringLiteral("Continue"), {340, 380, 84, 28});
    QPushButton* cancel = button(this, zel::ui::IDCANCEL, QStringLiteral("Cancel"), {428, 380, 84, 28});
    ok->setDefault(true);
    connect(all, &QPushButton::clicked, this, &CContinueCopyingDlg::OnSelectAll);
    connect(revert, &QPushButton::clicked, this, &CContinueCopyingDlg::OnRevert);
    connect(ok, &QPushButton::clicked, this, &CContinueCopyingDlg::OnContinue);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    SkinDialogForm(this);
}

CContinueCopyingDlg::~CContinueCopyingDlg()
{
    // The grid refers to the image list, which goes with this object.
    delete m_grid;
}

bool CContinueCopyingDlg::isChecked(int clash) const
{
    // A cell that is missing or of another type counts as unchecked, and OnContinue() would then
    // treat its clash as refused.
    auto* cell = dynamic_cast<CTableCellCheck*>(m_grid->GetCell(clash + 1, 1));
    return cell && cell->GetCheck();
}

void CContinueCopyingDlg::setChecked(int clash, bool checked)
{
    if (auto* cell = dynamic_cast<CTableCellCheck*>(m_grid->GetCell(clash + 1, 1)))
        cell->SetCheck(checked);
}

void CContinueCopyingDlg::OnSelectAll()
{
    for (size_t i = 0; i < m_clashes.size(); ++i)
        setChecked(int(i), true);
}

void CContinueCopyingDlg::OnRevert()
{
    // Flips each box by itself; it does not go back to the state at opening. Pressing it twice
    // restores what was there.
    for (size_t i = 0; i < m_clashes.size(); ++i)
        setChecked(int(i), !isChecked(int(i)));
}

void CContinueCopyingDlg::OnContinue()
{
    for (size_t i = 0; i < m_clashes.size(); ++i) {
        // m_clashes refers to the caller's vector, so the caller sees the change directly. Checked
        // clashes keep their kind, and Cancel never gets here, so it leaves every kind as it was.
        if (!isChecked(int(i)))
            m_clashes[i].kind = 5;
    }
    done(zel::ui::IDOK);
}

// ---- CTooBigDlg ----

CTooBigDlg::CTooBigDlg(QWidget* parent, const std::vector<TooBigRecord>& records) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Too big files"));
    resize(480, 320);
    auto* text = new QLabel(
        QStringLiteral("Sorry, but this files too big to place it to gallery. ZEL will not copy them."),
        this);
    text->setWordWrap(true);
    // As many lines as the text takes in the desktop's font.
    text->setGeometry(8, 4, 464, std::max(32, text->heightForWidth(464)));
    m_grid = new CTableCtrl();
    // Placed below the text's actual bottom, so a text that wraps to more lines moves the grid
    // down.
    m_grid->Create(QRect(8, text->geometry().bottom() + 5, 464, 236), this, IDC_GRID);
    m_grid->SetRowCount(int(records.size()) + 1);
    m_grid->SetColumnCount(4);
    m_grid->SetFixedRowCount(1);
    m_grid->SetListMode(true);
    m_grid->SetEditable(false);
    m_grid->SetGridLines(3);
    m_grid->SetGridLineColor(0x808080);
    const char* headings[] = {"Image name", "Disk size", "X resolution", "Y resolution"};
    for (int c = 0; c < 4; ++c)
        m_grid->SetItemText(0, c, QString::fromLatin1(headings[c]));
    for (size_t i = 0; i < records.size(); ++i) {
        const int row = int(i) + 1;
        m_grid->SetItemText(row, 0, records[i].name);
        m_grid->SetItemText(row, 1, QString::number(records[i].diskSize));
        m_grid->SetItemText(row, 2, QString::number(records[i].xResolution));
        m_grid->SetItemText(row, 3, QString::number(records[i].yResolution));
    }
    QPushButton* ok = button(this, zel::ui::IDOK, QStringLiteral("OK"), {392, 284, 80, 28});
    // Every heading and value whole: in a larger font the columns widen
    // and the dialog with them.
    m_grid->FitColumnsToContent();
    // Measured after all texts are in and the columns are fitted. If the columns need 520 in a
    // grid 464 wide, grow is 56: the dialog goes from 480 to 536 and OK moves from x 392 to 448,
    // keeping its distance from the right edge.
    const int grow = m_grid->GetWidthForColumns() - m_grid->width();
    if (grow > 0) {
        resize(width() + grow, height());
        m_grid->resize(m_grid->width() + grow, m_grid->height());
        ok->move(ok->x() + grow, ok->y());
    }
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    SkinDialogForm(this);
}

CTooBigDlg::~CTooBigDlg() = default;
