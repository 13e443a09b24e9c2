/*
 * Shows galleries as a one-column list whose rows carry their id in GalleryIdRole, and lets the
 * list refuse selection changes. The selection model works out whether a request would alter
 * anything and asks the list first, so a refusal leaves selection and current row as they were. A
 * delegate paints rows from the bitmaps, shades and font the list stores. Tips run from
 * viewportEvent through toolHitTest to toolTipText, which turns a cell number back into a row and
 * reads the database.
 */
#include "ui/left/GalleryListCtrl.h"

#include "store/db/CZELDB.h"
#include "core/ui/Contrast.h"
#include "ui/left/PanelLogic.h"

// Qt
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>

// Asks the list before any change, whoever makes it: the view's mouse and
// key handling and programs all end in these calls.
class GalleryListSelectionModel : public QItemSelectionModel
{
public:
    GalleryListSelectionModel(QAbstractItemModel* model, CGalleryListCtrl* list)
        : QItemSelectionModel(model, list), m_list(list)
    {
    }

    // Requests that leave the selected rows as they are go to the base unasked, as do those
    // arriving from setCurrentIndex, which has already asked.
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        if (!m_inside && changes(selection, command) && !m_list->askChange())
            return;
        QItemSelectionModel::select(selection, command);
    }
    using QItemSelectionModel::select;

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        // Moving the current row counts as a change even under NoUpdate. On the same index only a
        // command that alters the selection counts, so selecting the selected row again asks
        // nothing.
        const bool change = index != currentIndex() ||
                            (command != NoUpdate && changes(QItemSelection(index, index), command));
        if (change && !m_list->askChange())
            return;
        // The selection the base makes from here is the change just allowed.
        m_inside = true;
        // The base calls the virtual select() from in here; without m_inside the list would be
        // asked twice for one click.
        QItemSelectionModel::setCurrentIndex(index, command);
        m_inside = false;
    }

private:
    // Whether the command alters the set of selected rows.
    bool changes(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) const
    {
        // Replays the command on plain row numbers and compares the result with what is selected
        // now. With row 2 selected, ClearAndSelect on row 2 ends in {2} again, so nothing changes;
        // on row 5 it gives {5}, and Toggle on row 2 gives the empty set, so both count as
        // changes.
        QSet<int> now;
        for (const QModelIndex& i : selectedIndexes())
            now.insert(i.row());
        QSet<int> next = command.testFlag(Clear) ? QSet<int>() : now;
        for (const QModelIndex& i : selection.indexes()) {
            // Toggle flips once per index, which equals once per row only because the list has a
            // single column.
            if (command.testFlag(Toggle))
                next.contains(i.row()) ? void(next.remove(i.row())) : void(next.insert(i.row()));
            else if (command.testFlag(Select))
                next.insert(i.row());
            else if (command.testFlag(Deselect))
                next.remove(i.row());
        }
        return next != now;
    }

    CGalleryListCtrl* m_list;
    bool m_inside = false;
};

namespace {
// Rows: the row bitmap stretched over the row, the name 10 pixels in, one
// line, centred, cut with an ellipsis. Text is drawn without mnemonics, so
// an ampersand shows as typed.
class GalleryRowDelegate : public QStyledItemDelegate
{
public:
    explicit GalleryRowDelegate(CGalleryListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPixmap& bitmap = m_list->rowBitmap(selected);
        painter->save();
        QColor textColour = option.palette.color(QPalette::Text);
        if (!bitmap.isNull()) {
            painter->drawPixmap(option.rect, bitmap);
            // The row's picture is the skin's own colour: the text takes a
            // colour that reads on it.
            const auto [darkest, lightest] = m_list->rowBitmapShades(selected);
            textColour = zel::ui::readableTextColour(darkest, lightest, textColour);
        } else if (selected) {
            // Without row pictures the selection shows in the desktop's colours.
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
            textColour = option.palette.color(QPalette::HighlightedText);
        }
        QRect text = option.rect.adjusted(10, 0, 0, 0);
        // A row's picture (the copy dialog's gallery icon) before its name.
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            // An icon size that was never set is invalid, so 16 by 16 is used. In a row starting
            // at x 0 such an icon covers 2 to 17, and the name starts at 23 instead of 10.
            const QSize size = m_list->iconSize().isValid() ? m_list->iconSize() : QSize(16, 16);
            const QRect place(QPoint(option.rect.left() + 2,
                                     option.rect.top() + (option.rect.height() - size.height()) / 2),
                              size);
            icon.paint(painter, place);
            text.setLeft(place.right() + 6);
        }
        painter->setFont(m_list->nameFont());
        painter->setPen(textColour);
        const QString name = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                               Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The row must hold the name font, which the base hint does not take into account, plus 8
        // spare pixels: a font 15 pixels high needs at least 23.
        size.setHeight(std::max(size.height(), QFontMetrics(m_list->nameFont()).height() + 8));
        if (!index.data(Qt::DecorationRole).value<QIcon>().isNull())
            size.setHeight(std::max(size.height(), m_list->iconSize().height() + 4));
        return size;
    }

private:
    CGalleryListCtrl* m_list;
};
} // namespace

