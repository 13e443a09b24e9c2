#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QString>
#include <QVector>

// System
#include <memory>
#include <vector>

// The old menu flags the items keep.
enum MenuFlags : unsigned {
    MF_STRING = 0x0,
    MF_GRAYED = 0x1,
    MF_DISABLED = 0x2,
    MF_CHECKED = 0x8,
    MF_POPUP = 0x10,
    MF_END = 0x80,
    MF_OWNERDRAW = 0x100,
    MF_BYPOSITION = 0x400,
    MF_SEPARATOR = 0x800,
};

// One item of a drawn menu.
struct CDrawnMenuData
{
    QString text;
    int imageIndex = -1;
    int itemImages[2] = {-1, -1};
    unsigned flags = 0;
    // The command id, or the sub-menu for a pop-up item.
    quintptr id = 0;

    void SetWideText(const QString& wide) { text = wide; }
    // The old ANSI text is UTF-8 here.
    void SetText(const QByteArray& ansi) { text = QString::fromUtf8(ansi); }
    QByteArray GetText() const { return text.toUtf8(); }
};

// What DrawItem gets for one item.
struct DrawnMenuItem
{
    static constexpr unsigned ODS_SELECTED = 0x1;
    static constexpr unsigned ODS_GRAYED = 0x2;
    static constexpr unsigned ODS_DISABLED = 0x4;
    static constexpr unsigned ODS_CHECKED = 0x8;

    QPainter* painter = nullptr;
    const CDrawnMenuData* data = nullptr;
    QRect rcItem;
    unsigned itemState = 0;
    // A radio item (exclusive group) shows a dot instead of a tick.
    bool radio = false;
};

// A pop-up menu whose items are sized and painted by MeasureItem and
// DrawItem from their CDrawnMenuData record, in a 3D or a flat look. A menu
// built from a template keeps its top-level items plain (the menu bar draws
// them). The flat look is used when the application style is not the
// classic "Windows" one.
class CDrawnMenu : public QMenu
{
    Q_OBJECT

public:
    static constexpr int kImageWidth = 16;
    static constexpr int kImageHeight = 15;

    explicit CDrawnMenu(QWidget* parent = nullptr);
    ~CDrawnMenu() override;

    // id 0 makes a separator; with MF_POPUP `id` is the sub-menu (a
    // CDrawnMenu, owned by this menu from then on).
    bool AppendItem(const QString& text, unsigned flags, quintptr id, int imageResource = -1);
    bool LoadMenu(int id);
    bool LoadMenuNamed(const QString& name);
    void DestroyMenu();
    bool isLoaded() const { return m_loaded; }

    virtual QSize MeasureItem(const CDrawnMenuData& data) const;
    virtual void DrawItem(const DrawnMenuItem& item);
    void DrawItem3D(const DrawnMenuItem& item);
    void DrawItemFlat(const DrawnMenuItem& item);

    void AlignAccelerators();
    int CountLeadingItems() const;
    void RestoreBarItems();

    const std::vector<std::unique_ptr<CDrawnMenuData>>& records() const { return m_items; }
    CDrawnMenuData* recordFor(const QAction* action) const { return m_records.value(action); }
    QAction* actionFor(const CDrawnMenuData* data) const;
    // The sub-menus of this menu, in append order.
    const QVector<CDrawnMenu*>& subMenus() const { return m_subMenus; }

    // The system: there is no other Windows version to tell apart.
    static int ClassifyOS() { return 7; }
    static bool IsShell4OrLater() { return s_osKind >= 2; }
    static bool IsThemedXP() { return s_osKind == 7 && !IsClassicTheme(); }
    static bool UseFlatStyle() { return IsThemedXP(); }
    // True when the application style is "Windows"; asked once, as the old
    // theme test was. ResetClassicTheme asks again (after a style change).
    static bool IsClassicTheme();
    static void ResetClassicTheme();
    static QFont menuFont();
    static int menuHeight(); // SM_CYMENU

    static COLORREF BlendTowardWhite(COLORREF colour, double factor);
    static COLORREF BlendTowardBlack(COLORREF colour, double factor);
    static void PaintDot(QPainter& p, int x, int y, COLORREF colour);
    static void PaintTick(QPainter& p, int x, int y, COLORREF colour, bool narrow);

    // ---- images (one shared list keyed by command id) ----
    static int FindSharedImage(int commandId);
    static bool HasImageVariants(int index);
    static int AddSharedImage(const QVector<QImage>& list, int index, int commandId);
    static bool FindToolbarImage(int commandId, int toolbarId, int& imageIndex);
    bool AddResourceImage(QVector<QImage>& list, int resourceId) const;
    static QImage LoadSixteenColourBitmap(int resourceId);
    static QImage ImageToBitmap(const QImage& image);
    static void MakeWashedImage(QImage& bitmap);
    static void MakeShadowImage(QImage& bitmap);
    static void MakeGreyedImage(QImage& bitmap, COLORREF replacement);
    static void ReplaceGreyWithFace(QImage& bitmap);
    static void PaintEmbossedMono(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background);
    static void PaintEmbossed(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background);
    static void PaintGreyed(QPainter& p, int x, int y, const QImage& bitmap, COLORREF background);
    static const QVector<QImage>& sharedImages();
    static const QVector<int>& imageIds();
    static bool manyColourImages();
    static void ClearSharedImages();

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    void PaintCheck3D(QPainter& p, const QRect& box, bool selected, bool radio, COLORREF background);
    void PaintCheckFlat(QPainter& p, const QRect& box, bool selected, bool radio);
    void paintImage(QPainter& p, int index, int x, int y) const;

    static int s_osKind;

    std::vector<std::unique_ptr<CDrawnMenuData>> m_items;
    QHash<const QAction*, CDrawnMenuData*> m_records;
    QVector<CDrawnMenu*> m_subMenus;
    COLORREF m_imageBackground = RGB(192, 192, 192);
    bool m_imageBackgroundSet = false;
    bool m_monoEmboss = false;
    bool m_loaded = false;
};
