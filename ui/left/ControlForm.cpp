/*
 * Runs the left panel, where two tabs switch between a folder tree and a gallery list with three
 * buttons. A choice of the user goes to CZELApp as content kind, folder or gallery; RefreshContent
 * brings the app's state back into the controls. While code changes rows, m_syncing is set so the
 * change does not return as a user's choice. Buttons and keys both end in OnCommand, which asks
 * IsCommandEnabled first. Set-up has two stages: m_ready allows layout, and the first layout picks
 * the start folder and sets m_initialised, before which list changes are ignored.
 */
#include "ui/left/ControlForm.h"

#include "app/ZELApp.h"
#include "controls/buttons/FlatTipButton.h"
#include "controls/draw/Colors.h"
#include "controls/tabs/TabCtrl.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/ui/Contrast.h"
#include "core/ui/SkinHost.h"
#include "core/ui/Splash.h"
#include "platform/registry/Profile.h"
#include "ui/left/GalleryDrag.h"
#include "ui/left/GalleryListCtrl.h"
#include "ui/preview/PreviewForm.h"
#include "ui/view/MainViewHost.h"

// Qt
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QResizeEvent>

// System
#include <cmath>
#include <cstdlib>

namespace {

// The three handlers live in function statics, made on first use, so they can be set before a
// panel exists and are shared by all panels. An unset handler is an empty function, which must be
// tested before it is called.
std::function<void(QWidget*)>& createGalleryHandler()
{
    static std::function<void(QWidget*)> h;
    return h;
}
std::function<bool(QWidget*, GalleryRecord&)>& profileDialog()
{
    static std::function<bool(QWidget*, GalleryRecord&)> h;
    return h;
}
std::function<void(int)>& checkOrderState()
{
    static std::function<void(int)> h;
    return h;
}

const AppSettings& settings()
{
    return zel::appSettings();
}

// The tab strip (bitmap 140) cut into its 32-pixel images; the strip's
// first pixel is the transparent colour.
QVector<QPixmap> tabImages()
{
    // The ARGB32 form gives every pixel an alpha value, so matching pixels can be overwritten with
    // full transparency below.
    const QImage strip =
        zel::ui::loadBitmapResource(IDB_PANEL_TABS).toImage().convertToFormat(QImage::Format_ARGB32);
    QVector<QPixmap> images;
    if (strip.isNull())
        return images;
    const QRgb clear = strip.pixel(0, 0);
    // Only whole images are cut: a strip 100 pixels wide gives images at 0, 32 and 64, and the
    // last 4 pixels are dropped.
    for (int x = 0; x + 32 <= strip.width(); x += 32) {
        QImage image = strip.copy(x, 0, 32, strip.height());
        for (int y = 0; y < image.height(); ++y)
            for (int i = 0; i < image.width(); ++i)
                if (image.pixel(i, y) == clear)
                    image.setPixel(i, y, qRgba(0, 0, 0, 0));
        images.append(QPixmap::fromImage(image));
    }
    return images;
}

// The name font's size in points: the setting keeps minus ten times it.
qreal namePointSize()
{
    // The sign is ignored, so -110 and 110 both give 11 points. Zero falls back to 11 points as
    // well.
    const int tenths = std::abs(settings().TabFontHeight);
    return tenths > 0 ? tenths / 10.0 : 11.0;
}

// A plain window() stops at the nearest top-level widget, which need not be the main window, so
// the parents are searched for a QMainWindow first.
QWidget* mainWindowOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return widget->window();
}

} // namespace

void CControlForm::setCreateGallery(std::function<void(QWidget*)> handler)
{
    createGalleryHandler() = std::move(handler);
}

void CControlForm::setGalleryProfileDialog(std::function<bool(QWidget*, GalleryRecord&)> dialog)
{
    profileDialog() = std::move(dialog);
}

void CControlForm::setCheckOrderState(std::function<void(int)> handler)
{
    checkOrderState() = std::move(handler);
}

