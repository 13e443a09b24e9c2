#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

// System
#include <functional>
#include <memory>

class QMenu;

// A flat push button that lights up under the mouse, with optional images
// beside its caption, a check-box mode, a pop-up menu, a web link and a
// tooltip. A QToolButton underneath: it has no auto-default, so Enter in
// the left panel clicks nothing. Pressed reads as down (mouse or setDown,
// which the panel's blink uses and which clicks nothing), menu shown, or
// checked in check-box mode.
class CFlatTipButton : public QToolButton
{
    Q_OBJECT

public:
    enum Align { ST_ALIGN_HORIZ = 0, ST_ALIGN_VERT = 1, ST_ALIGN_HORIZ_RIGHT = 2 };
    enum ColorIndex {
        BTNST_COLOR_BK_IN = 0,
        BTNST_COLOR_FG_IN,
        BTNST_COLOR_BK_OUT,
        BTNST_COLOR_FG_OUT,
        BTNST_COLOR_BK_FOCUS,
        BTNST_COLOR_FG_FOCUS,
        BTNST_MAX_COLORS,
    };
    // Old button types the button was created with.
    enum ButtonType { BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3 };
    enum CheckState { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

    explicit CFlatTipButton(QWidget* parent = nullptr);
    ~CFlatTipButton() override;

    // Takes over a dialog button of the old type: a type with the 2 bit is
    // a check box, a default push button keeps its black frame.
    void SetButtonType(int type);
    int GetButtonType() const { return m_buttonType; }
    bool isDefaultButton() const { return m_default; }
    bool isCheckBox() const { return m_checkBox; }

    // One tool over the whole button; a second call replaces the text.
    void SetTipText(const QString& text, bool activate = true);
    QString tipText() const { return m_tipText; }
    bool isTipActive() const { return m_tipActive; }

    void SetCheck(bool checked, bool repaint = true);
    bool GetCheck() const { return m_checked; }
    // The old BM_SETCHECK: checked or indeterminate check, anything else unchecks.
    void SetCheckState(int state);

    // 0: caption and image move by (1, 1) while pressed; 1: by (0, 2).
    // Any other value answers 6 and changes nothing.
    int SetPressedStyle(int style, bool repaint = true);
    void SetDefaultColors(bool repaint = true);
    void SetColor(int index, COLORREF colour, bool repaint = true);
    COLORREF GetColor(int index) const;

    void SetFlat(bool flat);
    void SetAlign(int align);
    void SetDrawBorder(bool on) { m_drawBorder = on, update(); }
    void SetFlatFocus(bool on) { m_flatFocus = on, update(); }
    void SetTransparent(bool on) { m_transparent = on, update(); }
    void SetAlwaysTrack(bool on) { m_alwaysTrack = on; }
    void SetShowDisabledBitmap(bool on) { m_showDisabledBitmap = on, update(); }
    bool isHovered() const { return m_mouseOnButton; }
    bool isPressedLook() const;

    // Image 0 is shown hovered or pressed, image 1 otherwise.
    void SetIcon(const QPixmap& in, const QPixmap& out = QPixmap());
    // Bitmaps with a transparent colour, which becomes alpha.
    void SetBitmaps(const QImage& in, QColor transparentIn, const QImage& out = QImage(),
                    QColor transparentOut = QColor());
    void FreeResources(bool freeHandles = true);

    // The menu (owned by the button) opens on click below the button; the
    // chosen action's command id (its data) is posted to the owner as
    // WM_COMMAND. The callback sees the menu before it opens.
    void SetMenu(std::unique_ptr<QMenu> menu, QObject* owner);
    void SetMenuCallback(std::function<void(QMenu*)> callback) { m_menuCallback = std::move(callback); }
    void SetURL(const QString& url) { m_url = url; }
    QString GetURL() const { return m_url; }
    void SetBtnCursor(const QCursor& cursor);
    // Sounds: no audio library is among the program's dependencies, so the
    // names are kept and nothing is played.
    void SetSound(const QString& name, bool hover);

protected:
    virtual void PaintBackground(QPainter& p, const QRect& rect);
    virtual void PaintEdge(QPainter& p, const QRect& rect);
    virtual void PaintIcon(QPainter& p, bool hasCaption, const QRect& item, QRect& caption);
    virtual void PaintBitmap(QPainter& p, bool hasCaption, const QRect& item, QRect& caption);
    virtual void PaintText(QPainter& p, const QRect& item, const QRect& caption);
    QRect PlaceImage(bool hasCaption, const QRect& item, QRect& caption, QSize image) const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onClicked();
    void endHover();
    bool skinned() const;
    bool useNormalImage() const;

    bool m_showDisabledBitmap = true;
    QPoint m_imageOrigin{3, 3};
    QPoint m_pressedOffset{1, 1};
    bool m_flat = true;
    bool m_mouseOnButton = false;
    bool m_transparent = false;
    bool m_default = false;
    bool m_checkBox = false;
    int m_align = ST_ALIGN_HORIZ;
    bool m_drawBorder = true;
    bool m_flatFocus = false;
    COLORREF m_colors[BTNST_MAX_COLORS] = {};
    QPointer<QObject> m_menuOwner;
    bool m_menuShown = false;
    std::unique_ptr<QMenu> m_menu;
    std::function<void(QMenu*)> m_menuCallback;
    bool m_alwaysTrack = false;
    bool m_checked = false;
    int m_buttonType = 31;
    QString m_url;
    QPixmap m_icons[2];
    QPixmap m_bitmaps[2];
    QString m_sounds[2];
    QString m_tipText;
    bool m_tipActive = false;
    bool m_lostFocusWhileDisabled = false;
};
