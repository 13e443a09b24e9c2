#include "core/ui/FrameBitmaps.h"

// Local
#include "core/ui/Contrast.h"
#include "core/ui/Splash.h"

// Qt
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

// System
#include <array>

namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 33;
constexpr int kButtonCount = 9;

enum class Look { Normal, Disabled, Hot };

struct Ink
{
    QColor glyph;
    QColor accent;
    QColor text;
};

Ink inkFor(Look look)
{
    switch (look) {
    case Look::Disabled:
        return {QColor(0x6f, 0x74, 0x79), QColor(0x80, 0x85, 0x8a), QColor(0x6f, 0x74, 0x79)};
    case Look::Hot:
        return {QColor(0xff, 0xff, 0xff), QColor(0xff, 0xd2, 0x6e), QColor(0xff, 0xff, 0xff)};
    case Look::Normal:
        break;
    }
    return {QColor(0x1e, 0x28, 0x32), QColor(0xb0, 0x6d, 0x1f), QColor(0x1e, 0x28, 0x32)};
}

// One arrow head at `tip`, pointing along `angle` degrees.
void arrowHead(QPainter& p, QPointF tip, double angle)
{
    QPainterPath head;
    head.moveTo(0, 0);
    head.lineTo(-6, -4);
    head.lineTo(-6, 4);
    head.closeSubpath();
    p.save();
    p.translate(tip);
    p.rotate(angle);
    p.fillPath(head, p.pen().color());
    p.restore();
}

