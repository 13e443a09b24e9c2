#include "core/ui/FrameBitmaps.h"

// Local
#include "core/ui/Splash.h"

// Qt
#include <QLinearGradient>
#include <QPainter>

namespace {

// Four 32 x 20 images: a folder, an open folder, a stack of framed
// pictures and the same lit. The background is magenta, the strip's
// transparent colour.
QPixmap tabStrip()
{
    QImage image(128, 20, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto folder = [&](int x, bool open) {
        p.setPen(QColor(128, 96, 0));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(x + 6, 4, 8, 3);
        p.drawRect(x + 6, 6, 20, 11);
        if (open) {
            p.setBrush(QColor(255, 225, 130));
            p.drawRect(x + 9, 9, 18, 8);
        }
    };
    const auto pictures = [&](int x, bool lit) {
        for (int i = 2; i >= 0; --i) {
            p.setPen(QColor(40, 40, 40));
            p.setBrush(i == 0 ? (lit ? QColor(110, 180, 255) : QColor(70, 130, 200)) : QColor(230, 230, 230));
            p.drawRect(x + 6 + 3 * i, 3 + 2 * i, 16, 12);
        }
    };
    folder(0, false);
    folder(32, true);
    pictures(64, false);
    pictures(96, true);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap galleryIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(4, 6, 22, 18);
    p.setBrush(QColor(70, 130, 200));
    p.drawRect(8, 10, 22, 18);
    p.end();
    return QPixmap::fromImage(image);
}

// A row background, stretched over the row: a vertical gradient with a
// darker line at the bottom.
QPixmap rowBackground(bool selected)
{
    QImage image(16, 24, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, 24);
    // Dark enough all the way down for the panel's light text colour
    // (ClrSelTabText) to read (4.5:1).
    if (selected) {
        gradient.setColorAt(0, QColor(58, 100, 170));
        gradient.setColorAt(1, QColor(36, 72, 136));
    } else {
        gradient.setColorAt(0, QColor(100, 107, 115));
        gradient.setColorAt(1, QColor(80, 86, 93));
    }
    p.fillRect(image.rect(), gradient);
    p.setPen(selected ? QColor(28, 56, 110) : QColor(64, 69, 75));
    p.drawLine(0, 23, 15, 23);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap zel::ui::detail::drawPanelBitmap(int id)
{
    switch (id) {
    case IDB_PANEL_TABS:
        return tabStrip();
    case IDI_GALLERY:
        return galleryIcon();
    case IDB_GALLERY_ROW:
        return rowBackground(false);
    case IDB_GALLERY_ROW_SELECTED:
        return rowBackground(true);
    default:
        return QPixmap();
    }
}
