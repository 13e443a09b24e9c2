#pragma once

// Qt
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

// The picture that zunt shows while it opens its main window.
constexpr int IDB_SPLASH = 462;
// The main window's tool bar strips (nine 80 x 33 buttons with alpha) and
// the "Check order" pictures of the order status bar.
constexpr int IDB_TOOLBAR_DISABLED = 434;
constexpr int IDB_TOOLBAR = 435;
constexpr int IDB_TOOLBAR_HOT = 436;
constexpr int IDB_CHECK_ORDER = 477;
constexpr int IDB_CHECK_ORDER_ALT = 485;
// The left panel's tab strip (32-pixel images, the first pixel transparent),
// gallery icon and list row backgrounds.
constexpr int IDB_PANEL_TABS = 140;
constexpr int IDI_GALLERY = 415;
constexpr int IDB_GALLERY_ROW = 454;
constexpr int IDB_GALLERY_ROW_SELECTED = 455;

namespace zel::ui {
// The program's bitmaps by their old resource numbers, drawn for this
// program. A null pixmap for a number that has none.
QPixmap loadBitmapResource(int id);
// The tool bar's own background, on which its pictures' labels are drawn.
QColor toolBarColour();
// Where the product's name lies in the start picture, measured with the
// font it is drawn in.
QRect splashTitleBounds();
} // namespace zel::ui

// A borderless, top-most tool window showing a picture for a while as the
// program starts. It deletes itself once hidden (on its time-out, or on a
// key or click when asked to).
class CStartupSplash : public QWidget
{
    Q_OBJECT
public:
    enum Style : unsigned {
        FadeIn = 0x01,
        FadeOut = 0x02,
        Shadow = 0x04, // a drop shadow is the window manager's to draw; kept for callers
        CenterScreen = 0x08,
        CenterOwner = 0x10,
        HideOnClick = 0x20, // a key or mouse press on the splash hides it
    };

    // `owner` (may be null) parents the window: it goes when the owner goes.
    explicit CStartupSplash(QWidget* owner = nullptr);

    // Keeps the text (may be empty), time-out in ms (0: stays until hidden)
    // and style, and makes the window a frameless top-most tool window.
    bool CreateSplash(QWidget* owner, const QString& text, int timeoutMs, unsigned style);
    // Takes the picture of a resource number; false when there is none. When
    // red, green and blue are all below 65535, pixels of that colour become
    // see-through; 65535 in any of them means none.
    bool LoadSplashBitmap(int resourceId, int red = 65535, int green = 65535, int blue = 65535);
    bool LoadSplashBitmap(const QPixmap& bitmap, int red = 65535, int green = 65535, int blue = 65535);
    // Centres the window on its owner (CenterOwner, once the owner is on
    // screen) or on the screen, shows it without taking the focus (faded in
    // with FadeIn) and starts the time-out.
    void ShowSplash();
    // Hides (faded out with FadeOut) and deletes the window. Safe to call
    // more than once.
    void HideSplash();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void finishHide();

    QPointer<QWidget> m_owner;
    QPixmap m_bitmap;
    QFont m_font;
    unsigned m_style = 0;
    int m_timeout = 2000;
    QString m_text;
    QRect m_textRect; // empty: the whole picture
    QColor m_textColor = Qt::black;
    int m_textFlags = Qt::AlignCenter | Qt::TextSingleLine;
    QTimer m_timer;
    bool m_hiding = false;
};
