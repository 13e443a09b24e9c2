#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

// System
#include <functional>

class QPainter;

// Owner-draw item state: the tab being drawn is the selected one.
constexpr unsigned ODS_SELECTED = 0x0001;

// What a drawing hook gets: the painter, the tab index, its state and the
// rectangle to draw in.
struct TabDrawItem
{
    QPainter* painter = nullptr;
    int itemID = -1;
    unsigned itemState = 0;
    QRect rcItem;
};

// Channel-wise colour scaling used by the shaded tabs. Darkening clamps the
// factor to 0..1; lightening takes a factor of 1 or less as 1 and caps each
// channel at 255.
COLORREF DarkenColour(COLORREF colour, double factor);
COLORREF LightenColour(COLORREF colour, double factor);

// A row of tabs above a display area. The owner shows the pages itself (the
// left panel does), so this is our own widget, not QTabWidget. Draw mode 0:
// the style draws everything; 1: the style draws the frame and DrawItem
// each tab; 2: the control draws frame, tabs and borders itself.
class COwnerTabCtrl : public QWidget
{
    Q_OBJECT

public:
    explicit COwnerTabCtrl(int drawMode = 0, QWidget* parent = nullptr);

    // False for a mode outside 0..2, which changes nothing.
    bool SetOwnerDrawMode(int mode);
    int GetOwnerDrawMode() const { return m_drawMode; }
    bool isOwnerDrawStyle() const { return m_ownerDrawStyle; }

    int InsertItem(int index, const QString& text, int image = -1);
    bool DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    QString GetItemText(int index) const;
    int GetItemImage(int index) const;
    // Every tab the same size; an invalid size sizes each tab to its text.
    void SetItemSize(QSize size);
    QSize GetItemSize() const { return m_itemSize; }
    QRect GetItemRect(int index) const;
    // The area below the tabs in which the owner shows the current page.
    QRect GetDisplayRect() const;

    int GetCurSel() const { return m_current; }
    // Programmatic selection: no notification, as with the old control.
    int SetCurSel(int index);

    void SetImageList(const QVector<QPixmap>& images);
    const QVector<QPixmap>& GetImageList() const { return m_images; }

    // 0xFFFFFFFF (the default) stands for COLOR_3DFACE.
    void SetBackColor(COLORREF colour);
    COLORREF GetBackColor() const { return m_backColor; }
    bool hasBackColor() const { return m_backColor != CLR_NONE; }
    COLORREF backOrFace() const;

    // Asked before the user changes the tab (click or arrow key); true
    // refuses the change.
    void setSelChangingHandler(std::function<bool(int newIndex)> handler) { m_selChanging = std::move(handler); }

    QSize sizeHint() const override;

    virtual COLORREF GetTabColor(bool selected) const;
    virtual COLORREF GetTabTextColor(bool selected) const;

signals:
    // The user changed the tab.
    void selChanged(int index);

protected:
    virtual void DrawItem(const TabDrawItem&) {}
    virtual void DrawMainBorder(const TabDrawItem&) {}
    virtual void DrawItemBorder(const TabDrawItem&) {}
    virtual void EraseBackground(QPainter& painter);

    void setOwnerDrawStyle(bool on) { m_ownerDrawStyle = on; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Item
    {
        QString text;
        int image = -1;
    };
    bool trySelect(int index);
    void paintOwn(QPainter& painter);
    void paintStyled(QPainter& painter);
    int itemWidth(int index) const;
    int rowHeight() const;

    QVector<Item> m_items;
    QVector<QPixmap> m_images;
    QSize m_itemSize;
    int m_current = -1;
    int m_drawMode = 0;
    bool m_ownerDrawStyle = false;
    COLORREF m_backColor = CLR_NONE;
    std::function<bool(int)> m_selChanging;
};

// Shaded, optionally gradient tabs whose look is set for the whole process.
class CShadedTabCtrl : public COwnerTabCtrl
{
    Q_OBJECT

public:
    enum LookFlags : unsigned {
        LookUnselectedBack = 1,
        LookBackBase = 2,
        LookLightenSelected = 4,
        LookGradient = 8,
        LookRaisedUnselected = 16,
    };

    explicit CShadedTabCtrl(QWidget* parent = nullptr);

    static void SetLookFlags(bool enable, unsigned flags);
    static unsigned GetLookFlags();

    COLORREF GetTabColor(bool selected) const override;
    COLORREF GetTabTextColor(bool selected) const override;

protected:
    void DrawItem(const TabDrawItem& item) override;
    void DrawMainBorder(const TabDrawItem& item) override;
    void DrawItemBorder(const TabDrawItem& item) override;
};

// The four colours of the left panel's tabs.
struct PanelTabColors
{
    COLORREF selTab;
    COLORREF unselTab;
    COLORREF selTabText;
    COLORREF unselTabText;
};

// The left panel's tab control: its colours come, at each paint, from the
// source the application installs (the settings' tab colours).
class CPanelTabCtrl : public CShadedTabCtrl
{
    Q_OBJECT

public:
    using ColorSource = std::function<PanelTabColors()>;
    explicit CPanelTabCtrl(QWidget* parent = nullptr);

    // Installs the application's colour source; none gives system colours.
    static void setColorSource(ColorSource source);
    static PanelTabColors colors();

    COLORREF GetTabColor(bool selected) const override;
    COLORREF GetTabTextColor(bool selected) const override;

protected:
    void EraseBackground(QPainter& painter) override;
};