CControlForm::CControlForm(CZELApp& app, IMainViewHost* host, QWidget* parent)
    // No placement of its own (template 0): the bar's layout is the frame's.
    : CFlexBarDlg(0, parent, CFlexWnd::FreedomBoth, CFlexWnd::FlagReduceFlicker), m_app(app), m_host(host)
{
    // The tab colours are the settings', read at each paint.
    CPanelTabCtrl::setColorSource([] {
        // Captures nothing of the panel, because the source is set for the whole class and may be
        // called after this panel is gone.
        const AppSettings& s = settings();
        return PanelTabColors{s.ClrSelTab, s.ClrUnselTab, s.ClrSelTabText, s.ClrUnselTabText};
    });

    m_tabs = new CPanelTabCtrl(this); // children of the panel
    m_tabs->setObjectName(QString::number(IDC_TAB));
    m_tree = new CZELFolderTreeCtrl(this);
    m_tree->setObjectName(QString::number(IDC_TREE));
    m_list = new CGalleryListCtrl(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    // Every button leads to OnCommand with its id, so a click passes the same enabling test as any
    // other way of giving the command.
    const auto makeButton = [this](int id, const QString& text) {
        auto* button = new CFlatTipButton(this);
        button->setObjectName(QString::number(id));
        button->setText(text);
        button->SetTipText(text);
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        return button;
    };
    m_newGallery = makeButton(IDC_NEW_GALLERY, QStringLiteral(" Create New Gallery "));
    m_profile = makeButton(IDC_PROFILE, QStringLiteral(" Gallery Profile "));
    m_checkOrder = makeButton(IDC_CHECK_ORDER, QStringLiteral(" Check Order "));

    m_timer.setInterval(kBlinkMs);
    connect(&m_timer, &QTimer::timeout, this, &CControlForm::OnTimer);
    // Stands last, because the set-up in OnInitDialog uses all the controls and the timer made
    // above.
    ensureInitialised();
}

CControlForm::~CControlForm()
{
    // The folder shown last is where the next run starts.
    const QString folder = GetSelectedFolder();
    // With nothing selected in the tree the stored folder is kept, not overwritten with an empty
    // one.
    if (!folder.isEmpty()) {
        m_app.m_Settings.LastFolder = folder;
        zel::profile::WriteProfileString(QStringLiteral("Settings"), QStringLiteral("LastFolder"), folder);
    }
    // The tree is a child widget and is destroyed only after this body has run. Without the reset
    // it could still call back into a panel that is half gone.
    m_tree->setConsumer(nullptr);
}

bool CControlForm::OnInitDialog()
{
    CFlexBarDlg::OnInitDialog();

    m_tabs->SetImageList(tabImages());
    m_tabFont = QFont(settings().TabFontFace.isEmpty() ? QStringLiteral("Arial") : settings().TabFontFace);
    m_tabFont.setPointSizeF(namePointSize());
    m_tabFont.setWeight(QFont::Bold);
    m_tabs->setFont(m_tabFont);
    m_tabs->SetOwnerDrawMode(2);
    m_tabs->InsertItem(0, QStringLiteral("FOLDERS"), 0);
    m_tabs->InsertItem(1, QStringLiteral("GALLERIES"), 2);
    // Selected before selChanged is connected, so the opening tab does not set the content kind
    // again. Kind 1 opens the folders, every other kind the galleries.
    m_tabs->SetCurSel(m_app.m_ContentKind == 1 ? 0 : 1);
    // This handler answers true to refuse the change, the reverse of the tree's and the list's
    // handlers below, which answer true to allow it. Without a catalogue the tab cannot be
    // changed.
    m_tabs->setSelChangingHandler([this](int) { return !m_app.m_pDB || !mayChangeView(); });
    connect(m_tabs, &COwnerTabCtrl::selChanged, this, &CControlForm::onTabChanged);

    m_tree->m_bShowFiles = false;
    m_tree->m_bShowMyComputer = true;
    m_tree->m_bShowNetwork = settings().NetworkBranch != 0;
    m_tree->setConsumer(this);
    m_tree->setSelectionChangingHandler([this] { return mayChangeView(); });
    // Comes after the flags, so the first build already follows them.
    m_tree->RebuildTree();

    m_nameFont = QFont(QStringLiteral("Arial"));
    m_nameFont.setPointSizeF(namePointSize());
    m_list->setNameFont(m_nameFont);
    m_list->header()->setStretchLastSection(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setDatabase(m_app.m_pDB.get());
    m_list->setRowBitmaps(zel::ui::loadBitmapResource(IDB_GALLERY_ROW),
                          zel::ui::loadBitmapResource(IDB_GALLERY_ROW_SELECTED));
    m_list->setSelectionChangingHandler([this] { return onListChanging(); });
    m_list->setDragHandler([this] { Begin_Drag_Galleries(); });
    // Both connections belong to the selection model the list has now; a replaced model would need
    // them again.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CControlForm::onListCurrentChanged);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_profile->setEnabled(IsCommandEnabled(IDC_PROFILE)); });
    m_list->installEventFilter(this);
    if (m_app.m_pDB)
        for (const GalleryRecord& g : m_app.m_pDB->Galleries()) {
            m_list->addGallery(g.Name, g.GalleryID);
            // The widest row is remembered so that each later layout can set the column without
            // measuring all names again.
            m_widestName = std::max(m_widestName, rowWidth(g.Name));
        }

    // Skin and colours go on before the layout, which measures the size hints of the buttons.
    applySkinLooks();
    ApplyColours();
    layoutControls();
    showTab(m_tabs->GetCurSel());
    m_profile->setEnabled(IsCommandEnabled(IDC_PROFILE));
    m_timer.start();
    // Set once everything above exists. Resize events that arrive earlier are ignored, as they
    // would lay out an unfinished panel.
    m_ready = true;
    return true;
}

void CControlForm::applySkinLooks()
{
    CSkinObject* skin = CSkinObject::current();
    // Without a loaded skin the buttons keep their plain look. The function also runs after each
    // handled resize, so it must stand being repeated.
    if (!m_app.m_bSkinAvailable || !skin || !skin->isSkinLoaded())
        return;
    skin->addControl(m_newGallery, QStringLiteral("Button.NewGallery"));
    skin->addControl(m_profile, QStringLiteral("Button.Profile"));
    skin->addControl(m_checkOrder, QStringLiteral("Button.CheckOrders"));
}

void CControlForm::ApplyColours()
{
    const AppSettings& s = settings();
    // `textBack` fills the Window role, and `onBase` says whether the rows really stand on `base`,
    // in which case their text is tested for contrast against it.
    const auto paint = [](QWidget* w, COLORREF base, COLORREF text, COLORREF textBack, bool onBase) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, zel::draw::toQColor(base));
        palette.setColor(QPalette::Window, zel::draw::toQColor(textBack));
        // The tree's rows stand on the settings' own background: their text
        // colour where it reads there, else black or white. (The list's
        // rows stand on their bitmaps.)
        const QColor rows = onBase ? zel::ui::readableTextColour(zel::draw::toQColor(base), zel::draw::toQColor(text))
                                   : zel::draw::toQColor(text);
        palette.setColor(QPalette::Text, rows);
        // A chosen row stands on the desktop's highlight: the settings' text
        // colour where it reads there.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::HighlightedText,
                             zel::ui::readableTextColour(palette.color(group, QPalette::Highlight),
                                                         zel::draw::toQColor(text)));
        w->setPalette(palette);
    };
    paint(m_tree, s.ClrSelTab, s.ClrSelTabText, s.ClrSelTab, true);
    paint(m_list, s.ClrSelTab, s.ClrSelTabText, s.ClrUnselTab, false);
    // The tabs fetch their colours through the colour source while painting, so a repaint is
    // enough for them.
    m_tabs->update();
}

