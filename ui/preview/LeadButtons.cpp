/*
 * Two buttons that show a picture by different routes. CLeadButton decodes at once in SetImage and
 * gives the result to a child window, painting only the fill and focus frame itself. CLeadTNButton
 * has no child: SetFile just notes the path, and the first paint makes the thumbnail and draws it.
 */
#include "ui/preview/LeadButtons.h"

#include "controls/draw/Colors.h"
#include "controls/imageview/BitmapWindow.h"
#include "core/settings/Settings.h"
#include "platform/imaging/Imaging.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/preview/PreviewImage.h"

// Qt
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

// ---- CLeadButton -------------------------------------------------------------

CLeadButton::CLeadButton(QWidget* parent)
    : QAbstractButton(parent),
      m_background(zel::draw::resolve(zel::appSettings().ClrBkGround, palette().color(QPalette::Button)))
{
}

CLeadButton::~CLeadButton() = default;

QRect CLeadButton::imageArea() const
{
    // A 64 x 48 button leaves 60 x 44 for the image; the 2 pixel rim is where the marked colour
    // shows.
    return rect().adjusted(2, 2, -2, -2);
}

void CLeadButton::SetImage(const QString& file)
{
    m_file = file;
    const QRect area = imageArea();
    // Made on the first call and reused afterwards, so the hook is set only once.
    if (!m_window) {
        m_window = new CBitmapWindow(this); // owned by the button
        m_window->setGeometry(area);
        // A press on the image is a press on the button: one click.
        m_window->setPressHook([this](QMouseEvent& event) {
            if (event.button() != Qt::LeftButton)
                return false;
            click();
            return true;
        });
    }
    // A child created after its parent is already visible stays hidden until shown.
    m_window->show();
    if (file.isEmpty())
        return;
    QImage image;
    zel::imaging::FileInfo info;
    // A very small button could give an empty area, so at least 1 x 1 is asked for.
    if (zel::imaging::loadImageAtLeast(file, area.size().expandedTo(QSize(1, 1)), image, &info) !=
        zel::imaging::Success) {
        // Otherwise the previous file's picture would stay under the new path.
        m_window->clearImage();
        return;
    }
    // The file's own size, not the decoded one, decides the zoom mode, since decoding may give a
    // reduced image.
    const QSize natural(info.width, info.height);
    m_window->SetPatternBackColor(m_background);
    m_window->SetZoomMode(CBitmapWindow::zoomModeFor(natural, area.size()));
    m_window->setImage(image, natural);
}

void CLeadButton::setMarked(bool marked)
{
    m_marked = marked;
    update();
}

void CLeadButton::resizeEvent(QResizeEvent* event)
{
    // Only the geometry follows the resize; the zoom mode stays as SetImage chose it.
    QAbstractButton::resizeEvent(event);
    if (m_window)
        m_window->setGeometry(imageArea());
}

void CLeadButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // Fills the whole button, but the child window covers all except the rim, so red appears as a
    // frame.
    painter.fillRect(rect(), m_marked ? QColor(Qt::red) : m_background);
    if (m_window)
        m_window->update();
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

// ---- CLeadTNButton -----------------------------------------------------------

CLeadTNButton::CLeadTNButton(QWidget* parent) : QAbstractButton(parent) {}

void CLeadTNButton::SetFile(const QString& file)
{
    m_file = file;
    m_thumbnail = QImage();
    // Makes the next paint load again, even for the same path.
    m_loaded = false;
    update();
}

void CLeadTNButton::load()
{
    zel::imaging::FileInfo info;
    if (!CreateTNFromFile(m_thumbnail, m_file, kThumbnailSize, info))
        m_thumbnail = QImage();
    // Set after a failure too, so an unreadable file is tried once and not at every repaint.
    m_loaded = true;
}

QRect CLeadTNButton::pictureRect() const
{
    // A QImage is always top-left first: its size is the picture's.
    return zel::preview::fitPicture(rect(), m_thumbnail.size());
}

void CLeadTNButton::paintEvent(QPaintEvent*)
{
    // Has to come before pictureRect, which is empty while there is no thumbnail.
    if (!m_loaded && !m_file.isEmpty())
        load();
    QPainter painter(this);
    if (!m_thumbnail.isNull())
        painter.drawImage(pictureRect(), m_thumbnail);
}