// Glyph `index` of the tool bar inside `box` (about 24 x 18 pixels).
void drawGlyph(QPainter& p, int index, const QRectF& box, const Ink& ink)
{
    const QPen line(ink.glyph, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (index) {
    case 0: // Select All: three framed pictures, all marked
    case 1: // Deselect All: the same, empty
        for (int i = 0; i < 3; ++i) {
            const QRectF r(box.left() + i * 8, box.top() + 4, 7, 10);
            if (index == 0)
                p.fillRect(r, ink.accent);
            p.drawRect(r);
        }
        break;
    case 2: // Copy to Gallery: a picture going into a box
        p.drawRect(QRectF(box.left() + 10, box.top() + 8, 14, 10));
        p.fillRect(QRectF(box.left() + 1, box.top() + 1, 8, 7), ink.accent);
        p.drawLine(QPointF(box.left() + 6, box.top() + 8), QPointF(box.left() + 13, box.top() + 13));
        arrowHead(p, QPointF(box.left() + 14, box.top() + 14), 45);
        break;
    case 3: // Rotate counter-clockwise
    case 4: // Rotate clockwise
    {
        const QRectF arc(c.x() - 8, c.y() - 8, 16, 16);
        p.drawArc(arc, 30 * 16, 270 * 16);
        if (index == 3)
            arrowHead(p, QPointF(c.x() + 7, c.y() - 4), 110);
        else
            arrowHead(p, QPointF(c.x() + 7, c.y() + 4), 250);
        p.fillRect(QRectF(c.x() - 3, c.y() - 3, 6, 6), ink.accent);
        break;
    }
    case 5: // Rename: a text bar with a caret
        p.drawRect(QRectF(box.left() + 1, box.top() + 5, 22, 9));
        p.drawLine(QPointF(box.left() + 15, box.top() + 2), QPointF(box.left() + 15, box.top() + 17));
        p.fillRect(QRectF(box.left() + 3, box.top() + 8, 9, 3), ink.accent);
        break;
    case 6: // Sort: bars of growing length
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(box.left() + 2, box.top() + 2 + i * 4, 6 + i * 5, 2),
                       i == 3 ? ink.accent : ink.glyph);
        break;
    case 7: // Find: a lens
        p.drawEllipse(QRectF(box.left() + 3, box.top() + 1, 11, 11));
        p.setPen(QPen(ink.accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(box.left() + 13, box.top() + 11), QPointF(box.left() + 19, box.top() + 17));
        break;
    case 8: // Delete: a cross
        p.setPen(QPen(ink.accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - 6, c.y() - 6), QPointF(c.x() + 6, c.y() + 6));
        p.drawLine(QPointF(c.x() + 6, c.y() - 6), QPointF(c.x() - 6, c.y() + 6));
        break;
    default:
        break;
    }
}

// The strip of the nine tool bar buttons, 80 x 33 each, on a clear ground.
QPixmap toolbarStrip(Look look)
{
    static const std::array<const char*, kButtonCount> captions = {
        "Select All", "Deselect", "To Gallery", "Rotate Left", "Rotate Right",
        "Rename",     "Sort",     "Find",       "Delete"};
    QImage strip(kButtonWidth * kButtonCount, kButtonHeight, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const Ink ink = inkFor(look);
    // A label of a button that can be pressed reads on the bar (a greyed
    // one shows it can't); drawn without smoothing, so that its small
    // letters keep their full colour.
    const QColor text = look == Look::Disabled ? ink.text : zel::ui::readableTextColour(zel::ui::toolBarColour(), ink.text);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(10);
    font.setStyleStrategy(QFont::NoAntialias);
    for (int i = 0; i < kButtonCount; ++i) {
        const int x = i * kButtonWidth;
        drawGlyph(p, i, QRectF(x + (kButtonWidth - 24) / 2.0, 1, 24, 18), ink);
        p.setFont(font);
        p.setPen(text);
        p.drawText(QRect(x, 20, kButtonWidth, 13), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::fromLatin1(captions[i]));
    }
    p.end();
    return QPixmap::fromImage(strip);
}

// The "Check order" picture across the order status bar; `alternate` is
// the second state (485).
QPixmap checkOrderPicture(bool alternate)
{
    QImage image(300, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ground = alternate ? QColor(0xb0, 0x6d, 0x1f) : QColor(0x24, 0x33, 0x42);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(1, 1, 298, 28), 6, 6);
    // A cart with a tick: the order waiting for its images.
    p.setPen(QPen(QColor(0xf0, 0xe6, 0xd2), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath cart;
    cart.moveTo(10, 8);
    cart.lineTo(14, 8);
    cart.lineTo(18, 19);
    cart.lineTo(30, 19);
    cart.lineTo(33, 11);
    cart.lineTo(16, 11);
    p.drawPath(cart);
    p.drawEllipse(QPointF(19, 23), 1.5, 1.5);
    p.drawEllipse(QPointF(29, 23), 1.5, 1.5);
    // The largest size up to 14 px at which the whole text fits the
    // picture, whatever font the machine gives for "Sans Serif".
    const QString text = QStringLiteral("Check order: upload the ordered images");
    const QRect textRect(42, 0, 250, 30);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    for (int size = 14; size >= 8; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= textRect.width())
            break;
    }
    p.setFont(font);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

QColor zel::ui::toolBarColour()
{
    return QColor(0x8D, 0x95, 0x9C);
}

QPixmap zel::ui::detail::drawFrameBitmap(int id)
{
    switch (id) {
    case IDB_TOOLBAR_DISABLED:
        return toolbarStrip(Look::Disabled);
    case IDB_TOOLBAR:
        return toolbarStrip(Look::Normal);
    case IDB_TOOLBAR_HOT:
        return toolbarStrip(Look::Hot);
    case IDB_CHECK_ORDER:
        return checkOrderPicture(false);
    case IDB_CHECK_ORDER_ALT:
        return checkOrderPicture(true);
    default:
        return QPixmap();
    }
}

QPixmap zel::ui::detail::drawApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // The frame, the sky, a hill and the sun.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x24, 0x33, 0x42));
    p.drawRoundedRect(QRectF(1, 3, 30, 26), 4, 4);
    p.setBrush(QColor(0x8d, 0xc4, 0xe8));
    p.drawRect(QRectF(4, 6, 24, 20));
    p.setBrush(QColor(0xf2, 0xb1, 0x34));
    p.drawEllipse(QRectF(19, 8, 6, 6));
    QPainterPath hill;
    hill.moveTo(4, 26);
    hill.lineTo(12, 14);
    hill.lineTo(18, 21);
    hill.lineTo(21, 18);
    hill.lineTo(28, 26);
    hill.closeSubpath();
    p.setBrush(QColor(0x3f, 0x7d, 0x4a));
    p.drawPath(hill);
    p.end();
    return QPixmap::fromImage(image);
}