// ---- layout -------------------------------------------------------------------

void CControlForm::layoutControls()
{
    const QSize client = size();
    m_tabs->setGeometry(0, 0, client.width(), client.height());
    // Each tab gets half the width less 4 pixels: a panel of 300 gives tabs of 146. A height of
    // zero or less in the settings becomes 40.
    m_tabs->SetItemSize(QSize(client.width() / 2 - 4, settings().TabHeight > 0 ? settings().TabHeight : 40));
    // Read after the item size is set, since the tabs' height decides what remains for the pages.
    const QRect display = m_tabs->GetDisplayRect();
    m_tree->setGeometry(display);
    // Three buttons with four gaps of 4 pixels: a display width of 316 leaves 300, so each button
    // is 100 wide and they start at 4, 108 and 212 from the left edge.
    const int width = std::max(0, (display.width() - 16) / 3);
    const int height = m_newGallery->sizeHint().height();
    // Side by side while each label fits its third of the row; in a larger
    // font, or a narrow panel, one under the other across the whole width.
    int needed = 0;
    for (const CFlatTipButton* b : {m_newGallery, m_profile, m_checkOrder})
        needed = std::max({needed, b->sizeHint().width(), b->fontMetrics().horizontalAdvance(b->text()) + 8});
    // One label that does not fit stacks all three buttons, so they never share a row in part.
    const bool inRow = needed <= width;
    int x = display.left() + 4;
    int y = display.top() + 4;
    for (CFlatTipButton* b : {m_newGallery, m_profile, m_checkOrder}) {
        if (inRow) {
            b->setGeometry(x, y, width, height);
            x += width + 4;
        } else {
            b->setGeometry(x, y, std::max(0, display.width() - 8), height);
            y += height + 4;
        }
    }
    // In a row, y still marks the top of the buttons, so their height and a gap are added. When
    // stacked, the loop has already moved y below the last one.
    const int listTop = inRow ? y + height + 4 : y;
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to get the full
    // height. A panel too low for the list gives it height 0, not a negative one.
    m_list->setGeometry(display.left(), listTop, display.width(),
                        std::max(0, display.bottom() + 1 - listTop));
    fitColumn(m_widestName);
}

