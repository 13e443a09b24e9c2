/*
 * Builds and paints the picture cells of the thumbnail and tile views. Card backgrounds and the
 * placeholder are drawn on first request and kept in caches behind mutexes, while CellMetrics
 * supplies the geometry for painting and rectangle queries alike. An item takes its thumbnail as a
 * ready image or as encoded bytes, which thumbnail() decodes when the picture is first needed.
 * Draw picks a card, then scales the picture in tile view or paints it at its own size in
 * thumbnail view. Items change mutable fields even in const calls and hold no lock, so one item
 * must not be used by two threads at once.
 */
#include "ui/content/ThumbItem.h"

// Local
#include "core/ui/Contrast.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

// System
#include <algorithm>
#include <map>
#include <mutex>

namespace zel::content {
namespace {

QImage drawCard(QColor top, QColor bottom, QColor border)
{
    QImage card(128, 168, QImage::Format_RGB32);
    QPainter p(&card);
    QLinearGradient gradient(0, 0, 0, card.height());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    p.fillRect(card.rect(), gradient);
    p.setPen(border);
    // The outline pen paints one pixel past a rectangle's width and height, so the rectangle is
    // shrunk by one to keep the right and bottom edges inside the image.
    p.drawRect(card.rect().adjusted(0, 0, -1, -1));
    p.setPen(top.lighter(115));
    p.drawLine(1, 1, card.width() - 2, 1);
    return card;
}

// A sheet with a folded corner and a hill under a sun, in 16 colours.
QImage drawPlaceholder()
{
    QImage sheet(62, 79, QImage::Format_RGB32);
    sheet.fill(QColor(192, 192, 192));
    QPainter p(&sheet);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::white);
    const QPolygon page({QPoint(4, 2), QPoint(44, 2), QPoint(57, 15), QPoint(57, 76), QPoint(4, 76)});
    p.drawPolygon(page);
    p.drawPolyline(QPolygon({QPoint(44, 2), QPoint(44, 15), QPoint(57, 15)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 0));
    p.drawEllipse(QPoint(40, 30), 5, 5);
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(QPolygon({QPoint(8, 66), QPoint(24, 38), QPoint(36, 56), QPoint(44, 46), QPoint(54, 66)}));
    // Painting has to end before the conversion below reads the sheet's pixels.
    p.end();
    QVector<QRgb> palette{qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),   qRgb(128, 128, 0),
                          qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128), qRgb(192, 192, 192),
                          qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
                          qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255)};
    // The colours painted above are all palette entries, so threshold matching keeps them exact
    // instead of scattering dots.
    return sheet.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

QImage drawBitmap(int id)
{
    switch (id) {
    case IDB_CELL_NORMAL:
        return drawCard(QColor(246, 246, 246), QColor(196, 196, 196), QColor(150, 150, 150));
    case IDB_CELL_SELECTED:
        return drawCard(QColor(206, 226, 252), QColor(84, 140, 222), QColor(40, 90, 170));
    case IDB_CELL_WAITING:
        return drawCard(QColor(252, 214, 214), QColor(214, 70, 70), QColor(160, 40, 40));
    case IDB_CELL_DELIVERED:
        return drawCard(QColor(236, 214, 250), QColor(150, 86, 200), QColor(100, 50, 150));
    case IDB_PLACEHOLDER:
        return drawPlaceholder();
    default:
        return QImage();
    }
}

// The largest rectangle of `picture`'s aspect that fits `area`, centred;
// coordinates truncated towards zero.
QRect fitInto(QSize picture, const QRect& area)
{
    // An empty picture or area gives an empty rectangle, which also keeps the divisions below from
    // dividing by zero.
    if (picture.isEmpty() || area.isEmpty())
        return QRect();
    const qint64 pw = picture.width(), ph = picture.height();
    // Compares the aspects by cross-multiplying in 64 bits, without fractions or int overflow. A
    // 120x80 picture in a 100x100 area gives 8000 >= 12000, false, so the width is filled: the
    // height is 100 * 80 / 120 = 66 and the top margin (100 - 66) / 2 = 17.
    if (ph * area.width() >= qint64(area.height()) * pw) {
        const int w = int(area.height() * pw / ph);
        return QRect(area.x() + (area.width() - w) / 2, area.y(), w, area.height());
    }
    const int h = int(area.width() * ph / pw);
    return QRect(area.x(), area.y() + (area.height() - h) / 2, area.width(), h);
}

