#pragma once

// Qt
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTreeWidget>

// System
#include <functional>
#include <utility>

class CZELDB;

// The list of galleries (the left panel's, the copy-to-gallery dialog's):
// one column of gallery names, each row holding its gallery id, painted
// over the row bitmaps, with a tool tip per cell describing the gallery.
//
// Every change of the selection or of the current row (mouse, key or
// program) first asks the owner's handler, which may refuse it.
class CGalleryListCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int GalleryIdRole = Qt::UserRole;

    explicit CGalleryListCtrl(QWidget* parent = nullptr);

    // The catalogue the tool tips read; none: no tips.
    void setDatabase(CZELDB* db) { m_db = db; }
    // Asked before a change; false refuses it.
    void setSelectionChangingHandler(std::function<bool()> handler) { m_changing = std::move(handler); }
    // The owner's drag of the selected row; none: rows are not dragged.
    void setDragHandler(std::function<void()> handler);
    // Row pictures (not selected, selected) and the names' font.
    void setRowBitmaps(const QPixmap& normal, const QPixmap& selected);
    void setNameFont(const QFont& font);
    const QPixmap& rowBitmap(bool selected) const { return selected ? m_selectedRow : m_normalRow; }
    // The darkest and the lightest colour of a row picture where its text
    // stands.
    std::pair<QColor, QColor> rowBitmapShades(bool selected) const
    {
        return selected ? m_selectedShades : m_normalShades;
    }
    const QFont& nameFont() const { return m_nameFont; }

    // Appends a row; the name is shown as typed.
    QTreeWidgetItem* addGallery(const QString& name, int galleryId);
    static int galleryId(const QTreeWidgetItem* item);
    QTreeWidgetItem* findGallery(int galleryId) const;
    // The first selected row's gallery id, -1 when none.
    int selectedGalleryId() const;

    // The cell under a viewport point as row x 1024 + column + 1, with its
    // rectangle cut at the viewport's right edge; -1 off every cell.
    int toolHitTest(const QPoint& point, QRect* cell = nullptr) const;
    // The tip of a tool id: the gallery's pending state is refreshed first.
    QString toolTipText(int toolId) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    friend class GalleryListSelectionModel;
    bool askChange() const { return !m_changing || m_changing(); }

    CZELDB* m_db = nullptr;
    std::function<bool()> m_changing;
    std::function<void()> m_drag;
    QPixmap m_normalRow;
    QPixmap m_selectedRow;
    std::pair<QColor, QColor> m_normalShades;
    std::pair<QColor, QColor> m_selectedShades;
    QFont m_nameFont;
    int m_lastToolId = -1;
    QString m_lastTip;
};