QSize CControlForm::sizeHint() const
{
    // Mirrors layoutControls(): two tabs share the width, the display area
    // keeps 4 pixels on each side, the buttons 4 pixels apart.
    const QFontMetrics tabMetrics(m_tabs->font());
    const QVector<QPixmap>& images = m_tabs->GetImageList();
    // With no tab images the text alone counts; otherwise the first image's width and 3 pixels are
    // added to each label.
    const int image = images.isEmpty() ? 0 : images.first().width() + 3;
    int tab = 0;
    for (int i = 0; i < m_tabs->GetItemCount(); ++i)
        tab = std::max(tab, tabMetrics.horizontalAdvance(m_tabs->GetItemText(i)) + image + 9);
    int button = 0;
    for (const CFlatTipButton* b : {m_newGallery, m_profile, m_checkOrder})
        button = std::max({button, b->sizeHint().width(), b->fontMetrics().horizontalAdvance(b->text()) + 8});
    // Room for the widest row plus the frame on both sides, capped so that a deep tree cannot
    // demand an ever wider panel.
    const int tree = std::min(m_tree->RowsWidth() + 2 * m_tree->frameWidth(), kWidestTreeHint);
    // The widest of four demands wins. If the largest button needs 90, the three ask for 3 * 90 +
    // 16 + 8 = 294; the layout then has a display width of 286 and gives each (286 - 16) / 3 = 90,
    // just enough to stay in one row.
    const int width = std::max({2 * (tab + 4), 3 * button + 16 + 8, tree + 8, kNarrowestPanel});
    return QSize(width, 100);
}

