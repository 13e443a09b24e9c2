#pragma once

// Qt
#include <QColor>
#include <QImage>
#include <QWidget>

// System
#include <functional>

class QMouseEvent;
class QPainter;
class QPrinter;

// A child window showing one image, either fitted into the window keeping
// its aspect ratio or at its natural size, centred on the pattern colour. It
// takes no keys and no drops. A press hook sees mouse presses first.
class CBitmapWindow : public QWidget
{
    Q_OBJECT

public:
    // Zoom modes: fitted into the window (for an image larger than it), or
    // at natural size (for one that fits).
    enum ZoomMode : int { ZoomFit = 0, ZoomNatural = 2 };

    explicit CBitmapWindow(QWidget* parent = nullptr);

    // `natural` is the size the image stands for when it was decoded at
    // another one (a reduced decode of a large file); empty: its own size.
    void setImage(const QImage& image, QSize natural = {});
    void clearImage();
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    QSize naturalSize() const { return m_natural; }

    void SetZoomMode(int mode);
    int zoomMode() const { return m_zoomMode; }
    void SetPatternBackColor(QColor colour);
    QColor patternBackColor() const { return m_background; }

    // Where the image is drawn in the window's coordinates.
    QRect imageRect() const;

    // Called with every mouse press before the window's own handling; true
    // means the press was handled there.
    using PressHook = std::function<bool(QMouseEvent&)>;
    void setPressHook(PressHook hook) { m_pressHook = std::move(hook); }

    // The zoom mode that shows an image of `imageSize` in `client`: natural
    // size when it fits in both directions, else fitted.
    static int zoomModeFor(QSize imageSize, QSize client);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    QSize m_natural;
    int m_zoomMode = ZoomFit;
    QColor m_background = Qt::white;
    PressHook m_pressHook;
};

// Paints the image stretched into the rectangle (the printing call: at a
// place and size, in the device's units).
void PaintImageAt(QPainter& painter, const QImage& image, const QRect& place);
// Prints the image on one page of the printer at that place and size (device
// pixels of the page). False when the printer can't be started.
bool PrintImageAt(QPrinter& printer, const QImage& image, const QRect& place);