CGalleryListCtrl::CGalleryListCtrl(QWidget* parent) : QTreeWidget(parent), m_nameFont(font())
{
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("Gallery Name")});
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new GalleryRowDelegate(this)); // owned by the list
    // The view does not delete a selection model it replaces, so the old one is remembered and
    // freed once the new one is in place.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new GalleryListSelectionModel(model(), this)); // owned by the list
    delete old;
    setMouseTracking(true);
}

void CGalleryListCtrl::setRowBitmaps(const QPixmap& normal, const QPixmap& selected)
{
    m_normalRow = normal;
    m_selectedRow = selected;
    // The picture is stretched over the row: every pixel may stand behind
    // some of the text.
    const auto shades = [](const QPixmap& p) {
        const QImage image = p.toImage();
        QColor darkest, lightest;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (!darkest.isValid() || c.lightnessF() < darkest.lightnessF())
                    darkest = c;
                if (!lightest.isValid() || c.lightnessF() > lightest.lightnessF())
                    lightest = c;
            }
        return std::make_pair(darkest, lightest);
    };
    // Scanned once here rather than at every paint. A null pixmap gives an empty image and invalid
    // colours, which paint never reads because it tests the bitmap first.
    m_normalShades = shades(normal);
    m_selectedShades = shades(selected);
    viewport()->update();
}

void CGalleryListCtrl::setNameFont(const QFont& font)
{
    m_nameFont = font;
    doItemsLayout();
}

QTreeWidgetItem* CGalleryListCtrl::addGallery(const QString& name, int id)
{
    auto* item = new QTreeWidgetItem(this); // owned by the list
    item->setText(0, name);
    item->setData(0, GalleryIdRole, id);
    return item;
}

// An empty handler switches dragging off altogether; with one set, rows can be dragged out but the
// list takes no drops.
void CGalleryListCtrl::setDragHandler(std::function<void()> handler)
{
    m_drag = std::move(handler);
    setDragEnabled(static_cast<bool>(m_drag));
    setDragDropMode(m_drag ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

// Replaces the view's own drag of item data. The offered actions are ignored, so the handler
// decides what to offer.
void CGalleryListCtrl::startDrag(Qt::DropActions)
{
    if (m_drag)
        m_drag();
}

int CGalleryListCtrl::galleryId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, GalleryIdRole).toInt() : -1;
}

QTreeWidgetItem* CGalleryListCtrl::findGallery(int id) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (galleryId(topLevelItem(i)) == id)
            return topLevelItem(i);
    return nullptr;
}

int CGalleryListCtrl::selectedGalleryId() const
{
    // The selection model is the truth: the items' own flags follow the
    // model the widget was made with, not the one the list installs.
    int first = -1;
    // selectedRows() promises no order, so the topmost row is picked: with rows 4 and 2 selected,
    // row 2 answers.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first < 0 ? -1 : galleryId(topLevelItem(first));
}

// Numbers the cell under the point as row * 1024 + column + 1, or gives -1 when no cell is there.
// Row 3, column 0 becomes 3073. The added 1 keeps ids above zero, which toolTipText relies on;
// cell may be null and is written only on a hit.
int CGalleryListCtrl::toolHitTest(const QPoint& point, QRect* cell) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return -1;
    int left = visualRect(index).left() - header()->sectionViewportPosition(index.column());
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        const int width = header()->sectionSize(logical);
        if (point.x() >= left && point.x() < left + width) {
            const QRect rect = visualRect(index);
            if (cell)
                *cell = QRect(left, rect.top(), std::min(width, viewport()->width() - left), rect.height());
            return index.row() * 1024 + logical % 1024 + 1;
        }
        left += width;
    }
    return -1;
}

QString CGalleryListCtrl::toolTipText(int toolId) const
{
    if (toolId <= 0 || !m_db)
        return QString();
    // Undoes toolHitTest's numbering: (3073 - 1) / 1024 is row 3. The column is dropped, so the
    // tip depends on the row alone.
    const QTreeWidgetItem* item = topLevelItem((toolId - 1) / 1024);
    const int id = galleryId(item);
    if (!m_db->GetGallery(id))
        return QString();
    m_db->CheckGalleryDone(id); // the state shown is today's
    // The record is fetched afresh after the check instead of keeping a pointer from before it.
    const GalleryRecord* gallery = m_db->GetGallery(id);
    return gallery ? zel::left::galleryTipText(*gallery, m_db->GetGalleryRootPath(*gallery)) : QString();
}

bool CGalleryListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRect cell;
        const int id = toolHitTest(help->pos(), &cell);
        if (id < 0) {
            m_lastToolId = -1;
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // While the tip for the same cell stays visible its text is reused, sparing a database
        // check per tooltip event. Once hidden, it is built anew.
        if (id != m_lastToolId || !QToolTip::isVisible()) {
            m_lastToolId = id;
            m_lastTip = toolTipText(id);
        }
        if (m_lastTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_lastTip, viewport(), cell);
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}