// The order state outranks the selection: a selected cell in state 1 still shows the waiting card,
// so selection is visible only in state 0.
int cardFor(const CThumbItem& item)
{
    if (item.m_state == 1)
        return IDB_CELL_WAITING;
    if (item.m_state != 0)
        return IDB_CELL_DELIVERED;
    return item.m_selected ? IDB_CELL_SELECTED : IDB_CELL_NORMAL;
}

// The card fitted to a tile once per tile size: the centre part where the
// card is larger than the cell, stretched where it is smaller.
QImage tileCard(int id, QSize cell)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, QImage> cache;
    // Held while cellBitmap takes its own mutex. The order is always this one first, so cellBitmap
    // must never call back into tileCard.
    std::lock_guard lock(mutex);
    QImage& cached = cache[{id, cell.width(), cell.height()}];
    if (cached.isNull()) {
        const QImage card = cellBitmap(id);
        QRect source = card.rect();
        // setLeft keeps the right edge and so changes the width, which is why setWidth follows.
        // For a 102 wide cell the 128 wide card is cut from x = 13, 102 pixels across.
        if (card.width() > cell.width())
            source.setLeft((card.width() - cell.width()) / 2), source.setWidth(cell.width());
        if (card.height() > cell.height())
            source.setTop((card.height() - cell.height()) / 2), source.setHeight(cell.height());
        cached = card.copy(source).scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return cached;
}

} // namespace

// Returns a QImage by value, which shares its pixels with the cached one, so no reference into the
// map outlives the lock. An unknown number is cached too, as a null image.
QImage cellBitmap(int id)
{
    static std::mutex mutex;
    static std::map<int, QImage> bitmaps;
    std::lock_guard lock(mutex);
    auto it = bitmaps.find(id);
    if (it == bitmaps.end())
        it = bitmaps.emplace(id, drawBitmap(id)).first;
    return it->second;
}

namespace {

// The least contrast of `text` with the card backgrounds behind the middle
// of the two caption lines.
double leastCaptionContrast(const QColor& text)
{
    const CellMetrics m = CellMetrics::thumbnail();
    // 21 is the highest contrast ratio there is, that of black on white, so the first measured
    // value can only lower it.
    double least = 21.0;
    for (int id : {IDB_CELL_NORMAL, IDB_CELL_SELECTED, IDB_CELL_WAITING, IDB_CELL_DELIVERED}) {
        const QImage card = cellBitmap(id);
        for (int line = 0; line < 2; ++line) {
            // Thumbnail cells paint the card unscaled from their top left corner, so a cell row is
            // also a card row. With a line height of 20 the samples lie at 4 + 120 + 10 = 134 and
            // at 154. The positions must follow the caption lines in Draw.
            const int y = m.frameHeight + m.imageHeight + line * m.lineHeight + m.lineHeight / 2;
            least = std::min(least, zel::ui::contrastRatio(text, QColor(card.pixel(card.width() / 2, y))));
        }
    }
    return least;
}

} // namespace

QColor captionColour(const QColor& wanted, const QColor& fallback)
{
    for (const QColor& c : {wanted, fallback})
        if (leastCaptionContrast(c) >= zel::ui::kReadableTextContrast)
            return c;
    const QColor black(Qt::black), white(Qt::white);
    // Neither colour passed, so the better worst case wins, and a tie goes to black.
    return leastCaptionContrast(black) >= leastCaptionContrast(white) ? black : white;
}