void CControlForm::resizeEvent(QResizeEvent* event)
{
    CFlexBarDlg::resizeEvent(event);
    // The stored placement may size the panel while it is being set up.
    if (!m_ready)
        return;
    layoutControls();
    // The first layout picks the start folder, once. The flag is raised before the call, so a
    // resize set off by that choice does not pick again.
    if (!m_sized) {
        m_sized = true;
        chooseStartFolder();
    }
    showTab(m_tabs->GetCurSel());
    applySkinLooks();
}

void CControlForm::showEvent(QShowEvent* event)
{
    CFlexBarDlg::showEvent(event);
    // Shown at the size it was given during set-up: no resize follows.
    if (m_ready && !m_sized) {
        // The handler is called directly with equal old and new sizes, so the steps of the first
        // resize run without any change of size.
        QResizeEvent resize(size(), size());
        resizeEvent(&resize);
    }
}

bool CControlForm::focusNextPrevChild(bool)
{
    // No dialog navigation: Tab and the arrows belong to the focused control.
    return false;
}

void CControlForm::chooseStartFolder()
{
    // The qualified name reaches the free function; unqualified, the call would mean this member
    // itself.
    const QString folder =
        zel::left::chooseStartFolder(zel::left::userStartFolders(m_app.m_Settings.LastFolder));
    m_app.m_Settings.LastFolder = folder;
    // The view opens on the last folder before the panel is first laid out,
    // and may be making its thumbnails: the tree then only follows it.
    if (m_app.m_ContentKind == 1 && !folder.isEmpty() &&
        QDir::cleanPath(m_app.m_CurrentFolder) == QDir::cleanPath(folder))
        m_tree->RevealFolder(folder);
    else
        m_tree->SelectFolder(folder);
    m_tree->update();
    // From now on changes in the list count as the user's and reach the app. Earlier ones, such as
    // a current row set while the list was filled, are let through without effect.
    m_initialised = true;
}

void CControlForm::showTab(int index)
{
    const bool galleries = index == 1;
    m_tree->setVisible(!galleries);
    for (QWidget* w : std::initializer_list<QWidget*>{m_list, m_newGallery, m_profile, m_checkOrder}) {
        w->setVisible(galleries);
        // The tab control covers the whole panel and is a sibling of these widgets, so they must
        // be raised above it to be seen and clicked.
        if (galleries)
            w->raise();
    }
    if (!galleries)
        m_tree->raise();
}

void CControlForm::onTabChanged(int index)
{
    showTab(index);
    // The tabs only set kinds 1 and 2. Kinds 3 and 4 also show the gallery page, but they are not
    // set from here.
    m_app.SetContentKind(index == 0 ? 1 : 2);
}

// ---- content ------------------------------------------------------------------

bool CControlForm::mayChangeView() const
{
    // Asking has an effect: the app saves the scroll position of the view that is about to be
    // left. A false answer keeps the present choice.
    return m_app.SaveViewScrollPosition();
}

void CControlForm::RefreshContent()
{
    const int kind = m_app.m_ContentKind;
    const int tab = kind == 1 ? 0 : 1;
    // showTab is called directly and not through onTabChanged, which would turn a content kind of
    // 3 or 4 into 2.
    if (m_tabs->GetCurSel() != tab) {
        m_tabs->SetCurSel(tab);
        showTab(tab);
    }
    SyncGallerySelection();
}

void CControlForm::OnFolderSelected(const QString& path)
{
    m_app.SetCurrentFolder(path);
}

bool CControlForm::CanUseFolder(const QString& path)
{
    return zel::left::isGalleriesFolder(path, m_app.m_Settings.GALLERIES);
}

QString CControlForm::GetSelectedFolder() const
{
    return m_tree->GetSelectionPath();
}

int CControlForm::GetSelectedGalleryId() const
{
    return m_list->selectedGalleryId();
}

