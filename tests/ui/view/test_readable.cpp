// Every dialog and view a user can open, drawn on a light and on a dark
// desktop with the skin and the dialog colours start-up gives: each label,
// button, check box and radio button text, group-box title, list row and
// grid row (event rows among them) and field text must read on what is
// behind it (4.5:1),
// and each box's or group frame's edge must stand out from it (3:1).
// Measured on the rendered window: the glyph or mark pixels against the
// most common colour of the area around them. Each field keeps the desktop's
// field colour with an edge that stands out (3:1) from the dialog, each
// grid's row lines stand out from their rows, and the labels on the skin's
// own colours (the left panel's tabs, the galleries list, the tool bar)
// read there, on the light desktop and on two dark ones. In a desktop font one
// and two steps larger every text is whole, or its whole text shows on hover.

// Local
#include "controls/draw/FrameControl.h"
#include "controls/grid/CellTip.h"
#include "controls/grid/TableBtnCell.h"
#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "controls/grid/TableTreeCell.h"
#include "controls/tabs/TabCtrl.h"
#include "core/settings/Settings.h"
#include "core/ui/SkinHost.h"
#include "service/account/AutoFDlg.h"
#include "service/account/FTPSettingsDlg.h"
#include "service/account/TimeoutsDlg.h"
#include "service/account/VelmoraAttrDlg.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FSUReportDlg.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/ForceRetryDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/InetRetryDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "service/transfer/TransferOwner.h"
#include "tests/ui/DesktopPalettes.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/FindDlg.h"
#include "ui/dialogs/GallerySettingsDlg.h"
#include "ui/dialogs/OptionsDlg.h"
#include "ui/dialogs/SettingsDlg.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/dialogs/galleries/RootDialogs.h"
#include "ui/frame/MainFrame.h"
#include "ui/left/ControlForm.h"
#include "ui/left/GalleryListCtrl.h"
#include "ui/printing/PrintSheet.h"
#include "ui/setup/ZELSetupDlg.h"
#include "ui/view/CopyDialogs.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/GalleriesGrid.h"
#include "ui/view/MultiRenameDlg.h"
#include "ui/view/PropertiesDlg.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileDialog>
#include <QFile>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

// System
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

using zel::ui::kReadableTextContrast;
using zel::ui::kVisibleMarkContrast;

// The most common colour of the pixels of `area` that `keep` accepts.
QColor commonColour(const QImage& shot, const QRect& area, const std::function<bool(QPoint)>& keep = nullptr)
{
    // Pixels are counted by exact value, so a gradient or smoothed glyph edge splits into many
    // small counts while a flat background gathers one large count. That is what makes the winner
    // the background.
    QHash<QRgb, int> counts;
    // Callers pass rings that may reach past the window's edge. Cutting to the picture keeps
    // pixel() within range, and the pixels outside have no vote.
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!keep || keep(QPoint(x, y)))
                ++counts[shot.pixel(x, y)];
    // Starting at -1 lets the first counted colour win. When nothing was counted, because the area
    // lies off the picture or `keep` refused each pixel, the answer is plain black, so callers
    // check the size of their area first.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            // The comparison is strict, so of two colours with equal counts the one the hash
            // yields first stays. A hash has no fixed order, so an area split evenly between two
            // colours has no dependable answer; choose areas where the background clearly
            // prevails.
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// Measures one window: what it shows, where, and how far it stands out.
class Meter
{
public:
    // The picture is taken once, here. The window must be shown, filled and repainted before a
    // Meter is made, and a later change to it needs a new Meter. Widget coordinates are used
    // directly as pixel positions, which holds at a device pixel ratio of 1. RGB32 has no
    // transparency, so equal colours compare equal.
    Meter(QWidget& window, const QString& name) : m_window(window), m_name(name)
    {
        m_shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Faults are gathered as text instead of failing at once, so one run reports each bad spot of
    // a window and the test decides what to do with them.
    QStringList faults;
    // Counts the areas really looked at, leaving out those skipped as too small or empty. A test
    // can tell from it that a window passed because it reads and not because nothing was found.
    int measured = 0;

    void measureAll()
    {
        // Children of every depth are visited, so the edit inside a spin box or an editable combo
        // box comes up by itself and has its text measured as a line edit.
        for (QWidget* w : m_window.findChildren<QWidget*>()) {
            // Disabled controls are left out because greyed text is meant to be faint.
            // isVisibleTo() asks whether the child shows within this window, so the pages of a tab
            // or stack that are not in front are skipped.
            if (!w->isVisibleTo(&m_window) || !w->isEnabled())
                continue;
            // The first match ends this chain, so its order matters: the program's grid is asked
            // for before the general item view, which would read it through model and index
            // instead of through its cells. Header views are kept out of the view branch.
            if (auto* label = qobject_cast<QLabel*>(w))
                measureLabel(*label);
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                measureIndicatorButton(*box, QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents);
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                measureIndicatorButton(*radio, QStyle::SE_RadioButtonIndicator, QStyle::SE_RadioButtonContents);
            else if (auto* button = qobject_cast<QPushButton*>(w))
                measureButton(*button);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                measureGroup(*group);
            else if (auto* grid = dynamic_cast<CTableCtrl*>(w))
                measureGrid(*grid);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && !qobject_cast<QHeaderView*>(w))
                measureView(*view);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                measureEdit(*edit);
            // A separate chain, so the tabs and tool bars are tried whatever the chain above made
            // of the widget.
            if (auto* tabs = qobject_cast<COwnerTabCtrl*>(w))
                measureTabs(*tabs);
            else if (auto* bar = qobject_cast<QToolBar*>(w))
                measureToolBar(*bar);
            // The galleries list is an item view as well and has already been through
            // measureView(). This second look uses a different rectangle, the whole row on the
            // skin's picture.
            if (auto* list = qobject_cast<CGalleryListCtrl*>(w))
                measureGalleryRows(*list);
        }
    }

    // Fields and the grids' row lines.
    void measureSurfaces(const QColor& fieldColour)
    {
        // The same walk as measureAll() but for surfaces instead of texts. The two are separate so
        // that a test can choose rows first and then look at edges and lines alone.
        for (QWidget* w : m_window.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&m_window) || !w->isEnabled())
                continue;
            // Fields come first because an editable combo box is also a QComboBox: it owes the
            // field colour and the edge, while the branch further down asks a plain combo box for
            // its edge alone. Lists and trees are held to an edge only in a dialog, and only if
            // they have a frame.
            if (isField(*w))
                measureField(*w, fieldColour);
            else if (auto* grid = dynamic_cast<CTableCtrl*>(w))
                measureRowLines(*grid);
            else if (qobject_cast<QComboBox*>(w))
                measureEdge(*w);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w);
                     view && !qobject_cast<QHeaderView*>(w) && qobject_cast<QDialog*>(&m_window) &&
                     view->frameShape() != QFrame::NoFrame)
                measureEdge(*w);
            // Stands outside the chain, because a spin box or an editable combo box has been
            // measured as a field above and still has arrows to look at.
            measureArrows(*w);
        }
    }