const QFont& captionFont()
{
    static const QFont font = [] {
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(9);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

int captionLineHeight()
{
    static const int height = [] {
        const int h = QFontMetrics(captionFont()).height();
        // Adding 1 before dividing by 3 rounds to nearest: a height of 14 gives 57 / 3 = 19 for
        // 18.67, and 13 gives 53 / 3 = 17 for 17.33.
        return (h * 4 + 1) / 3; // MulDiv(h, 4, 3), rounded
    }();
    return height;
}

CellMetrics CellMetrics::thumbnail()
{
    CellMetrics m;
    m.lineHeight = captionLineHeight();
    return m;
}

CellMetrics CellMetrics::tiles(int tileWidth, int tileHeight)
{
    CellMetrics m;
    m.tile = true;
    m.imageWidth = tileWidth;
    m.imageHeight = tileHeight;
    m.frameWidth = m.frameHeight = kTileMargin;
    // Without caption lines the cell is just the picture and its margins: a 100x80 tile makes a
    // 102x82 cell.
    m.lineHeight = 0;
    m.gapX = m.gapY = kTileSpacing;
    return m;
}

} // namespace zel::content

using namespace zel::content;

CThumbItem::CThumbItem(std::uint32_t id) : m_id(id) {}

// Leaves the information words, info text and thumbnail as they were; those come from the other
// fill methods and the setters.
void CThumbItem::FillBasic(const QString& folder, const TNHeaderItem& item)
{
    m_path = folder.isEmpty() ? item.name : folder + QLatin1Char('/') + item.name;
    m_fileTime = item.fileTime;
    m_fileSize = item.fileSize;
    m_galleryId = int(item.galleryId);
    m_imageId = int(item.imageId);
    m_serverImageId = int(item.serverImageId);
}

void CThumbItem::FillFromRecord(const TN_Header& item)
{
    m_fileSize = item.fileSize;
    m_fileInfo = item.info;
    // Words 2, 3 and 4 are shown as width, height and bit depth. With 3000, 2000, 24 and 1536000
    // bytes the text is "3000x2000x24bit 1500KB".
    m_infoText = QString::asprintf("%dx%dx%dbit %.0fKB", int(m_fileInfo[2]), int(m_fileInfo[3]), int(m_fileInfo[4]),
                                   double(m_fileSize) / 1024.0);
}

void CThumbItem::FillFromStoreRecord(const TN_Record& record)
{
    TN_Header h;
    h.fileTime = record.fileTime;
    h.fileSize = record.fileSize;
    // The record keeps bits per pixel last; the item's words follow the list order.
    h.info = record.info;
    // Words 4, 5, 6 are taken from the record's 6, 4, 5. Reading from the record and not from h
    // matters, as h's own words are overwritten along the way.
    h.info[4] = record.info[6];
    h.info[5] = record.info[4];
    h.info[6] = record.info[5];
    // Set here because FillFromRecord does not take over the header's time.
    m_fileTime = record.fileTime;
    FillFromRecord(h);
    SetBitmap(record.thumbnail);
}

void CThumbItem::ToHeaderItem(TNHeaderItem& item) const
{
    item.name = fileName();
    item.fileTime = m_fileTime;
    // An unknown size (negative) goes out as 0, since the header's field is unsigned.
    item.fileSize = m_fileSize < 0 ? 0 : std::uint32_t(m_fileSize);
    item.id = m_id;
    item.galleryId = std::uint32_t(m_galleryId);
    item.imageId = std::uint32_t(m_imageId);
    item.info = m_fileInfo;
    // The nominal cell size is written, whatever the size of the thumbnail held.
    item.tnWidth = kThumbSize;
    item.tnHeight = kThumbSize;
    item.serverImageId = std::uint32_t(m_serverImageId);
}

void CThumbItem::dropTileCopy()
{
    // The tile picture is made again from the new thumbnail at the next
    // draw, even one of the same size as the last.
    m_tileImage = QImage();
    m_tileImageFor = QSize();
}

void CThumbItem::SetBitmap(const QImage& thumbnail)
{
    m_thumbnail = thumbnail;
    // Bytes left here would be decoded by the next thumbnail() call and replace the new picture.
    m_encoded.clear();
    m_hasThumbnail = true;
    m_damaged = false;
    dropTileCopy();
}

void CThumbItem::SetEncoded(const QByteArray& encoded, QSize size)
{
    // The old picture goes at once, so that it cannot be taken for the new one before the bytes
    // are decoded.
    m_thumbnail = QImage();
    m_encoded = encoded;
    m_encodedSize = size;
    m_hasThumbnail = true;
    m_damaged = false;
    dropTileCopy();
}

const QImage& CThumbItem::thumbnail() const
{
    if (!m_encoded.isEmpty()) {
        // Once only: bytes that can't be decoded, or that hold a picture far
        // beyond the cell (never decoded), leave the placeholder until the
        // thumbnail is made again from the file.
        if (zel::thumbs::decodeStoredPicture(m_encoded, QSize(kThumbSize, kThumbSize), m_thumbnail) !=
            zel::imaging::Success) {
            m_thumbnail = QImage();
            m_hasThumbnail = false;
            m_damaged = true;
        }
        // Cleared after success and failure alike: empty bytes are what stops a second decode, and
        // they make GetThumbRect use the real picture's size.
        m_encoded.clear();
    }
    return m_thumbnail;
}

bool CThumbItem::SetSelected(bool selected)
{
    const bool changed = m_selected != selected;
    m_selected = selected;
    return changed;
}

bool CThumbItem::SetState(int state)
{
    const bool changed = m_state != state;
    m_state = state;
    return changed;
}

QString CThumbItem::fileName() const
{
    const int slash = m_path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? m_path : m_path.mid(slash + 1);
}

QRect CThumbItem::cellRect(const CellMetrics& m) const
{
    return QRect(m_x, m_y, m.cellWidth(), m.cellHeight());
}

QRect CThumbItem::GetThumbRect(const CellMetrics& m) const
{
    // The size alone: an encoded thumbnail knows it without decoding.
    const QSize size = m_encoded.isEmpty() ? m_thumbnail.size() : m_encodedSize;
    if (!m_hasThumbnail || size.isEmpty())
        return QRect();
    if (m.tile) {
        const QRect area(m.frameWidth, m.frameHeight, m.imageWidth, m.imageHeight);
        return fitInto(size, area);
    }
    const int w = size.width(), h = size.height();
    // The picture is centred unscaled: one of 120x80 in a 128 wide cell lands at x = 4, y = 4 +
    // (120 - 80) / 2 = 24.
    return QRect((m.cellWidth() - w) / 2, m.frameHeight + (m.imageHeight - h) / 2, w, h);
}

bool CThumbItem::GetTruncatedNameRect(const CellMetrics& m, QRect& rect) const
{
    if (m.tile)
        return false;
    // Measures with the font and width that Draw uses to shorten the name, so the answer matches
    // what is on screen. `rect` is untouched when the result is false.
    if (QFontMetrics(captionFont()).horizontalAdvance(fileName()) <= m.imageWidth)
        return false;
    rect = QRect(m_x + m.frameWidth, m_y + m.frameHeight + m.imageHeight, m.imageWidth, m.lineHeight);
    return true;
}

void CThumbItem::Draw(QPainter& painter, const CellMetrics& m, const QColor& textColour) const
{
    const QRect cell = cellRect(m);
    if (m.tile) {
        painter.drawImage(cell.topLeft(), tileCard(cardFor(*this), cell.size()));
        const QRect area = cell.adjusted(m.frameWidth, m.frameHeight, -m.frameWidth, -m.frameHeight);
        // thumbnail() must run before m_thumbnail is used below, as it may decode now. If that
        // fails it returns a null image and the placeholder is drawn.
        if (m_hasThumbnail && !thumbnail().isNull()) {
            const QRect target = fitInto(m_thumbnail.size(), area);
            // Comparing sizes is enough, because the setters reset the copy through dropTileCopy
            // whenever the picture changes.
            if (m_tileImageFor != target.size()) {
                m_tileImage = m_thumbnail.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_tileImageFor = target.size();
            }
            painter.drawImage(target.topLeft(), m_tileImage);
        } else {
            const QImage placeholder = cellBitmap(IDB_PLACEHOLDER);
            painter.drawImage(fitInto(placeholder.size(), area), placeholder);
        }
        return;
    }

    const QImage card = cellBitmap(cardFor(*this));
    // Takes the card's top left part at cell size, without scaling. With a line height of 20 the
    // cell is 120 + 2 * (20 + 4) = 168 high, exactly the card.
    painter.drawImage(cell.topLeft(), card, QRect(QPoint(0, 0), cell.size()));
    const QPoint centre(cell.x() + m.frameWidth + m.imageWidth / 2, cell.y() + m.frameHeight + m.imageHeight / 2);
    if (m_hasThumbnail && !thumbnail().isNull()) {
        painter.drawImage(GetThumbRect(m).translated(cell.topLeft()).topLeft(), m_thumbnail);
    } else {
        const QImage placeholder = cellBitmap(IDB_PLACEHOLDER);
        // Unlike in tile view, the placeholder keeps its own size: 62 wide around centre 64 starts
        // 33 pixels into the cell.
        painter.drawImage(centre - QPoint(placeholder.width() / 2, placeholder.height() / 2), placeholder);
    }
    painter.setFont(captionFont());
    painter.setPen(textColour);
    const QFontMetrics metrics(captionFont());
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    QRect line(cell.x() + m.frameWidth, cell.y() + m.frameHeight + m.imageHeight, m.imageWidth, m.lineHeight);
    painter.drawText(line, flags, metrics.elidedText(fileName(), Qt::ElideRight, line.width()));
    if (!m_infoText.isEmpty()) {
        // The info text takes the second caption line, which cellHeight reserves even when the
        // text is empty.
        line.translate(0, m.lineHeight);
        painter.drawText(line, flags, metrics.elidedText(m_infoText, Qt::ElideRight, line.width()));
    }
}