bool CControlForm::onListChanging()
{
    // Changes made by code, and those before the start folder is chosen, pass without saving a
    // scroll position.
    if (m_syncing || !m_initialised)
        return true;
    if (!mayChangeView())
        return false;
    if (m_app.m_ContentKind == 3 && !m_listClickPending) {
        // Choosing a gallery leaves the order check through its button.
        m_listClickPending = true;
        // Queued, so the click arrives after the list has finished changing its selection. The
        // pending flag keeps several changes from posting more than one click and tells
        // onCheckOrder where this one came from.
        QMetaObject::invokeMethod(m_checkOrder, &QAbstractButton::click, Qt::QueuedConnection);
    }
    return true;
}

void CControlForm::onListCurrentChanged()
{
    if (m_syncing || !m_initialised)
        return;
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const int id = CGalleryListCtrl::galleryId(item);
    // Coming back to the gallery already open does nothing, so the view is not loaded again.
    if (id != m_app.m_CurrentGalleryID)
        m_app.SetCurrentGallery(id, -1);
}

void CControlForm::selectRowQuietly(int galleryId)
{
    QTreeWidgetItem* item = m_list->findGallery(galleryId);
    // The model sends its signals from within setCurrentItem and clearSelection, so a flag held
    // around these calls is enough to silence the handlers.
    m_syncing = true;
    if (item) {
        m_list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollToItem(item);
    } else {
        // A gallery without a row clears the selection, so no other gallery stays marked in its
        // place.
        m_list->clearSelection();
    }
    m_syncing = false;
}

void CControlForm::SyncGallerySelection()
{
    const int kind = m_app.m_ContentKind;
    // In the other kinds the current gallery does not decide which row is marked, so the user's
    // selection is left alone.
    if (kind != 2 && kind != 4)
        return;
    const int current = m_app.m_CurrentGalleryID;
    // A selection that is already right is not set again, which also spares the list a scroll.
    if (m_list->selectionModel()->selectedRows().size() == 1 && m_list->selectedGalleryId() == current)
        return;
    selectRowQuietly(current);
}

int CControlForm::rowWidth(const QString& name) const
{
    // Allows 15 percent more than the measured text, cut to whole pixels: a name of 110 pixels
    // gives 126.
    return static_cast<int>(QFontMetrics(m_nameFont).horizontalAdvance(name) * 1.15);
}

void CControlForm::fitColumn(int width)
{
    // The column never gets narrower than the visible area, so short names fill the row; a wider
    // name brings the horizontal scroll bar.
    m_list->header()->resizeSection(0, std::max(m_list->viewport()->width(), width));
}

void CControlForm::AddGallery(int galleryId)
{
    if (m_app.m_pDB)
        if (const GalleryRecord* gallery = m_app.m_pDB->GetGallery(galleryId))
            AddGalleryRow(*gallery);
}

void CControlForm::AddGalleryRow(const GalleryRecord& gallery)
{
    QTreeWidgetItem* item = m_list->addGallery(gallery.Name, gallery.GalleryID);
    const int width = rowWidth(gallery.Name);
    m_widestName = std::max(m_widestName, width);
    fitColumn(width);
    m_syncing = true;
    // select() marks the row without making it current, so onListCurrentChanged does not run and
    // the app stays with its present gallery. The flag lets onListChanging pass without touching
    // the view.
    m_list->selectionModel()->select(m_list->indexFromItem(item),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    m_list->scrollToItem(item);
}

bool CControlForm::RemoveGalleryRow(int galleryId)
{
    QTreeWidgetItem* item = m_list->findGallery(galleryId);
    if (!item)
        return false;
    m_syncing = true;
    // Deleting the item takes it out of the tree, and the list may then make a neighbour current.
    // Under the flag this does not open that neighbour in the app.
    delete item;
    m_syncing = false;
    m_list->viewport()->update();
    return true;
}

void CControlForm::EnsureFolderVisible()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : m_tree->indexOfTopLevelItem(item);
    const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
    QTreeWidgetItem* next =
        index + 1 < count ? (parent ? parent->child(index + 1) : m_tree->topLevelItem(index + 1)) : nullptr;
    // Scrolling to the next sibling leaves one row visible below the current folder. Item 2 of
    // five siblings, counted from 0, scrolls to item 3; item 4 is the last and scrolls to itself.
    m_tree->scrollToItem(next ? next : item);
}