private:
    // `r` in `w`'s coordinates to the window's, cut to what of `w` shows.
    QRect inWindow(QWidget& w, const QRect& r) const
    {
        // Parts scrolled away or cut by a parent are not in the picture at that place, and
        // measuring there would read some other widget's pixels. A rectangle 200 wide of which 150
        // show comes back 150 wide.
        const QRect shown = r & w.visibleRegion().boundingRect();
        // An empty rectangle has width 0, which each measuring method refuses by its least size.
        // Hidden parts thus drop out without a check at each call.
        if (shown.isEmpty())
            return {};
        return QRect(w.mapTo(&m_window, shown.topLeft()), shown.size());
    }

    // Relies on glyphs covering fewer pixels than the ground they stand on, so callers trim
    // frames, icons and check boxes off the area first. A frame left inside would supply a
    // strongly contrasting pixel and let a faint text pass.
    void text(const QRect& area, const QString& what)
    {
        // Too small to hold a readable glyph, or cut to nothing by inWindow(). It is not counted
        // as measured either.
        if (area.width() < 4 || area.height() < 4)
            return;
        const QColor behind = commonColour(m_shot, area);
        // The best pixel is judged, not the average, since smoothed glyph edges blend into the
        // ground at any text colour. A text whose strongest pixel reaches 4.2 is a fault here,
        // although 3 would do for a mark.
        const double c = zel::test::mostContrast(m_shot, area, behind);
        ++measured;
        if (c < kReadableTextContrast)
            faults << QStringLiteral("%1: text %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(c, 0, 'f', 2);
    }

    // The mark inside `box` against the ring of `ring` pixels around it.
    void mark(const QRect& box, const QString& what, int ring = 3)
    {
        // A mark may be smaller than a text: three pixels each way are enough, which lets the thin
        // strip of a group's frame through.
        if (box.width() < 3 || box.height() < 3)
            return;
        // The background is taken from outside the box, since a filled box would outvote its own
        // ground. A 13 x 13 box with a ring of 3 gives 19 x 19 = 361 pixels, less the 169 inside,
        // so 192 pixels vote.
        const QRect around = box.adjusted(-ring, -ring, ring, ring);
        const QColor behind = commonColour(m_shot, around, [&](QPoint p) { return !box.contains(p); });
        const double c = zel::test::mostContrast(m_shot, box, behind);
        ++measured;
        if (c < kVisibleMarkContrast)
            faults << QStringLiteral("%1: mark %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(c, 0, 'f', 2);
    }

    void measureLabel(QLabel& label)
    {
        // A label that shows a picture has no text and ends here too.
        if (label.text().trimmed().isEmpty())
            return;
        // The text is cut to 40 characters for the message alone; the area measured is the label's
        // whole content rectangle.
        text(inWindow(label, label.contentsRect()), QStringLiteral("label \"%1\"").arg(label.text().left(40)));
    }

    void measureIndicatorButton(QAbstractButton& b, QStyle::SubElement indicator, QStyle::SubElement contents)
    {
        // The style works out where the indicator and the text go from an option, so the option
        // must describe the button as it stands. With the text or icon size missing, the
        // rectangles could differ from those the button was painted with.
        QStyleOptionButton option;
        option.initFrom(&b);
        option.text = b.text();
        option.iconSize = b.iconSize();
        option.state |= b.isChecked() ? QStyle::State_On : QStyle::State_Off;
        const QRect box = b.style()->subElementRect(indicator, &option, &b);
        // Measured even when the button has no text, because a bare box must show as well. The
        // last argument tells round indicators from square ones.
        measureIndicator(b, box, indicator == QStyle::SE_RadioButtonIndicator);
        if (!b.text().trimmed().isEmpty())
            text(inWindow(b, b.style()->subElementRect(contents, &option, &b)), QStringLiteral("\"%1\"").arg(b.text()));
    }

    // A box as it is drawn: its edge shows on what stands around it along
    // its run; an unticked box's inside stands out from its edge (a box
    // filled as dark as its edge reads as ticked), a ticked box's mark from
    // what is around the box.
    void measureIndicator(QAbstractButton& b, const QRect& box, bool radio)
    {
        const QRect room = inWindow(b, box);
        // The strips below are 4 pixels thick and start 2 or more from the corners, so a smaller
        // room would leave them without a meaningful length.
        if (room.width() < 6 || room.height() < 6)
            return;
        ++measured;
        // Taken from the 3 pixel ring around the room, which belongs to the dialog and not to the
        // box.
        const QColor behind =
            commonColour(m_shot, room.adjusted(-3, -3, 3, 3), [&](QPoint p) { return !room.contains(p); });
        // The box as drawn, which may stand anywhere in its room: what of
        // the room differs from what is around it.
        QRect r;
        // Grows a rectangle around each pixel that differs from the ground by more than 1.3:1, a
        // limit low enough to catch a faint edge and high enough to pass over slight shading. A 14
        // x 14 box centred in an 18 x 18 room gives columns and rows 2 to 15 of that room.
        for (int y = room.top(); y <= room.bottom(); ++y)
            for (int x = room.left(); x <= room.right(); ++x)
                if (m_shot.rect().contains(x, y) && zel::ui::contrastRatio(m_shot.pixelColor(x, y), behind) > 1.3)
                    r |= QRect(x, y, 1, 1);
        // Hardly anything differs from the ground, so no box can be made out. Going back to the
        // whole room lets the edge check below run and report the faint box instead of skipping
        // it.
        if (r.width() < 6 || r.height() < 6)
            r = room;
        const QString what = QStringLiteral("box of \"%1\"").arg(b.text());
        // Radio buttons are round: their edge is judged on the middle of
        // each side; a box drawn smaller than its room stands a pixel or two
        // inside it.
        const int inset = radio ? r.width() / 3 : 2;
        // Thick enough to meet an edge that is drawn a pixel or two inside the rectangle. With an
        // inset of 2, a box 15 wide is judged along 11 pixels of each side; a radio button of that
        // width has an inset of 5 and is judged along its middle 5.
        const int thick = 4;
        // QRect's right() and bottom() are the last pixels inside, hence the + 1: with bottom() at
        // 19 and a thickness of 4 the lower strip covers rows 16 to 19.
        const QRect sides[] = {QRect(r.left() + inset, r.top(), r.width() - 2 * inset, thick),
                               QRect(r.left() + inset, r.bottom() + 1 - thick, r.width() - 2 * inset, thick),
                               QRect(r.left(), r.top() + inset, thick, r.height() - 2 * inset),
                               QRect(r.right() + 1 - thick, r.top() + inset, thick, r.height() - 2 * inset)};
        // 21:1 is black on white, the highest ratio there is, so the first side replaces it. The
        // weakest side decides, and one missing side is enough for a fault.
        double edge = 21;
        for (const QRect& side : sides)
            edge = std::min(edge, zel::test::edgeContrast(m_shot, side, behind));
        if (edge < kVisibleMarkContrast)
            faults << QStringLiteral("%1: edge of the %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(edge, 0, 'f', 2);
        // The 3 x 3 pixels around the centre, where a tick or a dot passes and the edge of a box
        // at least 6 wide does not fill the view.
        const QRect middle(r.center() - QPoint(1, 1), QSize(3, 3));
        if (b.isChecked()) {
            // Compared with what lies around the box, not with the box's own fill. A box filled in
            // a strong colour when ticked therefore passes as a whole, since it can't be taken for
            // an empty one.
            const double tick = zel::test::mostContrast(m_shot, middle, behind);
            if (tick < kVisibleMarkContrast)
                faults << QStringLiteral("%1: the tick of the %2 reaches %3:1 on %4")
                              .arg(m_name, what)
                              .arg(tick, 0, 'f', 2)
                              .arg(behind.name());
            // The check below asks that the inside differ from the edge, which a ticked box with a
            // solid fill need not do.
            return;
        }
        // For an empty box the centre shows its fill. A dark box with a dark edge passes the edge
        // check on a light dialog and is caught here, where edge against fill comes to about 1:1.
        const QColor inside = commonColour(m_shot, middle);
        double ring = 21;
        for (const QRect& side : sides)
            ring = std::min(ring, zel::test::edgeContrast(m_shot, side, inside));
        if (ring < kVisibleMarkContrast)
            faults << QStringLiteral("%1: the unticked %2 is filled %3, its edge reaches %4:1 there")
                          .arg(m_name, what, inside.name())
                          .arg(ring, 0, 'f', 2);
    }

    // A field's text on the field's own colour.
    void measureEdit(QLineEdit& e)
    {
        // Below this size the 3 pixel trim would leave next to nothing of the field. An empty
        // field has no glyphs, so eachWindow() writes digits into the empty ones before measuring.
        if (e.text().trimmed().isEmpty() || e.width() < 16 || e.height() < 12)
            return;
        // Three pixels off each side keep the field's frame out; otherwise the frame would count
        // as the strongest glyph pixel.
        text(inWindow(e, e.rect().adjusted(3, 3, -3, -3)), QStringLiteral("field \"%1\"").arg(e.text().left(40)));
    }

    void measureButton(QPushButton& b)
    {
        // A button with an icon alone has no text to read. The size limit keeps the 5 pixel trim
        // below from using up the whole button.
        if (b.text().trimmed().isEmpty() || b.width() < 16 || b.height() < 12)
            return;
        // The trim is wider than for a field, because a button's bevel and focus line lie further
        // inside its rectangle.
        text(inWindow(b, b.rect().adjusted(5, 5, -5, -5)), QStringLiteral("button \"%1\"").arg(b.text()));
    }

    void measureGroup(QGroupBox& g)
    {
        // The group box does its own layout through a style option, so the same option is built
        // here to learn where the frame and the title stand. Both sub-controls are named, since
        // the title's height can move the frame.
        QStyleOptionGroupBox option;
        option.initFrom(&g);
        option.text = g.title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = g.alignment();
        // For a group of 200 x 100 that its frame fills, the strip measured below is x 16 to 183
        // and, once cut to the group, y 97 to 99: just the three rows that mark() needs. A frame
        // of 40 or less is too narrow once 16 is taken off each end.
        const QRect frame = g.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, &g);
        // The bottom edge, away from the corners: a line between the group
        // and the dialog.
        if (frame.width() > 40)
            mark(inWindow(g, QRect(frame.left() + 16, frame.bottom() - 2, frame.width() - 32, 5)),
                 QStringLiteral("frame of \"%1\"").arg(g.title()), 4);
        // The title is measured whatever the frame's width; a group without a title owes the frame
        // alone.
        if (!g.title().trimmed().isEmpty())
            text(inWindow(g, g.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &g)),
                 QStringLiteral("group \"%1\"").arg(g.title()));
    }

    void measureView(QAbstractItemView& view)
    {
        QAbstractItemModel* model = view.model();
        if (!model)
            return;
        // visualRect() answers in the viewport's coordinates, not the view's, so the mapping to
        // the window has to start from the viewport.
        QWidget& port = *view.viewport();
        // The top rows and every chosen one (a chosen row deeper in a tree
        // too), the chosen ones on the selection's colours.
        QModelIndexList indexes;
        // rowCount() without a parent counts the top level alone, and 40 rows bound the work for a
        // long list. The second loop adds chosen rows from deeper levels; it asks for a parent so
        // that a chosen top row isn't listed twice.
        for (int row = 0; row < std::min(model->rowCount(), 40); ++row)
            for (int col = 0; col < model->columnCount(); ++col)
                indexes.append(model->index(row, col));
        if (view.selectionModel())
            for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
                if (index.parent().isValid())
                    indexes.append(index);
        for (const QModelIndex& index : indexes) {
            const QString t = index.data().toString();
            // Empty for rows inside closed branches, and those are passed over below.
            QRect r = view.visualRect(index);
            if (t.trimmed().isEmpty() || r.isEmpty())
                continue;
            // The icon and a gap of 4 are taken off the left, because a picture's colours would
            // otherwise count as glyph pixels.
            if (!index.data(Qt::DecorationRole).isNull())
                r.setLeft(r.left() + view.iconSize().width() + 4);
            // Room for the check box in front of the text, for the same reason.
            if (index.data(Qt::CheckStateRole).isValid())
                r.setLeft(r.left() + 20);
            // A chosen row has another ground colour, so it is treated apart: in most views its
            // colours come from the desktop, which this program doesn't answer for.
            const bool chosen = view.selectionModel() && view.selectionModel()->isSelected(index);
            // A chosen row shows in the desktop's own selection colours,
            // unless the program gives the text its colour there.
            if (chosen && !programColoursChosenRows(view))
                continue;
            // One pixel off each side keeps neighbouring rows and the focus line's outer edge from
            // touching the measured area.
            text(inWindow(port, r.adjusted(1, 1, -1, -1)),
                 QStringLiteral("row \"%1\"%2").arg(t.left(40), chosen ? QStringLiteral(" (chosen)") : QString()));
        }
    }

    // The folder tree and the galleries list set their own text colour on
    // a chosen row.
    static bool programColoursChosenRows(QAbstractItemView& view)
    {
        // A new view that sets its own text colour on chosen rows has to be named here; until then
        // its chosen rows are passed over without notice.
        return dynamic_cast<CFolderTreeCtrl*>(&view) || dynamic_cast<CGalleryListCtrl*>(&view);
    }

    void measureGrid(CTableCtrl& grid)
    {
        // Cell rectangles are in the viewport's coordinates, as with the item views.
        QWidget& port = *grid.viewport();
        // Runs from row and column 0, so the heading cells are measured with the body. Unlike the
        // item views there is no limit on rows, but cells scrolled out of view fall out at the
        // visibility check.
        for (int row = 0; row < grid.GetRowCount(); ++row)
            for (int col = 0; col < grid.GetColumnCount(); ++col) {
                RECT cellRect;
                CTableCellBase* cell = grid.GetCell(row, col);
                if (!cell || !grid.IsCellVisible(row, col) || !grid.GetCellRect(row, col, cellRect))
                    continue;
                // `inner` loses a piece on the left for each part found: the tree's indent, the
                // boxes, the picture. What remains is where the text stands, so the parts must be
                // dealt with before the text is.
                RECT inner = cellRect;
                if (auto* tree = dynamic_cast<CTableTreeCellBase*>(cell)) {
                    inner.left += tree->IndentWidth();
                    // Gets the whole cell and not `inner`, because the expander stands in the
                    // indent that was just cut off.
                    measureExpander(*tree, port, cellRect,
                                    QStringLiteral("grid %1 cell %2,%3").arg(grid.objectName()).arg(row).arg(col));
                }
                const QString where = QStringLiteral("grid %1 cell %2,%3").arg(grid.objectName()).arg(row).arg(col);
                // A cell can carry buttons beside its text. The part may be absent, or present
                // with no buttons, and in both cases the text keeps the full width.
                if (CTableBtnCellBase* buttons = cell->GetButtonPart(); buttons && buttons->GetBtnCount() > 0) {
                    const int margin = int(buttons->GetMargin());
                    // The same margins the cell keeps on both sides; the layout of the boxes
                    // depends on the width that is left.
                    RECT room = inner;
                    room.left += margin;
                    room.right -= margin;
                    std::vector<RECT> boxes;
                    RECT rest;
                    // The cell's own layout fills `boxes`, so the test doesn't repeat its
                    // arithmetic. When it reports failure, no box is measured and the text keeps
                    // its left edge.
                    if (buttons->CalcCtlRects(room, boxes, rest))
                        for (int b = 0; b < int(boxes.size()); ++b) {
                            const unsigned state = buttons->GetButtonState(b);
                            // Just the box-like buttons count as marks here; a push button or
                            // another kind of control is passed over.
                            if (buttons->GetButtonType(b) != DFC_BUTTON || (state & DFCS_BUTTONPUSH))
                                continue;
                            // The layout gives the slot, while the box drawn in it may be smaller.
                            // The ring in mark() has to lie right around the drawn box.
                            const RECT box = zel::draw::frameControlRect(boxes[size_t(b)], DFC_BUTTON, state, &grid);
                            mark(inWindow(port, box.exclusive()), where + QStringLiteral(" box"));
                            // The text begins after the rightmost box plus a margin. Taking the
                            // maximum keeps this right for several boxes in whatever order they
                            // come: a box ending at 16 with a margin of 3 moves the text to 19,
                            // and one ending at 8 leaves it there.
                            inner.left = std::max(inner.left, box.right + margin);
                        }
                }
                // A check cell places its box itself, so it is asked for the rectangle. Its mark
                // is all that is measured, and the cell is then done.
                if (auto* check = dynamic_cast<CTableCellCheck*>(cell)) {
                    mark(inWindow(port, check->CheckBoxRect().exclusive()), where + QStringLiteral(" box"));
                    continue;
                }
                const QString t = cell->GetText();
                if (t.trimmed().isEmpty())
                    continue;
                // An image number below 0 stands for no picture. The + 1 is needed because the
                // image's rectangle has its right edge inside it.
                if (zel::draw::ImageList* images = grid.GetImageList(); images && cell->GetImage() >= 0) {
                    RECT image;
                    if (images->imageRect(cell->GetImage(), image))
                        inner.left += image.right - image.left + 1 + int(cell->GetMargin());
                }
                // Inside the grid lines.
                const QRect area(inner.left + 1, inner.top + 1, inner.right - inner.left - 1,
                                 inner.bottom - inner.top - 1);
                // The cell's right and bottom coordinates are where the grid lines run, as
                // measureRowLines() relies on. A cell from 0 to 100 is therefore measured over x 1
                // to 99, which leaves the line out.
                text(inWindow(port, area), where + QStringLiteral(" \"%1\"").arg(t.left(40)));
            }
    }

    // The box that opens or closes a branch of a tree column: its edge
    // against the row along its run.
    void measureExpander(CTableTreeCellBase& cell, QWidget& port, const RECT& cellRect, const QString& where)
    {
        CTableTreeColumn* column = cell.GetTreeColumn();
        // Filled by the call below. Its return value alone decides here; the three details aren't
        // used.
        bool hidden = false, shown = false, last = false;
        // In each of these cases no box is expected: the cell has no tree column, the tree lines
        // are off, the row is at level 0, or the row has no children.
        if (!column || !column->GetTreeLines() || cell.GetLevel() == 0 ||
            !column->TreeCellHasChildren(cell.GetCoords().row, hidden, shown, last))
            return;
        // The box is given relative to its cell, so the cell's corner is added to reach the
        // viewport's coordinates.
        RECT b = cell.BoxRect();
        b.offset(cellRect.left, cellRect.top);
        // Built from two corner points, which QRect takes as both inside: left 10 and right 18
        // make a box 9 wide.
        const QRect box = inWindow(port, QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)));
        if (box.width() < 6 || box.height() < 6)
            return;
        ++measured;
        const QRect inside = box.adjusted(2, 2, -2, -2);
        // The sign in the box must not outvote its ground. In a 9 x 9 box the inner area is 5 x 5,
        // and a plus one pixel thick takes 9 of those 25 pixels, leaving 16 for the ground.
        const QColor behind = commonColour(m_shot, inside);
        const int inset = 2;
        // One pixel thick, against 4 in measureIndicator(): the cell gives the exact rectangle of
        // its box, so the edge is expected right on it.
        const QRect sides[] = {QRect(box.left() + inset, box.top(), box.width() - 2 * inset, 1),
                               QRect(box.left() + inset, box.bottom(), box.width() - 2 * inset, 1),
                               QRect(box.left(), box.top() + inset, 1, box.height() - 2 * inset),
                               QRect(box.right(), box.top() + inset, 1, box.height() - 2 * inset)};
        // The weakest of the four sides counts, starting from the highest possible ratio.
        double least = 21;
        for (const QRect& side : sides)
            least = std::min(least, zel::test::edgeContrast(m_shot, side, behind));
        if (least < kVisibleMarkContrast)
            faults << QStringLiteral("%1: expander of %2 on %3 reaches %4:1")
                          .arg(m_name, where, behind.name())
                          .arg(least, 0, 'f', 2);
    }

    static bool isField(QWidget& w)
    {
        // These kinds are fields wherever they stand. A date box is among them, being a spin box
        // by class even where it opens a calendar.
        if (qobject_cast<QAbstractSpinBox*>(&w) || qobject_cast<QTextEdit*>(&w) || qobject_cast<QPlainTextEdit*>(&w))
            return true;
        // A combo box the user can only choose from may wear a button's colour, so it is no field.
        // measureSurfaces() then asks it for an edge and not for the field colour.
        if (auto* combo = qobject_cast<QComboBox*>(&w))
            return combo->isEditable();
        // A spin box's or a combo box's own edit is measured with its box.
        return qobject_cast<QLineEdit*>(&w) && !qobject_cast<QAbstractSpinBox*>(w.parentWidget()) &&
               !qobject_cast<QComboBox*>(w.parentWidget());
    }

    static QString fieldName(QWidget& w)
    {
        // Names the control in a fault message, as in QSpinBox#name, or by its class alone when it
        // has no object name.
        QString what = QString::fromLatin1(w.metaObject()->className());
        if (!w.objectName().isEmpty())
            what += QLatin1Char('#') + w.objectName();
        return what;
    }

    // The field's colour inside, and its edge against the dialog around it
    // on every side.
    void measureField(QWidget& field, const QColor& fieldColour)
    {
        const QRect r = inWindow(field, field.rect());
        // The side strips leave out 4 pixels at each end, so a field has to be clearly larger than
        // 8 to have sides worth judging.
        if (r.width() < 16 || r.height() < 12)
            return;
        ++measured;
        const QString what = fieldName(field);
        // The comparison is exact, with no tolerance. The most common colour is the fill even when
        // the field holds text, so long as the glyphs cover the smaller part.
        const QColor fill = commonColour(m_shot, r.adjusted(3, 3, -3, -3));
        if (fill != fieldColour)
            faults << QStringLiteral("%1: field %2 filled %3, not the field colour %4")
                          .arg(m_name, what, fill.name(), fieldColour.name());
        // The ring just outside the field is the dialog's background. A field flush with the
        // window's edge has fewer ring pixels, as commonColour() drops those off the picture.
        const QColor behind = commonColour(m_shot, r.adjusted(-3, -3, 3, 3), [&](QPoint p) { return !r.contains(p); });
        // Each strip is the outermost two pixels of its side, starting 4 from the corners so that
        // rounded corners don't count as gaps. With bottom() at 29 the lower one covers rows 28
        // and 29.
        const QRect sides[] = {QRect(r.left() + 4, r.top(), r.width() - 8, 2),
                               QRect(r.left() + 4, r.bottom() - 1, r.width() - 8, 2),
                               QRect(r.left(), r.top() + 4, 2, r.height() - 8),
                               QRect(r.right() - 1, r.top() + 4, 2, r.height() - 8)};
        double least = 21;
        for (const QRect& side : sides)
            least = std::min(least, zel::test::edgeContrast(m_shot, side, behind));
        if (least < kVisibleMarkContrast)
            faults << QStringLiteral("%1: edge of field %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(least, 0, 'f', 2);
    }

    // A control that is not a field (a combo box to choose from, a list):
    // its edge against the dialog around it on every side.
    void measureEdge(QWidget& control)
    {
        const QRect r = inWindow(control, control.rect());
        if (r.width() < 16 || r.height() < 12)
            return;
        ++measured;
        const QColor behind = commonColour(m_shot, r.adjusted(-3, -3, 3, 3), [&](QPoint p) { return !r.contains(p); });
        // The same four strips as for a field: two pixels thick and 4 clear of the corners. What
        // differs from measureField() is that the fill is not judged.
        const QRect sides[] = {QRect(r.left() + 4, r.top(), r.width() - 8, 2),
                               QRect(r.left() + 4, r.bottom() - 1, r.width() - 8, 2),
                               QRect(r.left(), r.top() + 4, 2, r.height() - 8),
                               QRect(r.right() - 1, r.top() + 4, 2, r.height() - 8)};
        double least = 21;
        for (const QRect& side : sides)
            least = std::min(least, zel::test::edgeContrast(m_shot, side, behind));
        if (least < kVisibleMarkContrast)
            faults << QStringLiteral("%1: edge of %2 on %3 reaches %4:1")
                          .arg(m_name, fieldName(control), behind.name())
                          .arg(least, 0, 'f', 2);
    }

    // An arrow (a spin box's step, a combo box's drop-down) inside its button
    // `area` (window coordinates): a shape of at least three rows that stands
    // out from the button's own colour, not a line across it.
    void measureArrow(const QRect& area, const QString& what)
    {
        // Covers the empty rectangle that inWindow() gives for a button that doesn't show.
        if (area.width() < 5 || area.height() < 4)
            return;
        ++measured;
        // Takes off the button's own border, which would otherwise add marked pixels to each row.
        const QRect inner = area.adjusted(2, 1, -2, -1);
        const QColor behind = commonColour(m_shot, inner);
        int rows = 0;
        double most = 1.0;
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            int marked = 0;
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const double c = zel::ui::contrastRatio(m_shot.pixelColor(x, y), behind);
                // A row counts as part of an arrow when some of it is marked, but less than four
                // fifths. In an inner width of 15 the limit is 12: a triangle with rows of 7, 5, 3
                // and 1 gives four rows, and a line of 15 across the button gives none.
                if (c >= kVisibleMarkContrast)
                    ++marked;
                // Kept for the message alone. It tells a faint arrow, with a low best ratio, from
                // one of the wrong shape, with a high one.
                most = std::max(most, c);
            }
            if (marked > 0 && marked < inner.width() * 4 / 5)
                ++rows;
        }
        if (rows < 3)
            faults << QStringLiteral("%1: %2 shows no arrow on %3 (%4 rows marked, best %5:1)")
                          .arg(m_name, what, behind.name())
                          .arg(rows)
                          .arg(most, 0, 'f', 2);
    }

    void measureArrows(QWidget& w)
    {
        // A date box with a calendar has a drop-down arrow in place of step buttons, so it goes on
        // to the combo box part below.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(&w); spin && !isDropDown(*spin)) {
            if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
                return;
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.frame = spin->hasFrame();
            // The style lays the up and down buttons out relative to the frame and the edit field,
            // so all four parts are named although two are measured.
            option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                                 QStyle::SC_SpinBoxDown;
            option.buttonSymbols = spin->buttonSymbols();
            // Both steps are declared possible so that the option doesn't depend on the current
            // value; whether an arrow is due at all is decided by canStep() below.
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            // An arrow that can't step further rightly greys.
            for (const auto& [part, name] :
                 {std::pair{QStyle::SC_SpinBoxUp, "up"}, std::pair{QStyle::SC_SpinBoxDown, "down"}})
                if (canStep(*spin, part == QStyle::SC_SpinBoxUp))
                    measureArrow(inWindow(w, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin)),
                             QStringLiteral("%1 %2 button").arg(fieldName(w), QLatin1String(name)));
            // An ordinary spin box ends here, since the combo box check that follows accepts every
            // QAbstractSpinBox.
            return;
        }
        if (qobject_cast<QComboBox*>(&w) || qobject_cast<QAbstractSpinBox*>(&w)) {
            QStyleOptionComboBox option;
            option.initFrom(&w);
            option.subControls = QStyle::SC_All;
            // This default stands for the date box, whose text can be typed into; a real combo box
            // replaces it with its own setting.
            option.editable = true;
            if (auto* combo = qobject_cast<QComboBox*>(&w))
                option.editable = combo->isEditable();
            measureArrow(inWindow(w, w.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxArrow, &w)),
                         QStringLiteral("%1 drop-down").arg(fieldName(w)));
        }
    }

    static bool canStep(QAbstractSpinBox& spin, bool up)
    {
        // With wrapping on, a step at either end goes round to the other, so neither arrow is
        // grey.
        if (spin.wrapping())
            return true;
        // A box at 0 with a minimum of 0 can't step down: its down arrow is not measured, while
        // its up arrow is.
        if (auto* ints = qobject_cast<QSpinBox*>(&spin))
            return up ? ints->value() < ints->maximum() : ints->value() > ints->minimum();
        if (auto* reals = qobject_cast<QDoubleSpinBox*>(&spin))
            return up ? reals->value() < reals->maximum() : reals->value() > reals->minimum();
        if (auto* times = qobject_cast<QDateTimeEdit*>(&spin))
            return up ? times->dateTime() < times->maximumDateTime() : times->dateTime() > times->minimumDateTime();
        // For other kinds of spin box the limits aren't known here, so the arrows are expected to
        // show.
        return true;
    }

    // A date box that opens a calendar draws as a combo box.
    static bool isDropDown(QAbstractSpinBox& spin)
    {
        // The cast gives null for a spin box that holds no date, and the answer is then no.
        auto* date = qobject_cast<QDateTimeEdit*>(&spin);
        return date && date->calendarPopup();
    }

    // Each body row's line under it against the row.
    void measureRowLines(CTableCtrl& grid)
    {
        if (grid.GetGridLines() != 1 && grid.GetGridLines() != 3)
            return;
        QWidget& port = *grid.viewport();
        // Body cells alone, since headings have their own look, and 40 rows at most.
        for (int row = grid.GetFixedRowCount(); row < std::min(grid.GetRowCount(), 40); ++row)
            for (int col = grid.GetFixedColumnCount(); col < grid.GetColumnCount(); ++col) {
                RECT cell;
                // The strips below leave 4 pixels on the left and right and need some height, so
                // very narrow or flat cells are passed over.
                if (!grid.IsCellVisible(row, col) || !grid.GetCellRect(row, col, cell) || cell.right - cell.left < 12 ||
                    cell.bottom - cell.top < 8)
                    continue;
                // For a cell from 0,20 to 100,40 the line is the single row y = 40 over x 4 to 96,
                // clear of the column lines at both ends. The row's colour comes from x 1 to 99
                // and y 21 to 38.
                const QRect line = inWindow(port, QRect(QPoint(cell.left + 4, cell.bottom), QPoint(cell.right - 4, cell.bottom)));
                const QRect inside = inWindow(port, QRect(QPoint(cell.left + 1, cell.top + 1), QPoint(cell.right - 1, cell.bottom - 2)));
                if (line.isEmpty() || inside.isEmpty())
                    continue;
                const QColor behind = commonColour(m_shot, inside);
                // The line's most common colour is used, not its strongest pixel, so a line that
                // is strong in a few spots alone does not pass.
                const QColor drawn = commonColour(m_shot, line);
                const double c = zel::ui::contrastRatio(drawn, behind);
                ++measured;
                if (c < kVisibleMarkContrast)
                    faults << QStringLiteral("%1: grid %2 row %3 line %4 on %5 reaches %6:1")
                                  .arg(m_name, grid.objectName())
                                  .arg(row)
                                  .arg(drawn.name(), behind.name())
                                  .arg(c, 0, 'f', 2);
            }
    }

    void measureTabs(COwnerTabCtrl& tabs)
    {
        // The label stands right of the tab's picture.
        const int picture = tabs.GetImageList().isEmpty() ? 0 : tabs.GetImageList().first().width() + 3;
        // With a picture 16 wide the label's area starts 6 + 16 + 3 = 25 pixels into the tab. The
        // picture's width is taken from the first one in the list, so the pictures are expected to
        // be equally wide.
        for (int i = 0; i < tabs.GetItemCount(); ++i)
            text(inWindow(tabs, tabs.GetItemRect(i).adjusted(6 + picture, 5, -5, -5)),
                 QStringLiteral("tab \"%1\"").arg(tabs.GetItemText(i)));
    }

    // The labels under the tool bar's pictures (the lowest 13 pixels of
    // each picture).
    void measureToolBar(QToolBar& bar)
    {
        for (QToolButton* b : bar.findChildren<QToolButton*>()) {
            // Qt's own overflow button is left out by its object name, for it has no label.
            // Disabled buttons are greyed, which is why the main window's entry enables its
            // actions first.
            if (!b->isVisible() || !b->isEnabled() || b->icon().isNull() ||
                b->objectName() == QLatin1String("qt_toolbar_ext_button"))
                continue;
            const QSize icon = bar.iconSize();
            // The label is part of the picture, which stands in the middle of the button. With a
            // button of 60 x 70 and an icon of 48 x 48 the picture starts at 6,11 and ends at row
            // 58, and the label is read from rows 46 to 58.
            const QRect picture(QPoint((b->width() - icon.width()) / 2, (b->height() - icon.height()) / 2), icon);
            text(inWindow(*b, QRect(picture.left() + 2, picture.bottom() - 12, picture.width() - 4, 13)),
                 QStringLiteral("tool bar label of %1").arg(b->objectName()));
        }
    }

    // The list's rows stand on the skin's row pictures, the chosen one too.
    void measureGalleryRows(CGalleryListCtrl& list)
    {
        // Top-level rows alone, each as one area across its width. The 10 pixels off the left and
        // 2 off the other sides keep the row picture's border out.
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list.topLevelItem(i);
            const QRect r = list.visualItemRect(item);
            if (r.isEmpty())
                continue;
            text(inWindow(*list.viewport(), r.adjusted(10, 2, -2, -2)),
                 QStringLiteral("gallery row \"%1\"%2").arg(item->text(0), item->isSelected() ? " (chosen)" : ""));
        }
    }

    QWidget& m_window;
    QString m_name;
    // The window as it looked when the Meter was made; later measurements read this and never the
    // live window.
    QImage m_shot;
};

