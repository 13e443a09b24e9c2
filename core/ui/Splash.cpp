/*
 * Paints the start picture in code and shows it in a borderless window that can fade in, wait,
 * fade out and then delete itself. A caller goes through CreateSplash, LoadSplashBitmap and
 * ShowSplash in that order, since showing depends on the stored owner, style and time-out and on
 * the picture's size. The time-out, a key or click and a direct call all lead to HideSplash, which
 * reaches finishHide at once or after the fade. Painting and splashTitleBounds share one font
 * routine and one title box, so what is measured is what is drawn.
 */
#include "core/ui/Splash.h"

// Local
#include "core/ui/FrameBitmaps.h"

// Qt
#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScreen>
#include <QtMath>

// System
#include <algorithm>

namespace {
constexpr int kFadeInMs = 500;
constexpr int kFadeOutMs = 200;

// Only the window systems blend windows; elsewhere (offscreen, frame
// buffers) the splash shows and hides at once.
bool canBlend()
{
    // A prefix test, so that longer platform names such as "wayland-egl" count too.
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("xcb")) || platform.startsWith(QLatin1String("wayland"));
}

const QString kTitle = QStringLiteral("HALDORIN");
// From the aperture's right to the rule's end.
const QRect kTitleBox(220, 95, 236, 60);
constexpr int kTitleFlags = Qt::AlignLeft | Qt::AlignVCenter;

// Bold, 46 px and widely spaced where the fonts at hand allow it; smaller
// where the word would run past the box (the width of a bold sans serif
// differs by a tenth and more between systems).
QFont titleFont()
{
    QFont title(QStringLiteral("Sans Serif"));
    title.setBold(true);
    title.setLetterSpacing(QFont::PercentageSpacing, 108);
    // Tries 46 down to 13 and stops at the first size that fits. If none does, the font keeps 13,
    // so a size is set in either case.
    for (int pixels = 46; pixels > 12; --pixels) {
        title.setPixelSize(pixels);
        const QFontMetrics metrics(title);
        const QRect layout = metrics.boundingRect(kTitleBox, kTitleFlags, kTitle);
        // The glyphs' ink can reach past the layout rectangle, so both right edges are tested. The
        // ink is measured from the pen position and has to be moved to the box's left first. The
        // limit is 220 + 236 - 1 = 455, the x where the rule under the name ends.
        const QRect ink = metrics.tightBoundingRect(kTitle).translated(kTitleBox.left(), 0);
        if (std::max(layout.right(), ink.right()) <= kTitleBox.right())
            break;
    }
    return title;
}

// The start picture: a camera aperture beside the product's name.
QPixmap drawSplashPicture()
{
    const QSize size(480, 300);
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x24, 0x33, 0x42));
    sky.setColorAt(1, QColor(0x0c, 0x13, 0x1a));
    // A new pixmap's contents are undefined, so the gradient must cover all of it before anything
    // else is drawn.
    p.fillRect(pixmap.rect(), sky);

    // Aperture: six blades turning around an open centre.
    const QPointF centre(120, 150);
    const double radius = 78;
    QRadialGradient amber(centre, radius);
    amber.setColorAt(0, QColor(0xf6, 0xc9, 0x6b));
    amber.setColorAt(1, QColor(0xb0, 0x6d, 0x1f));
    p.setPen(QPen(QColor(0x0c, 0x13, 0x1a), 3));
    p.setBrush(amber);
    for (int blade = 0; blade < 6; ++blade) {
        const double a = qDegreesToRadians(blade * 60.0);
        const double b = qDegreesToRadians(blade * 60.0 + 60.0);
        QPainterPath path;
        path.moveTo(centre + QPointF(std::cos(a), std::sin(a)) * radius);
        path.lineTo(centre + QPointF(std::cos(b), std::sin(b)) * radius);
        // The inner corner lies 1.2 radians past the blade's second rim point, at 0.32 of the
        // radius. For blade 0 the rim points are at 0 and 60 degrees, and this corner is at about
        // 129 degrees, 25 px from the centre. That twist leaves the middle open.
        path.lineTo(centre + QPointF(std::cos(b + 1.2), std::sin(b + 1.2)) * radius * 0.32);
        path.closeSubpath();
        p.drawPath(path);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf0, 0xe6, 0xd2), 4));
    p.drawEllipse(centre, radius + 6, radius + 6);

    // Name and version.
    p.setFont(titleFont());
    p.setPen(QColor(0xf0, 0xe6, 0xd2));
    p.drawText(kTitleBox, kTitleFlags, kTitle);

    p.setPen(QPen(QColor(0xc9, 0xa8, 0x6a), 2));
    p.drawLine(QPointF(222, 162), QPointF(455, 162));

    QFont version(QStringLiteral("Sans Serif"));
    version.setPixelSize(20);
    p.setFont(version);
    p.setPen(QColor(0xc9, 0xa8, 0x6a));
    p.drawText(QRect(222, 170, 240, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZEL 2.3"));

    // Three thumbnails of a gallery along the bottom.
    p.setPen(QPen(QColor(0xf0, 0xe6, 0xd2, 160), 2));
    for (int i = 0; i < 3; ++i) {
        // Frames start at x 222, 302 and 382. Each is 66 wide, which leaves gaps of 14.
        const QRectF frame(222 + i * 80, 222, 66, 46);
        p.setBrush(QColor(0x3a, 0x4d, 0x60 + i * 20));
        p.drawRect(frame);
    }
    return pixmap;
}
} // namespace

