#pragma once

// Local
#include "store/thumbs/TNStorage.h"

// Qt
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

// System
#include <cstdint>

class QPainter;

namespace zel::content {

// Cell geometry shared by the thumbnail view, the tile view and the thumbnail
// creation.
constexpr int kThumbSize = 120;  // asked of thumbnail creation; picture area of a thumbnail cell
constexpr int kThumbMargin = 4;  // around the picture of a thumbnail cell
constexpr int kThumbSpacing = 2; // between thumbnail cells
constexpr int kTileMargin = 1;
constexpr int kTileSpacing = 1;

// The program's cell bitmaps by their old resource numbers.
enum CellBitmap : int {
    IDB_CELL_NORMAL = 440,
    IDB_CELL_SELECTED = 441,
    IDB_CELL_WAITING = 475,   // order state 1
    IDB_CELL_DELIVERED = 476, // order state 2
    IDB_PLACEHOLDER = 374,
};
// The cell cards (128 x 168) and the placeholder (62 x 79, 16 colours), drawn
// for this program once and kept for the run; a null image for other numbers.
QImage cellBitmap(int id);

// The caption colour of the thumbnail cells: `wanted` (the ClrSelTabText
// setting) where it reads well on every card, else `fallback` (the desktop's
// text colour) where that does, else black or white, whichever contrasts
// more. The cards are light, so a light setting made for the dark panel
// would leave the captions unreadable.
QColor captionColour(const QColor& wanted, const QColor& fallback);

// "Arial" 9 pt (fontconfig substitutes) and its line height, four thirds of
// the character height; made once. Needs a GUI application.
const QFont& captionFont();
int captionLineHeight();

// A colour of the settings (0x00BBGGRR) as Qt's.
inline QColor settingsColour(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The cell metrics of one drawn view type.
struct CellMetrics
{
    bool tile = false;
    int imageWidth = kThumbSize;
    int imageHeight = kThumbSize;
    int frameWidth = kThumbMargin;
    int frameHeight = kThumbMargin;
    int lineHeight = 0; // caption line; thumbnail view only
    int gapX = kThumbSpacing;
    int gapY = kThumbSpacing;

    int cellWidth() const { return imageWidth + 2 * frameWidth; }
    int cellHeight() const { return imageHeight + 2 * (lineHeight + frameHeight); }
    int columnPitch() const { return cellWidth() + gapX; }
    int rowPitch() const { return cellHeight() + gapY; }

    static CellMetrics thumbnail();
    // The tile view at a tile size (the TileSize settings).
    static CellMetrics tiles(int tileWidth, int tileHeight);
};

} // namespace zel::content

// A list item of the views and of the store comparison: the store's header
// plus the server image id of a gallery image.
struct TNHeaderItem : TN_Header
{
    std::uint32_t serverImageId = 0;
};

// One outcome of the thumbnail provider. Kind 1 read, 2 created, 4 removed,
// 5 end of batch. `batch` tells which provider made it, so that a result of
// a replaced provider is never applied to the list that followed it.
struct TNResult
{
    int kind = 0;
    TNHeaderItem item;
    QImage thumbnail;
    // A stored thumbnail not yet decoded (kind 1, `thumbnail` null); its
    // size is item.tnWidth x item.tnHeight.
    QByteArray encoded;
    std::uint64_t batch = 0;
};

// One cell of the thumbnail and tile views: an image file, its thumbnail,
// caption, info text, selection and order state. A plain value owned by the
// view's lists; the thumbnail is a QImage copy, independent of any store.
class CThumbItem
{
public:
    explicit CThumbItem(std::uint32_t id);

    // Path = folder + '/' + name (the name alone for an empty folder); file
    // time, file size, gallery id, image id and server image id from the
    // item. The listing stats every file, so its size is known before any
    // thumbnail or store record.
    void FillBasic(const QString& folder, const TNHeaderItem& item);
    // File size, the seven information words and the info text.
    void FillFromRecord(const TN_Header& item);
    // After a rotation: time, size, information, info text and thumbnail.
    void FillFromStoreRecord(const TN_Record& record);
    void ToHeaderItem(TNHeaderItem& item) const;
    void SetBitmap(const QImage& thumbnail);
    // A stored thumbnail, decoded when first drawn or asked for: a folder
    // of thousands holds only the store's encoded bytes.
    void SetEncoded(const QByteArray& encoded, QSize size);
    // The thumbnail, decoded now if it came encoded. Bytes that can't be
    // decoded leave the item without a thumbnail and mark it damaged: the
    // view drops the store's record and makes the thumbnail again.
    const QImage& thumbnail() const;
    // True when the mark changed (the caller redraws the cell).
    bool SetSelected(bool selected);
    bool SetState(int state);

    QString fileName() const;
    // The cell in view coordinates.
    QRect cellRect(const zel::content::CellMetrics& m) const;
    // The thumbnail inside the cell (cell-relative); empty without one.
    QRect GetThumbRect(const zel::content::CellMetrics& m) const;
    // Thumbnail view: the caption line (view coordinates) when the file name
    // does not fit into it; false in the tile view or when it fits.
    bool GetTruncatedNameRect(const zel::content::CellMetrics& m, QRect& rect) const;
    // Draws the cell at its position; `textColour` from captionColour.
    void Draw(QPainter& painter, const zel::content::CellMetrics& m, const QColor& textColour) const;

    std::uint32_t m_id;
    // Filled from m_encoded by thumbnail() when first needed.
    mutable QImage m_thumbnail;
    mutable QByteArray m_encoded;
    QSize m_encodedSize;
    mutable bool m_hasThumbnail = false;
    // Its stored thumbnail failed to decode; cleared by a new thumbnail.
    mutable bool m_damaged = false;
    QString m_path;
    QString m_infoText; // "%dx%dx%dbit %.0fKB"
    qint64 m_fileSize = -1; // negative: unknown
    std::uint32_t m_fileTime = 0;
    TNInfoWords m_fileInfo{};
    int m_galleryId = -1;
    int m_imageId = -1;
    int m_serverImageId = -1;
    bool m_selected = false;
    bool m_anchor = false;
    int m_orderImageId = 0;
    int m_state = 0; // 0 normal, 1 waiting for the order, 2 order image delivered
    int m_dropGroup = 0; // a drop's reordering: 0 before the drop point, 1 dragged, 2 after
    int m_x = 0;
    int m_y = 0;

private:
    void dropTileCopy();

    // The thumbnail scaled to the tile's picture once per tile size.
    mutable QImage m_tileImage;
    mutable QSize m_tileImageFor;
};