// Whether each text of a window shows whole: labels, buttons, boxes, group
// titles, list headers and grid cells. A text cut short passes where a
// hover shows it whole (its tool tip, or the grid's title tip).
class Whole
{
public:
    // Takes no picture, unlike Meter: what fits is worked out from font metrics, and hovers are
    // tried on the live window. The window must therefore stay shown and in place while this runs.
    Whole(QWidget& window, const QString& name) : m_window(window), m_name(name) {}

    QStringList faults;
    int measured = 0;

    void measureAll()
    {
        for (QWidget* w : m_window.findChildren<QWidget*>()) {
            // Disabled controls are included here, unlike in Meter. A greyed text may be faint,
            // but it still has to be whole.
            if (!w->isVisibleTo(&m_window))
                continue;
            // A header view is an item view too and a grid has its own cells, so both are asked
            // for before the general view. A tool button that shows an icon alone is passed over,
            // since its text isn't drawn.
            if (auto* label = qobject_cast<QLabel*>(w))
                measureLabel(*label);
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                measureButton(*box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, option(*box), box));
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                measureButton(*radio,
                              radio->style()->subElementRect(QStyle::SE_RadioButtonContents, option(*radio), radio));
            else if (auto* button = qobject_cast<QPushButton*>(w))
                measureButton(*button,
                              button->style()->subElementRect(QStyle::SE_PushButtonContents, option(*button), button));
            else if (auto* tool = qobject_cast<QToolButton*>(w);
                     tool && (tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull()))
                measureButton(*tool, tool->rect().adjusted(2, 2, -2, -2));
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                measureHeader(*header);
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
                measureBoxText(*spin);
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                measureBoxText(*combo);
            else if (auto* grid = dynamic_cast<CTableCtrl*>(w))
                measureGrid(*grid);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w))
                measureView(*view);
        }
    }