// Joins the layout rectangle with the ink's horizontal extent. The ink takes the layout's top and
// height, so it can widen the result sideways but not make it taller.
QRect zel::ui::splashTitleBounds()
{
    const QFontMetrics metrics(titleFont());
    const QRect layout = metrics.boundingRect(kTitleBox, kTitleFlags, kTitle);
    QRect ink = metrics.tightBoundingRect(kTitle);
    ink.moveLeft(layout.left() + ink.left());
    return layout.united(QRect(ink.left(), layout.top(), ink.width(), layout.height()));
}

QPixmap zel::ui::loadBitmapResource(int id)
{
    if (id == IDB_SPLASH)
        return drawSplashPicture();
    // An id unknown to the frame painter goes on to the panel painter, whose result is returned as
    // it is, null included.
    const QPixmap frame = zel::ui::detail::drawFrameBitmap(id);
    return frame.isNull() ? zel::ui::detail::drawPanelBitmap(id) : frame;
}

// The window deletes itself when closed or hidden, so it has to be created with new and not on the
// stack.
CStartupSplash::CStartupSplash(QWidget* owner) : QWidget(owner), m_owner(owner), m_font(QApplication::font())
{
    setAttribute(Qt::WA_DeleteOnClose);
    // As a member, the timer is destroyed before the QWidget base deletes its children, and it
    // leaves the child list then, so having this parent does not delete it twice.
    m_timer.setParent(this); // found by its name, like the old window timer
    m_timer.setSingleShot(true);
    m_timer.setObjectName(QStringLiteral("splashTimer"));
    connect(&m_timer, &QTimer::timeout, this, &CStartupSplash::HideSplash);
}

bool CStartupSplash::CreateSplash(QWidget* owner, const QString& text, int timeoutMs, unsigned style)
{
    m_owner = owner;
    m_text = text;
    m_timeout = timeoutMs;
    m_style = style;
    if (owner != parentWidget())
        setParent(owner);
    // Must follow setParent, which resets the window flags; without them a splash with an owner
    // would be embedded in it as a plain child.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    return true;
}

bool CStartupSplash::LoadSplashBitmap(int resourceId, int red, int green, int blue)
{
    return LoadSplashBitmap(zel::ui::loadBitmapResource(resourceId), red, green, blue);
}

bool CStartupSplash::LoadSplashBitmap(const QPixmap& bitmap, int red, int green, int blue)
{
    // On failure the previous picture, size and mask stay as they were.
    if (bitmap.isNull())
        return false;
    m_bitmap = bitmap;
    resize(bitmap.size());

    // For example, 255, 0, 255 cuts out pure magenta, while one component left at 65535 keeps the
    // whole picture opaque.
    if (red < 65535 && green < 65535 && blue < 65535) {
        const QColor clear(red & 0xFF, green & 0xFF, blue & 0xFF);
        setMask(bitmap.createMaskFromColor(clear, Qt::MaskInColor));
    } else {
        // Drops the mask that an earlier picture may have set.
        clearMask();
    }
    return true;
}

void CStartupSplash::ShowSplash()
{
    // Placed now rather than when the picture is loaded: start-up shows the
    // splash before its owner, and an owner not yet on screen has no place
    // to centre on, so the splash then takes the centre of the screen.
    QRect area;
    if ((m_style & CenterOwner) && m_owner && m_owner->isVisible())
        area = m_owner->frameGeometry();
    else if (QScreen* screen = m_owner ? m_owner->screen() : QGuiApplication::primaryScreen())
        area = screen->geometry();
    // On a 1920 x 1080 screen at the origin the centre is (959, 539), so a 480 x 300 picture goes
    // to (719, 389).
    move(area.center() - QPoint(m_bitmap.width() / 2, m_bitmap.height() / 2));
    resize(m_bitmap.size());
    if ((m_style & FadeIn) && canBlend()) {
        // Made transparent before show(), or the full picture would flash up ahead of the fade.
        setWindowOpacity(0.0);
        show();
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeInMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        show();
    }
    // The time-out runs from here, so it includes the 500 ms of a fade-in.
    if (m_timeout != 0)
        m_timer.start(m_timeout);
}

void CStartupSplash::HideSplash()
{
    // The flag is never reset: a click during the fade-out does not start a second one, and a
    // splash object cannot be used again after hiding.
    if (m_hiding)
        return;
    m_hiding = true;
    m_timer.stop();
    if ((m_style & FadeOut) && canBlend() && isVisible()) {
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeOutMs);
        // Starts from the present opacity, so hiding in the middle of a fade-in does not jump to
        // full brightness first.
        fade->setStartValue(windowOpacity());
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &CStartupSplash::finishHide);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        finishHide();
    }
}

void CStartupSplash::finishHide()
{
    hide();
    // The call may come from inside this window's own event() or from a signal of its timer or
    // animation, so deletion waits for the event loop.
    deleteLater();
}

void CStartupSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_bitmap);
    if (m_text.isEmpty())
        return;
    p.setFont(m_font);
    p.setPen(m_textColor);
    p.drawText(m_textRect.isEmpty() ? rect() : m_textRect, m_textFlags, m_text);
}

// Catches the presses before QWidget hands them to its separate handlers. Returning true marks
// them as handled, and other events take the usual way.
bool CStartupSplash::event(QEvent* event)
{
    if (m_style & HideOnClick) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
            HideSplash();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}
