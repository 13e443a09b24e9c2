/*
 * Draws one image, scaled to fit or at its natural size, centred on a background colour. The
 * setters store their value and ask for a repaint; paintEvent later takes the target rectangle
 * from imageRect. The two free functions draw through a caller's painter or printer and use none
 * of the window's state.
 */
#include "controls/imageview/BitmapWindow.h"

// Qt
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>

CBitmapWindow::CBitmapWindow(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(false);
    // Qt no longer erases the background with this attribute, so paintEvent has to fill the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CBitmapWindow::setImage(const QImage& image, QSize natural)
{
    m_image = image;
    m_natural = natural.isEmpty() ? image.size() : natural;
    update();
}

void CBitmapWindow::clearImage()
{
    m_image = QImage();
    m_natural = QSize();
    update();
}

void CBitmapWindow::SetZoomMode(int mode)
{
    m_zoomMode = mode;
    update();
}

void CBitmapWindow::SetPatternBackColor(QColor colour)
{
    m_background = colour;
    update();
}

int CBitmapWindow::zoomModeFor(QSize imageSize, QSize client)
{
    return client.width() >= imageSize.width() && client.height() >= imageSize.height() ? ZoomNatural
                                                                                        : ZoomFit;
}

QRect CBitmapWindow::imageRect() const
{
    if (m_image.isNull() || m_natural.isEmpty())
        return {};
    QSize shown = m_natural;
    if (m_zoomMode != ZoomNatural)
        shown = m_natural.scaled(size(), Qt::KeepAspectRatio);
    // Scaling can round a side to nothing: 1000 by 2 fitted into 160 by 160 gives 160 by 0, raised
    // here to 160 by 1.
    shown = shown.expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void CBitmapWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void CBitmapWindow::mousePressEvent(QMouseEvent* event)
{
    if (m_pressHook && m_pressHook(*event))
        return;
    QWidget::mousePressEvent(event);
}

void PaintImageAt(QPainter& painter, const QImage& image, const QRect& place)
{
    if (image.isNull() || place.isEmpty())
        return;
    painter.drawImage(place, image);
}

bool PrintImageAt(QPrinter& printer, const QImage& image, const QRect& place)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    PaintImageAt(painter, image, place);
    return painter.end();
}