bool CControlForm::GetTreeMonitoring() const
{
    return m_tree->IsMonitoring();
}

void CControlForm::SetTreeMonitoring(bool on)
{
    m_tree->SetMonitoring(on);
}

CFlatTipButton* CControlForm::button(int id) const
{
    switch (id) {
    case IDC_CHECK_ORDER:
        return m_checkOrder;
    case IDC_NEW_GALLERY:
        return m_newGallery;
    case IDC_PROFILE:
        return m_profile;
    default:
        return nullptr;
    }
}

// ---- commands -----------------------------------------------------------------

int CControlForm::selectedPosition() const
{
    const int id = GetSelectedGalleryId();
    // This is the place in the catalogue's order and serves as an index into Galleries(). No
    // selection and no catalogue both give -1.
    return id < 0 || !m_app.m_pDB ? -1 : m_app.m_pDB->GetGalleryIndex(id);
}

bool CControlForm::IsCommandEnabled(int id) const
{
    const int position = selectedPosition();
    switch (id) {
    case ID_GALLERY_UP:
        return zel::left::canMoveGalleryUp(position);
    case ID_GALLERY_DOWN:
        // The number of galleries is needed to recognise the last one, so without a catalogue the
        // answer is no before that count is read.
        return m_app.m_pDB &&
               zel::left::canMoveGalleryDown(position, static_cast<int>(m_app.m_pDB->Galleries().size()));
    case IDC_PROFILE:
        return position >= 0;
    case IDC_NEW_GALLERY:
    case IDC_CHECK_ORDER:
        return true;
    default:
        return false;
    }
}

void CControlForm::UpdateControls(QObject*, bool)
{
    m_profile->setEnabled(IsCommandEnabled(IDC_PROFILE));
}

bool CControlForm::OnCommand(int id)
{
    // The actions below rely on this test; moveGallery in particular uses the catalogue and its
    // indexes without checking them. Unknown ids are turned away here too.
    if (!IsCommandEnabled(id))
        return false;
    switch (id) {
    case IDC_NEW_GALLERY:
        // With no handler set the command still counts as handled, though nothing opens.
        if (createGalleryHandler())
            createGalleryHandler()(this);
        return true;
    case IDC_PROFILE:
        onGalleryProfile();
        return true;
    case IDC_CHECK_ORDER:
        onCheckOrder();
        return true;
    case ID_GALLERY_UP:
        moveGallery(true);
        return true;
    case ID_GALLERY_DOWN:
        moveGallery(false);
        return true;
    default:
        return false;
    }
}

bool CControlForm::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Up and Ctrl+Down in the list move the selected gallery.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so the arrows of the numeric keypad work too. Any further
        // modifier, as in Ctrl+Shift+Up, leaves the key to the list.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            OnCommand(key->key() == Qt::Key_Up ? ID_GALLERY_UP : ID_GALLERY_DOWN);
            // Swallowed even when the gallery cannot move any further; otherwise the list would
            // act on the key itself and could go to another row.
            return true;
        }
    }
    return CFlexBarDlg::eventFilter(watched, event);
}