private:
    // A row's text cut by its column or by the view's edge shows whole in
    // the tip a hover over it brings.
    void measureView(QAbstractItemView& view)
    {
        QAbstractItemModel* model = view.model();
        if (!model)
            return;
        QWidget& port = *view.viewport();
        for (int row = 0; row < std::min(model->rowCount(), 40); ++row)
            for (int col = 0; col < model->columnCount(); ++col) {
                const QModelIndex index = model->index(row, col);
                const QString t = index.data().toString();
                QRect r = view.visualRect(index);
                // Rows that begin below the viewport can't be hovered, so there is no tip to ask
                // for.
                if (t.trimmed().isEmpty() || r.isEmpty() || r.top() >= port.height())
                    continue;
                ++measured;
                QStyleOptionViewItem option;
                option.initFrom(&view);
                option.rect = r;
                option.font = view.font();
                // A row may set its own font, a bold one for instance, and its width has to be
                // measured in that font.
                if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                    option.font = f.value<QFont>();
                int left = r.left();
                // When the view sets no icon size the style picks one, and 20 pixels stand in for
                // it with its gap.
                if (!index.data(Qt::DecorationRole).isNull())
                    left += view.iconSize().isValid() ? view.iconSize().width() + 4 : 20;
                if (index.data(Qt::CheckStateRole).isValid())
                    left += 20;
                // The text ends at the column's edge or at the viewport's, whichever comes first.
                const int right = std::min(r.right(), port.width() - 1);
                // With the text starting at 24, 100 wide, and the last visible pixel at 119, 124
                // is more than 120 and the row counts as cut. The + 1 turns the last pixel into a
                // width.
                if (left + QFontMetrics(option.font).horizontalAdvance(t) <= right + 1)
                    continue;
                // The middle of the part that shows. The middle of the whole row could lie outside
                // the viewport, where no pointer would hover over it.
                const QPoint at((r.left() + right) / 2, r.center().y());
                // Sent straight to the viewport, so the tip is asked for at once without the usual
                // hover delay.
                QHelpEvent help(QEvent::ToolTip, at, port.mapToGlobal(at));
                QApplication::sendEvent(&port, &help);
                // The tip must contain this row's own text, so a tip that speaks of something else
                // doesn't count.
                const bool tells = QToolTip::isVisible() && plain(QToolTip::text()).contains(t);
                QToolTip::hideText();
                if (!tells)
                    cut(view, QStringLiteral("row"), t, QStringLiteral("is cut and no tip shows it"));
            }
    }

    static QString plain(const QString& t)
    {
        // Rich text is reduced to what the reader sees, so tags are neither measured nor compared.
        QString p = Qt::mightBeRichText(t) ? QTextDocumentFragment::fromHtml(t).toPlainText() : t;
        // A single & marks the shortcut letter and isn't drawn, while && draws one &. The doubled
        // ones are parked as character 1 while the single ones go: "Copy && &Move" becomes "Copy &
        // Move".
        return p.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    }

    QStyleOptionButton* option(QAbstractButton& b)
    {
        // The option lives in the object and is built anew by each call, so the pointer holds for
        // one button until the next call. The callers use it at once for subElementRect().
        m_option = QStyleOptionButton();
        m_option.initFrom(&b);
        m_option.text = b.text();
        m_option.icon = b.icon();
        m_option.iconSize = b.iconSize();
        return &m_option;
    }

    // A hover over `w` shows `t` whole.
    static bool tipTells(QWidget& w, const QString& t)
    {
        const QPoint at = w.rect().center();
        QHelpEvent help(QEvent::ToolTip, at, w.mapToGlobal(at));
        QApplication::sendEvent(&w, &help);
        // simplified() turns line breaks and runs of blanks into single blanks on both sides, so a
        // tip that breaks its lines differently still matches.
        const bool tells = QToolTip::isVisible() && plain(QToolTip::text()).simplified().contains(t.simplified());
        QToolTip::hideText();
        return tells;
    }

    void cut(const QWidget&, const QString& what, const QString& t, const QString& how)
    {
        faults << QStringLiteral("%1: %2 \"%3\" %4").arg(m_name, what, t.left(60), how);
    }

    // The text's box inside `w` lies inside every parent up to the window
    // and under no other control beside it.
    void measurePlace(QWidget& w, const QRect& textBox, const QString& what, const QString& t)
    {
        // Each parent on the way up can cut the text, not just the nearest one: a label may lie
        // inside its frame while the frame runs off the page. The first parent that doesn't hold
        // the whole text box is reported, and the search ends.
        for (QWidget* child = &w; child != &m_window && child->parentWidget(); child = child->parentWidget()) {
            QWidget* parent = child->parentWidget();
            const QRect inParent(w.mapTo(parent, textBox.topLeft()), textBox.size());
            if (!parent->rect().contains(inParent)) {
                cut(w, what, t, QStringLiteral("runs off %1").arg(QLatin1String(parent->metaObject()->className())));
                return;
            }
        }
        QWidget* parent = w.parentWidget();
        if (!parent)
            return;
        const QRect inParent(w.mapTo(parent, textBox.topLeft()), textBox.size());
        // Looks at buttons of all kinds under the same parent, check boxes and radio buttons
        // included. Labels and fields beside the text aren't compared.
        for (QObject* o : parent->children()) {
            auto* sibling = qobject_cast<QAbstractButton*>(o);
            if (sibling && sibling != &w && sibling->isVisibleTo(&m_window) && sibling->geometry().intersects(inParent)) {
                cut(w, what, t, QStringLiteral("runs over \"%1\"").arg(sibling->text()));
                return;
            }
        }
    }

    void measureLabel(QLabel& label)
    {
        const QString t = plain(label.text()).trimmed();
        // A label with a picture shows that in place of text.
        if (t.isEmpty() || (label.pixmap().isNull() == false))
            return;
        ++measured;
        // indent() is negative when the label leaves it to Qt, and it then counts as 0 instead of
        // widening the room.
        int margin = label.margin() + std::max(0, label.indent());
        const QRect room = label.contentsRect().adjusted(margin, margin, -margin, -margin);
        const QFontMetrics fm(label.font());
        bool whole = true;
        QRect textBox = room;
        if (label.wordWrap()) {
            // A wrapped label is cut at the bottom and not at the side, so the height it needs at
            // its present width decides, with one pixel to spare for rounding.
            whole = label.heightForWidth(label.width()) <= label.height() + 1;
        } else {
            int widest = 0;
            // Without wrapping the lines are those in the text itself. The widest one has to fit,
            // and their number gives the height of the text box.
            const QStringList lines = t.split(QLatin1Char('\n'));
            for (const QString& line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            whole = widest <= room.width() + 1;
            // A label is often wider than its text. Placing the text by the label's alignment
            // keeps measurePlace() from reporting the label's empty part as running over a
            // neighbour.
            textBox = QStyle::alignedRect(label.layoutDirection(), label.alignment(),
                                          QSize(std::min(widest, room.width()),
                                                std::min(fm.height() * int(lines.size()), room.height())),
                                          room);
        }
        // A cut label passes when its hover shows it whole, and goes on to measurePlace() like an
        // uncut one.
        if (!whole && !tipTells(label, t)) {
            cut(label, QStringLiteral("label"), t, QStringLiteral("is cut (%1 px room)").arg(room.width()));
            return;
        }
        measurePlace(label, textBox, QStringLiteral("label"), t);
    }

    // A button's label is read before it is pressed: it shows whole, a tip
    // does not stand in for it. A tool button's label may wrap.
    void measureButton(QAbstractButton& b, const QRect& room)
    {
        // A button without text, such as one with an icon alone, isn't counted.
        const QString t = plain(b.text()).trimmed();
        if (t.isEmpty())
            return;
        ++measured;
        const QFontMetrics fm(b.font());
        QSize needed(fm.horizontalAdvance(t), fm.height());
        // A tool button's text is laid out with word wrap in the room there is, so both width and
        // height of the wrapped block are checked.
        if (qobject_cast<QToolButton*>(&b))
            needed = fm.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, t).size();
        else if (!b.icon().isNull())
            needed.rwidth() += b.iconSize().width() + 4;
        // The slack is 1 pixel in width and 2 in height. A text of 70 with an icon of 16 needs 70
        // + 16 + 4 = 90, so in a room of 88 it is cut, as 90 is more than 89.
        if (needed.width() > room.width() + 1 || needed.height() > room.height() + 2)
            cut(b, QStringLiteral("button"), t,
                QStringLiteral("is cut (%1 x %2 of %3 x %4 px)")
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(room.width())
                    .arg(room.height()));
        else
            measurePlace(b, room, QStringLiteral("button"), t);
    }

    // The value a spin box, date box or combo box shows fits its field.
    void measureBoxText(QWidget& box)
    {
        QString t;
        int room = 0;
        // A combo box to choose from has no edit inside it, so the style tells how much the arrow
        // and the frame leave for the text.
        if (auto* combo = qobject_cast<QComboBox*>(&box); combo && !combo->isEditable()) {
            t = combo->currentText();
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = t;
            option.subControls = QStyle::SC_All;
            room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                       .width();
        } else if (QLineEdit* edit = box.findChild<QLineEdit*>()) {
            // displayText() is what shows on screen, which for a password field is the masking
            // characters and not the text itself.
            t = edit->displayText();
            const QMargins margins = edit->textMargins();
            // A line edit keeps two pixels each side of its text.
            room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
        }
        // Also ends here when the box has no inner edit, as `t` then stays empty.
        if (t.trimmed().isEmpty())
            return;
        ++measured;
        const int needed = QFontMetrics(box.font()).horizontalAdvance(t);
        if (needed > room)
            cut(box, QStringLiteral("%1").arg(QLatin1String(box.metaObject()->className())), t,
                QStringLiteral("is cut (%1 of %2 px)").arg(needed).arg(room));
    }

    void measureHeader(QHeaderView& header)
    {
        QAbstractItemModel* model = header.model();
        if (!model)
            return;
        const QFontMetrics fm(header.font());
        // Doubled because the header keeps this margin on both sides of the text.
        const int margins = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        for (int i = 0; i < header.count(); ++i) {
            if (header.isSectionHidden(i))
                continue;
            const QString t = model->headerData(i, header.orientation()).toString();
            if (t.trimmed().isEmpty())
                continue;
            ++measured;
            const int room = header.sectionSize(i) - margins;
            // True when a section reaches past the viewport, even if its text alone would fit.
            // Such a header needs a tip too, since its end isn't seen.
            const bool offEdge = header.sectionViewportPosition(i) + header.sectionSize(i) > header.viewport()->width();
            // A header passes by its model's tool tip, which is read directly without a hover.
            if ((fm.horizontalAdvance(t) > room || offEdge) &&
                !model->headerData(i, header.orientation(), Qt::ToolTipRole).toString().contains(t))
                cut(header, QStringLiteral("header"), t, QStringLiteral("is cut"));
        }
    }

    // A grid cell's text cut by its column or by the grid's edge shows whole
    // in the title tip under the pointer.
    void measureGrid(CTableCtrl& grid)
    {
        QWidget& port = *grid.viewport();
        for (int row = 0; row < std::min(grid.GetRowCount(), 40); ++row)
            for (int col = 0; col < grid.GetColumnCount(); ++col) {
                CTableCellBase* cell = grid.GetCell(row, col);
                // A column of width 0 is hidden, and its texts aren't meant to be seen.
                if (!cell || grid.GetColumnWidth(col) <= 0)
                    continue;
                const QString t = cell->GetText();
                if (t.trimmed().isEmpty())
                    continue;
                ++measured;
                RECT r;
                // GetCellRect() is reached only for a visible cell, so `r` holds nothing of use
                // when `shown` is false. That branch always leaves the loop step before `r` is
                // read.
                const bool shown = grid.IsCellVisible(row, col) && grid.GetCellRect(row, col, r);
                if (!shown) {
                    // A header off the right edge of a dialog's grid: its
                    // column can't be seen at the size the dialog opens in.
                    // (A view scrolls to it.)
                    if (row < grid.GetFixedRowCount() && qobject_cast<QDialog*>(&m_window))
                        cut(grid, QStringLiteral("grid %1 header").arg(grid.objectName()), t, QStringLiteral("lies off the grid"));
                    continue;
                }
                RECT textRect = r;
                textRect.left += int(cell->GetMargin());
                textRect.right -= int(cell->GetMargin());
                // The margins are taken off first; the cell then adjusts the rectangle to the
                // place its text is drawn in, beside its other parts.
                cell->GetTextRect(textRect);
                // A cell may have its own font, such as a bold heading; without one it is drawn in
                // the grid's.
                const QFontMetrics fm(cell->GetFontObject() ? *cell->GetFontObject() : grid.font());
                // The last pixel that shows, which for a column running off the grid is the
                // viewport's last.
                const int right = std::min(textRect.right, port.width() - 1);
                if (fm.horizontalAdvance(t) <= right - textRect.left + 1)
                    continue;
                // A dialog's heading names its column: it reads whole as the
                // dialog opens, a tip does not stand in for it.
                if (row < grid.GetFixedRowCount() && qobject_cast<QDialog*>(&m_window)) {
                    // Reported without trying a hover, and the cell is done.
                    cut(grid, QStringLiteral("grid %1 header").arg(grid.objectName()), t, QStringLiteral("is cut"));
                    continue;
                }
                // A tip shows only in the window the user works in.
                QApplication::setActiveWindow(&m_window);
                // The middle of the cell's visible part, so that the pointer stands over the grid
                // even when the column runs off it.
                const QPoint at((r.left + std::min(r.right, port.width() - 1)) / 2, (r.top + r.bottom) / 2);
                QTest::mouseMove(&port, at);
                // The move is also sent directly, so the grid has dealt with it before the next
                // line looks for the tip. No button is held, as in a plain hover.
                QMouseEvent move(QEvent::MouseMove, at, port.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&port, &move);
                CCellTip* tip = grid.GetTitleTip();
                // The tip's whole text has to equal the cell's; containing it isn't enough here.
                const bool tells = tip && tip->isVisible() && tip->ShownText().trimmed() == t.trimmed();
                // Put away before the next cell, so that a tip still standing from this one isn't
                // taken for that one's.
                if (tip)
                    tip->Hide();
                if (!tells)
                    cut(grid, QStringLiteral("grid %1 cell %2,%3").arg(grid.objectName()).arg(row).arg(col), t,
                        QStringLiteral("is cut and no tip shows it"));
            }
    }

    QWidget& m_window;
    QString m_name;
    QStyleOptionButton m_option;
};

class NullOwner : public zel::transfer::ITransferOwner
{
public:
    // The upload dialogs need an owner to report to. Nothing is transferred while they are
    // measured, so the calls do nothing.
    void AddFileInTransfer(const QString&) override {}
    void RemoveFileInTransfer(const QString&) override {}
    void ClearFilesInTransfer() override {}
    void RedrawOrderImage(const ImageStatusRecord&) override {}
    // Answers that no gallery was deleted.
    bool DeleteLocalGallery(int, bool) override { return false; }
};

struct Window
{
    // Stands in each fault message together with the palette's name.
    const char* name;
    // quillet's: its own program, with neither the skin nor zunt's dialog
    // colours.
    bool quillet;
    // Makes the window (or shows the view) and returns what to measure.
    std::function<QWidget*(std::unique_ptr<QWidget>& owned)> open;
};

class Readable : public zel::test::ViewFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the galleries and the database used below belong
        // to it.
        ViewFixture::SetUp();
        zel::settings::LoadSettings(m_app.m_Settings);
        // The skin is read from the program's own directory. Without it the colours under test
        // would not be the ones a user sees, so the next line ends the test.
        m_app.m_bSkinAvailable = zel::ui::initSkinHost(m_skin, QStringLiteral(ZUNT_PROGRAM_DIR));
        ASSERT_TRUE(m_app.m_bSkinAvailable) << "the skin beside the program";
        m_wedding = addGallery(QStringLiteral("Wedding Smith and Jones"), 2);
        addGallery(QStringLiteral("Trip"), 1);
        // A long root path and gallery name, as a studio's archive has them.
        m_longRoot = m_dir.file(QStringLiteral("Studio archive of client weddings and portraits/2004 to 2026"));
        ASSERT_TRUE(QDir().mkpath(m_longRoot));
        ASSERT_TRUE(db().InsertGalleryRoot(m_longRoot));
        // The long root has just been added. The first root is made current again before the next
        // gallery is added.
        db().SetCurrentRoot(db().Roots().front().RootID);
        addGallery(m_longGallery, 0);
        // Loaded again after the roots and galleries are in place, so the dialogs and views list
        // them all.
        ASSERT_TRUE(db().LoadGalleries());
        m_app.m_CurrentGalleryID = m_wedding;
    }
    void TearDown() override
    {
        // The style sheet belongs to the application and outlives the fixture, so it is cleared
        // before the next test.
        qApp->setStyleSheet(QString());
        ViewFixture::TearDown();
    }

    // A details view with a row of each order state.
    void fillDetails()
    {
        // Rows of an earlier call are dropped, since the view is filled once for each palette.
        m_items.clear();
        for (int state : {0, 1, 2}) {
            auto item = std::make_unique<CThumbItem>(200 + state);
            // The number is padded to three digits, so the states 0, 1 and 2 give g000.jpg,
            // g001.jpg and g002.jpg.
            item->m_path = db().GetGalleryPath(m_wedding) + QStringLiteral("/g%1.jpg").arg(state, 3, 10, QChar('0'));
            item->m_fileSize = 1000 + state;
            item->m_state = state;
            m_items.push_back(std::move(item));
        }
        m_app.m_ViewMode = 2;
        m_view->FillDetails(m_items);
        // The grid gets its size directly and is shown, so that its rows lie in view when the
        // window is measured.
        m_view->detailsGrid()->setGeometry(0, 0, 780, 580);
        m_view->detailsGrid()->show();
    }

    // The left panel on the galleries tab (kind 2) or the folders tab (kind
    // 1), a folder chosen in its tree as the user leaves it.
    QWidget* leftPanel(std::unique_ptr<QWidget>& owned, int kind)
    {
        auto* panel = new CControlForm(m_app, &m_host);
        owned.reset(panel);
        panel->resize(320, 520);
        // Set by the larger-font test alone; the other tests keep the fixed size of 320 x 520.
        if (m_usualFont) {
            // The width the main window gave it in the desktop's usual font,
            // kept (a stored layout) when the font grows.
            panel->setFont(*m_usualFont);
            // Asked for while the usual font is set. The next line gives the panel the
            // application's larger font again, so the texts grow and the width does not.
            const int usual = static_cast<QWidget*>(panel)->sizeHint().width();
            panel->setFont(QFont());
            // A minimum size worked out for the larger font would make resize() stop short of the
            // usual width.
            panel->setMinimumSize(0, 0);
            panel->resize(usual, 520);
        }
        // The kind and the current gallery are set before RefreshContent(), which fills the panel
        // from them.
        m_app.m_ContentKind = kind;
        m_app.m_CurrentGalleryID = m_wedding;
        panel->show();
        panel->RefreshContent();
        if (CZELFolderTreeCtrl* tree = panel->tree(); tree && tree->topLevelItemCount() > 0) {
            QTreeWidgetItem* item = tree->topLevelItem(0);
            // Prefers a folder below the first one, so that a chosen row inside a branch is
            // measured too; a tree without children uses its top row.
            if (item->childCount() > 0)
                item = item->child(0);
            tree->setCurrentItem(item);
            item->setSelected(true);
        }
        return panel;
    }

    std::vector<Window> everyWindow();

    // Opens each window on `palette` with the dialog colours start-up gives,
    // and hands it to `measure` shown.
    void eachWindow(const zel::test::DesktopPalette& palette,
                    const std::function<void(QWidget&, const QString&)>& measure)
    {
        // Must come before the dialog colours: setting the application's palette without a class
        // name replaces the palettes set for single classes, the dialogs' among them.
        QApplication::setPalette(palette.palette);
        // As start-up sets them.
        m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
        m_app.FollowDesktopPalette();
        for (const Window& w : everyWindow()) {
            const QString name = QStringLiteral("%1 (%2)").arg(QLatin1String(w.name), QLatin1String(palette.name));
            if (w.quillet) {
                // Undoes the skin for this one window: dialogs get the application's palette and
                // the style sheet goes.
                QApplication::setPalette(QApplication::palette(), "QDialog");
                qApp->setStyleSheet(QString());
            }
            // Runs at the end of each turn, also when the assertion below leaves early. It is
            // declared before `owned`, so the window is destroyed first and the skin comes back
            // afterwards.
            const auto back = qScopeGuard([&] {
                if (w.quillet) {
                    m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
                    zel::ui::initSkinHost(m_skin, QStringLiteral(ZUNT_PROGRAM_DIR));
                }
            });
            std::unique_ptr<QWidget> owned;
            QWidget* window = w.open(owned);
            // Leaves the whole method, so the windows after this one are not measured.
            ASSERT_TRUE(window) << name.toStdString();
            // A field is measured with text in it, whatever the dialog
            // fills it with when it runs.
            for (QLineEdit* edit : window->findChildren<QLineEdit*>())
                if (edit->text().isEmpty())
                    edit->setText(QStringLiteral("1234567890"));
            window->show();
            // Layout and first painting happen while events are handled; a window measured before
            // that would have unfinished sizes.
            QCoreApplication::processEvents();
            // A chosen text shows in the desktop's selection colours.
            for (QLineEdit* edit : window->findChildren<QLineEdit*>())
                edit->deselect();
            // Lets the fields repaint without their selection before `measure` takes its picture.
            QCoreApplication::processEvents();
            measure(*window, name);
            // `owned` is empty for the two views that belong to the fixture, and they are left as
            // they are.
            if (owned)
                owned->hide();
        }
    }

    CSkinDlg m_skin;
    int m_wedding = 0;
    // These values, the server and the owner are members so that they last longer than the dialogs
    // that are given them.
    QString m_longRoot;
    // The desktop's font before a test made it larger.
    std::optional<QFont> m_usualFont;
    const QString m_longGallery = QStringLiteral("Wedding of Alexandra Montgomery-Fitzgerald and Maximilian Oberhauser");
    zel::content::ThumbItems m_items;
    CVelmoraServer m_server;
    NullOwner m_owner;
    std::vector<TNRequestItem> m_clashes{TNRequestItem{1, QStringLiteral("g000.jpg")}};
};


} // namespace