void CControlForm::moveGallery(bool up)
{
    const int position = selectedPosition();
    // The catalogue swaps an entry with the one after it, so an upward move starts one earlier.
    // From position 4, up swaps 3 and 4, down swaps 4 and 5.
    const int first = up ? position - 1 : position;
    const auto& galleries = m_app.m_pDB->Galleries();
    // The ids are read before the swap, because `galleries` refers to the live list and its order
    // changes with it.
    const int earlierId = galleries[first].GalleryID;
    const int laterId = galleries[first + 1].GalleryID;
    const int moved = galleries[position].GalleryID;
    if (!m_app.m_pDB->SwapGalleryWithNext(first))
        return;
    // The two rows change places: their texts and ids swap.
    QTreeWidgetItem* a = m_list->findGallery(earlierId);
    QTreeWidgetItem* b = m_list->findGallery(laterId);
    // Both rows are found before either id is rewritten; a search by id in between could meet the
    // same id twice.
    if (a && b) {
        const QString text = a->text(0);
        a->setText(0, b->text(0));
        a->setData(0, CGalleryListCtrl::GalleryIdRole, laterId);
        b->setText(0, text);
        b->setData(0, CGalleryListCtrl::GalleryIdRole, earlierId);
    }
    // The marked row now shows the neighbour, so the selection follows the moved gallery to its
    // new row. Done quietly, as the open gallery has not changed.
    selectRowQuietly(moved);
    m_profile->setEnabled(IsCommandEnabled(IDC_PROFILE));
}

void CControlForm::onGalleryProfile()
{
    if (!m_app.m_pDB || !profileDialog())
        return;
    const GalleryRecord* current = m_app.m_pDB->GetGallery(m_app.m_CurrentGalleryID);
    if (!current)
        return;
    // The dialog works on a copy, so cancelling it leaves the catalogue's record as it was.
    GalleryRecord edited = *current;
    // Nothing is written unless the dialog was confirmed and something really differs.
    if (!profileDialog()(this, edited) || !zel::left::profileDiffers(edited, *current))
        return;
    if (!m_app.m_pDB->UpdateGallery(edited))
        return;
    // The preview may not exist. It is told only after the catalogue has accepted the change, so
    // it does not show a proof that was not saved.
    if (auto* preview = mainWindowOf(this)->findChild<CPreviewForm*>())
        preview->SetProof(edited.Proof);
}

void CControlForm::onCheckOrder()
{
    // Outside order mode the state is entered with 0. Inside it a click by the user sends 1, while
    // the click posted by onListChanging sends 0.
    int refresh = 0;
    if (m_app.m_ContentKind == 3) {
        // The user's click checks again; the one a list selection posted
        // leaves order mode for the galleries.
        refresh = m_listClickPending ? 0 : 1;
        m_listClickPending = false;
    }
    if (checkOrderState())
        checkOrderState()(refresh);
}

void CControlForm::OnTimer()
{
    // Stays 0 in order mode, without a catalogue and when the count could not be refreshed, so the
    // blink then sees no ordered images.
    int ordered = 0;
    // Read only after a write of the catalogue; a failure is told once.
    if (m_app.m_pDB && m_app.m_ContentKind != 3 && m_app.m_pDB->RefreshOrderedImageCount())
        ordered = m_app.m_pDB->GetOrderedImageCount();
    const zel::left::CheckOrderBlink::State state = m_blink.tick(m_app.m_ContentKind == 3, ordered);
    m_checkOrder->setDown(state.down);
    // Pane 1 also shows the view's selection text: it is written only when
    // the blink's own text comes or goes, not cleared every second.
    if (m_host && state.status != m_blinkStatus)
        m_host->SetStatusText(1, state.status);
    // Remembered on every tick, even with no host, so the next comparison is with the latest text.
    m_blinkStatus = state.status;
}

void CControlForm::Begin_Drag_Galleries()
{
    const int id = GetSelectedGalleryId();
    // The record is looked up here because the trace below reads its name without a further test.
    if (id < 0 || !m_app.m_pDB || !m_app.m_pDB->GetGallery(id))
        return;
    ZELTrace trace("Begin_Drag_Galleries", "DragDrop", "Gallery %s",
                   m_app.m_pDB->GetGallery(id)->Name.toUtf8().constData());
    const QString path = m_app.m_pDB->GetGalleryPath(id);
    trace.Log('I', "DoDragDrop %s", path.toUtf8().constData());
    // The drag carries the gallery's folder as its single path.
    zel::left::dragPaths(m_list, {path}, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}