std::vector<Window> Readable::everyWindow()
{
    using Owned = std::unique_ptr<QWidget>;
    // Hands the new window to the caller's pointer at once and returns it for measuring. The
    // entries that do more call it before their other steps, so the window has an owner from the
    // start.
    const auto keep = [](Owned& owned, QWidget* w) {
        owned.reset(w);
        return w;
    };
    // One event of each colour the list uses here, so that the text is measured on green, on light
    // red and on the plain row.
    const auto syncEvents = [](CSyncExDlg* d) {
        d->AddEvent(QStringLiteral("Synchronization has been completed"), SyncEventColour::Green);
        d->AddEvent(QStringLiteral("Synchronization stopped by user"), SyncEventColour::LightRed);
        d->AddEvent(QStringLiteral("Gallery Trip was created"), SyncEventColour::None);
        return d;
    };
    // The tests open each entry many times, once for each palette, font step or focus place, so an
    // entry has to start from nothing each time and give the same window.
    return {
        {"Settings", false, [&](Owned& o) { return keep(o, new CZELSettingsDlg(m_app.m_Settings)); }},
        {"Preferences", false, [&](Owned& o) { return keep(o, new COptionsDlg(PreferenceValues{})); }},
        {"Gallery Settings", false,
         [&](Owned& o) { return keep(o, new CGallerySettingsDlg(m_galleries, QStringLiteral("ZEL.MDB"))); }},
        {"Find", false, [&](Owned& o) { return keep(o, new CFindDlg(db(), 4)); }},
        {"About", false,
         [&](Owned& o) {
             return keep(o, new CAboutDlg(QStringLiteral("ZEL.MDB"), {m_galleries, m_longRoot},
                                          m_app.m_Settings.ClrBkGround));
         }},
        {"Gallery profile", false, [&](Owned& o) { return keep(o, new CGalleryProfileDlg(true, db())); }},
        {"Root picker", false,
         [&](Owned& o) {
             return keep(o, new CCreateRoot(QStringLiteral("Create Gallery Root"), QStringLiteral("Choose a folder"),
                                            false, db()));
         }},
        {"Move Galleries", false,
         [&](Owned& o) { return keep(o, new CMoveGalleryDlg(db(), [](int) { return false; })); }},
        {"Delete Root", false, [&](Owned& o) { return keep(o, new CDelRootDlg(db())); }},
        {"To Gallery", false,
         [&](Owned& o) { return keep(o, new CCopyToGalDlg(db(), -1, m_wedding, true, nullptr)); }},
        {"Continue copying", false,
         [&](Owned& o) {
             return keep(o, new CContinueCopyingDlg(nullptr, QStringLiteral("/a/"), QStringLiteral("/b/"),
                                                    m_clashes));
         }},
        {"Too big", false,
         [&](Owned& o) {
             return keep(o, new CTooBigDlg(nullptr, {TooBigRecord{QStringLiteral("big.jpg"), 0, 9000, 300, 300}}));
         }},
        {"Properties", false,
         [&](Owned& o) {
             zel::content::PropertiesTexts t;
             t.name = QStringLiteral("g000.jpg");
             t.placeLabel = QStringLiteral("Gallery:");
             t.place = QStringLiteral("Wedding");
             t.dimensions = QStringLiteral("64 x 48");
             return keep(o, new CPropertiesDlg(t));
         }},
        {"Multiple rename", false,
         [&](Owned& o) {
             return keep(o, new CMultiRenameDlg(m_galleries + QStringLiteral("/"),
                                                {QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg")},
                                                [](auto&) { return true; }));
         }},
        {"Set-up", false, [&](Owned& o) { return keep(o, new CZELSetupDlg); }},
        {"Account", false, [&](Owned& o) { return keep(o, new CVelmoraAttrDlg); }},
        {"Settings for Inet", false, [&](Owned& o) { return keep(o, new CTimeoutsDlg); }},
        {"FTP Settings", false, [&](Owned& o) { return keep(o, new CFTPSettingsDlg); }},
        {"Auto-fulfilment", false, [&](Owned& o) { return keep(o, new CAutoFDlg); }},
        {"Internet retry", false,
         [&](Owned& o) {
             auto* d = new CInetRetryDlg;
             // The text goes in before the dialog is shown, so its label is measured with a
             // message in it.
             d->m_errorText = QStringLiteral("The server did not answer");
             return keep(o, d);
         }},
        {"Force retry", false, [&](Owned& o) { return keep(o, new CForceRetryDlg(QStringLiteral("g000.jpg"))); }},
        {"Upload report", false, [&](Owned& o) { return keep(o, new CFSUReportDlg); }},
        {"Upload Thumbnails", false,
         [&](Owned& o) {
             auto* d = new CSyncExDlg(db(), m_server, m_owner, [] { return SyncSettings{}; });
             keep(o, d);
             // The gallery states are reported to the dialog before the grid is filled, so that
             // its rows can show them.
             db().ReportGalleryStates(*d);
             // Nothing current: every gallery's box unticked.
             d->FillGrid(-1);
             return syncEvents(d);
         }},
        {"Full-size upload", false,
         [&](Owned& o) {
             auto* d = new CFullUploadExDlg(db(), m_server, m_owner, [] { return FullUploadSettings{}; });
             keep(o, d);
             // The dialog builds its controls here and not in its constructor, so this comes
             // before the first row is added.
             d->ensureInitialised();
             // The rows come while it shows, as the upload adds them.
             d->show();
             QCoreApplication::processEvents();
             d->AddRow(m_longGallery, QStringLiteral("g000.jpg"), 0, QStringLiteral("Full Size uploaded"));
             d->frame().AddEvent(QStringLiteral("Upload completed"), CSyncExDlg::Green);
             d->frame().AddEvent(QStringLiteral("Upload failed"), CSyncExDlg::LightRed);
             return static_cast<QWidget*>(d);
         }},
        {"FTP upload", false,
         [&](Owned& o) {
             auto* d = new CFTPUploadDlg(&db(), m_owner);
             keep(o, d);
             d->ensureInitialised();
             // The rows come while it shows, as the upload adds them.
             d->show();
             QCoreApplication::processEvents();
             // A status the dialog writes for an image not synchronised.
             d->AddRow(m_longGallery, QStringLiteral("g000.jpg"), 0,
                       QStringLiteral("Failed SYNC. Image can not be uploaded, please sync it first."));
             d->frame().AddEvent(QStringLiteral("Upload completed"), CSyncExDlg::Green);
             d->frame().AddEvent(QStringLiteral("Upload failed"), CSyncExDlg::LightRed);
             // Returned as a plain widget so that each entry's function has the same result type.
             return static_cast<QWidget*>(d);
         }},
        {"Print", false,
         [&](Owned& o) { return keep(o, new CPrintSheet(PrintSettings{}, 1)); }},
        {"Print, second page", false,
         [&](Owned& o) {
             auto* d = new CPrintSheet(PrintSettings{}, 1);
             keep(o, d);
             d->show();
             // Moves on from the first page; the pages have separate entries because a page that
             // isn't in front is not measured.
             d->next();
             return static_cast<QWidget*>(d);
         }},
        {"Message box", false,
         [&](Owned& o) {
             return keep(o, new QMessageBox(QMessageBox::Warning, QStringLiteral("ZEL"),
                                            QStringLiteral("The file does not exist."), QMessageBox::Ok));
         }},
        {"Log viewer", true,
         [&](Owned& o) {
             auto* d = new CLogViewerDlg;
             keep(o, d);
             d->ensureInitialised();
             QFile log(m_galleries + QStringLiteral("/day.log"));
             EXPECT_TRUE(log.open(QIODevice::WriteOnly));
             // One information line and one error line, so that rows of both kinds are measured.
             log.write("I 03/19/2004 13:07:09.042 1 [StartStop] ZEL STARTED\r\n"
                       "E 03/19/2004 13:07:10.042 1 [ZEL_DB] Session do not opened\r\n");
             // Closing writes the text out, so the viewer finds it complete when it opens the
             // file.
             log.close();
             EXPECT_TRUE(d->OpenLogFile(log.fileName()));
             // The file is read and the grid filled in steps. Both are driven to their end here,
             // so the rows stand in the grid before the window is measured.
             d->finishReadingFile();
             d->flushGridUpdate();
             return static_cast<QWidget*>(d);
         }},
        {"Log viewer's open dialog", true,
         [&](Owned& o) {
             auto* viewer = new CLogViewerDlg;
             keep(o, viewer);
             viewer->ensureInitialised();
             // The window returned is not the one in `owned`: the viewer is, and the dialog goes
             // with it.
             QFileDialog* dialog = viewer->MakeOpenDialog().release(); // the viewer owns it
             dialog->setDirectory(m_galleries);
             return static_cast<QWidget*>(dialog);
         }},
        {"Details view", false,
         [&](Owned&) {
             restartView();
             // The view is started afresh first, so that nothing of an earlier palette or content
             // is left in it.
             fillDetails();
             return static_cast<QWidget*>(m_view.get());
         }},
        {"Galleries view", false,
         [&](Owned&) {
             restartView();
             m_app.SetContentKind(4);
             return static_cast<QWidget*>(m_view.get());
         }},
        {"Left panel", false, [&](Owned& o) { return leftPanel(o, 2); }},
        {"Left panel, folders", false, [&](Owned& o) { return leftPanel(o, 1); }},
        {"Main window", false,
         [&](Owned& o) {
             auto* frame = new CMainFrame;
             keep(o, frame);
             // A fixed size, so the tool bars and panels get the same room on each run.
             frame->resize(1000, 700);
             // Every tool bar button as it shows when it can be pressed.
             for (QToolBar* bar : frame->findChildren<QToolBar*>())
                 for (QAction* action : bar->actions())
                     action->setEnabled(true);
             return static_cast<QWidget*>(frame);
         }},
    };
}

TEST_F(Readable, EveryTextAndMarkStandsOutInEveryWindowOnLightAndDarkDesktops)
{
    const QPalette desktop = QApplication::palette();
    for (const zel::test::DesktopPalette& palette : zel::test::desktopPalettes())
        eachWindow(palette, [](QWidget& window, const QString& name) {
            Meter meter(window, name);
            meter.measureAll();
            // A window in which nothing was found would have no faults and pass; this makes it
            // fail.
            EXPECT_GT(meter.measured, 0) << name.toStdString() << ": nothing measured";
            for (const QString& fault : meter.faults)
                ADD_FAILURE() << fault.toStdString();
        });
    // The palette belongs to the application, so the tests that follow would otherwise run on the
    // last one measured.
    QApplication::setPalette(desktop);
}

// A field keeps the desktop's field colour, and its edge shows on the
// dialog's background; a grid's row lines show on their rows (chosen rows
// too); the tabs, rows and tool bar labels on the skin's own colours read.
TEST_F(Readable, EveryFieldEdgeRowLineAndSkinLabelStandsOutOnLightAndDarkDesktops)
{
    const QPalette desktop = QApplication::palette();
    // In the grids a row is chosen only where there are at least two body rows, so that lines are
    // judged under a chosen row and under plain ones.
    for (const zel::test::DesktopPalette& palette : zel::test::desktopPalettes())
        eachWindow(palette, [&](QWidget& window, const QString& name) {
            // A chosen row in each grid and list.
            for (CTableCtrl* grid : window.findChildren<CTableCtrl*>())
                if (grid->GetRowCount() > grid->GetFixedRowCount() + 1)
                    grid->SetSelectedRange(grid->GetFixedRowCount(), 0, grid->GetFixedRowCount(),
                                           grid->GetColumnCount() - 1, true);
            if (auto* list = window.findChild<CGalleryListCtrl*>(); list && list->topLevelItemCount() > 0)
                list->topLevelItem(0)->setSelected(true);
            // The choice must be painted before the Meter takes its picture in the next line.
            QCoreApplication::processEvents();
            Meter meter(window, name);
            // Base is the palette's colour for fields, so the expected fill changes with each
            // desktop.
            meter.measureSurfaces(palette.palette.color(QPalette::Base));
            for (const QString& fault : meter.faults)
                ADD_FAILURE() << fault.toStdString();
        });
    QApplication::setPalette(desktop);
}

// The desktop font one, two and four points larger (qt6ct's default is
// one): every label, button, header and column text of every window shows
// whole, or its whole text shows on hover, and every dialog opens inside a
// screen of 1600 by 1000 pixels.
TEST_F(Readable, EveryTextIsWholeOrShownOnHoverInALargerDesktopFont)
{
    const QFont font = QApplication::font();
    const QPalette desktop = QApplication::palette();
    const auto back = qScopeGuard([&] { QApplication::setFont(font); });
    const QRect screen(0, 0, 1600, 1000);
    // The sizes dialogs open in depend on the screen, so on another screen the check at the end
    // would say nothing.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), screen) << "the test's screen";
    // Tells leftPanel() to keep the width of the usual font, as a stored layout would.
    m_usualFont = font;
    for (const int step : {1, 2, 4}) {
        QFont larger = font;
        // Counted from the first font and not from the last step: a desktop font of 9 points is
        // tried at 10, 11 and 13.
        larger.setPointSizeF(font.pointSizeF() + step);
        QApplication::setFont(larger);
        // One palette is enough, since the colours have no part in whether a text fits.
        eachWindow({"light", zel::test::lightDesktopPalette()}, [&](QWidget& window, const QString& name) {
            const QString where = QStringLiteral("%1 at +%2 pt").arg(name).arg(step);
            Whole whole(window, where);
            // Qt's own file dialog lays its texts out itself.
            if (!qobject_cast<QFileDialog*>(&window))
                whole.measureAll();
            for (const QString& fault : whole.faults)
                ADD_FAILURE() << fault.toStdString();
            if (qobject_cast<QDialog*>(&window)) {
                // The frame with the title bar counts, because a title bar off the screen can't be
                // reached.
                const QRect r = window.frameGeometry();
                EXPECT_TRUE(screen.contains(r)) << where.toStdString() << " opens at " << r.x() << "," << r.y() << " "
                                                << r.width() << " x " << r.height();
            }
        });
    }
    QApplication::setPalette(desktop);
}

// A desktop whose platform theme sets the application's palette after
// start-up (or whose scheme changes while the program runs) replaces the
// dialogs' palette too: they would stand on the skin's grey in the desktop's
// text colour. The dialog colours follow.
TEST_F(Readable, DialogColoursOutliveADesktopPaletteSetAfterStartUp)
{
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(zel::test::lightDesktopPalette());
    m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
    m_app.FollowDesktopPalette();
    // The dialogs' background as start-up leaves it; each later palette is compared with this one.
    const QColor background = QApplication::palette("QDialog").color(QPalette::Window);
    // Goes to dark and back to light, so a dialog colour that followed once and then stopped is
    // noticed too.
    for (const bool dark : {true, false}) {
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        // The program answers the palette change while events are handled, so the dialogs' palette
        // is read after that.
        QCoreApplication::processEvents();
        const QPalette dialogs = QApplication::palette("QDialog");
        EXPECT_EQ(dialogs.color(QPalette::Window).name().toStdString(), background.name().toStdString())
            << (dark ? "dark" : "light");
        EXPECT_GE(zel::ui::contrastRatio(dialogs.color(QPalette::WindowText), dialogs.color(QPalette::Window)),
                  zel::ui::kReadableTextContrast)
            << (dark ? "dark" : "light");
    }
    // A desktop theme gives labels a palette of their class (light text):
    // a dialog's labels still read on the dialog's background.
    QApplication::setPalette(zel::test::darkDesktopPalette());
    // Set after the application's palette, which would have replaced it.
    QApplication::setPalette(zel::test::darkDesktopPalette(), "QLabel");
    QCoreApplication::processEvents();
    {
        // A scope of its own, so the dialog is gone before the palettes are put back.
        QDialog dialog;
        auto* label = new QLabel(QStringLiteral("Remote dir"), &dialog);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_GE(zel::ui::contrastRatio(label->palette().color(QPalette::WindowText),
                                         dialog.palette().color(QPalette::Window)),
                  zel::ui::kReadableTextContrast);
        EXPECT_EQ(dialog.palette().color(QPalette::Window).name().toStdString(), background.name().toStdString());
    }
    // Gives labels the general palette again, so that the light label text doesn't reach later
    // tests.
    QApplication::setPalette(QApplication::palette(), "QLabel");
    QApplication::setPalette(desktop);
}

// Escape in a dialog with a Cancel or Close, wherever the focus stands,
// does what that button does: the same result, the dialog closed or kept
// alike. (Qt's own file dialog is left to Qt.)
TEST_F(Readable, EscapeDoesWhatCancelOrCloseDoesInEveryDialog)
{
    const auto cancelOrClose = [](QDialog& d) -> QPushButton* {
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            // The shortcut mark is taken out first, so "&Cancel" and "Cancel" are the same. The
            // comparison is with the English words.
            const QString t = b->text().remove(QLatin1Char('&'));
            if ((t == QLatin1String("Cancel") || t == QLatin1String("Close")) && b->isVisibleTo(&d) && b->isEnabled())
                return b;
        }
        // A dialog without such a button isn't part of this test.
        return nullptr;
    };
    // Every place the focus can stand: the dialog and each control a Tab or
    // a click reaches.
    const auto stops = [](QDialog& d) {
        // The dialog itself comes first, for the case that no control has the focus. A control
        // with a focus proxy is left out, because setFocus() on it would land on another one.
        QList<QWidget*> all{&d};
        for (QWidget* w : d.findChildren<QWidget*>())
            if (w->isVisibleTo(&d) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                all.append(w);
        return all;
    };
    int dialogs = 0;
    for (const Window& w : everyWindow()) {
        std::unique_ptr<QWidget> owned;
        auto* dialog = qobject_cast<QDialog*>(w.open(owned));
        if (!dialog || qobject_cast<QFileDialog*>(dialog))
            continue;
        const QString name = QLatin1String(w.name);
        dialog->show();
        QCoreApplication::processEvents();
        // Counted before the button is pressed, since nothing in a closed dialog is visible.
        const int count = int(stops(*dialog).size());
        QPushButton* button = cancelOrClose(*dialog);
        if (!button)
            continue;
        ++dialogs;
        // The first dialog shows what the button does; it is the measure for Escape in the dialogs
        // opened after it.
        button->click();
        QCoreApplication::processEvents();
        const bool keptOpen = dialog->isVisible();
        const int result = dialog->result();
        // Closed and deleted before the next is opened, so that two of the same kind never stand
        // side by side.
        owned.reset();
        // Each place gets a new dialog, since Escape may have closed the last one.
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<QWidget> again;
            auto* d = qobject_cast<QDialog*>(w.open(again));
            ASSERT_TRUE(d) << name.toStdString();
            d->show();
            QCoreApplication::processEvents();
            const QList<QWidget*> places = stops(*d);
            // The place is found again by its number, which works only if the new dialog has the
            // same controls.
            ASSERT_EQ(places.size(), count) << name.toStdString();
            QWidget* at = places[i];
            at->setFocus();
            // Sent to the control itself, so one that keeps Escape for its own use, and does not
            // pass it on, is found out.
            QTest::keyClick(at, Qt::Key_Escape);
            QCoreApplication::processEvents();
            const std::string where = QStringLiteral("%1, Escape on %2 %3")
                                          .arg(name, QLatin1String(at->metaObject()->className()), at->objectName())
                                          .toStdString();
            EXPECT_EQ(d->isVisible(), keptOpen) << where;
            // A dialog that stays open hasn't been given a result yet, so there is nothing to
            // compare.
            if (!keptOpen) {
                EXPECT_EQ(d->result(), result) << where;
            }
        }
    }
    // Guards against passing with nothing tried: at least 16 dialogs must have had a Cancel or
    // Close to compare with.
    EXPECT_GT(dialogs, 15);
}
