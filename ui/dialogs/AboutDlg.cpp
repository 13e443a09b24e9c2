/*
 * Builds the About box once, in the constructor, from values the caller passes in; later changes
 * to the catalogue or settings don't reach an open box. The two path lists are CMyListBox objects,
 * which settle their background first, derive a readable text colour from it and leave the drawing
 * of items to a small delegate. Once the lists are filled, their texts are measured to set the
 * minimum widths, so items have to be added before that step.
 */
#include "ui/dialogs/AboutDlg.h"

// Local
#include "app/ZELApp.h"
#include "controls/draw/Colors.h"
#include "core/settings/Settings.h"
#include "core/ui/Contrast.h"
#include "core/ui/SkinHost.h"
#include "platform/registry/Profile.h"
#include "platform/sys/Version.h"

// Qt
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

// System
#include <algorithm>

namespace {

// The text alone at the item's top-left; the box's own fill is the background.
class TopLeftTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class is not called, so no selection, hover or focus decoration is drawn. The
    // painter is shared by the items of the view, which is why its font and pen are put back at
    // the end.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

// Our own artwork for picture 459: the program's mark on a plain tile.
QPixmap aboutPicture()
{
    // The mark is drawn in code, so no image resource has to be loaded. The 40-pixel circle starts
    // at 12, which leaves 12 pixels on each side of the 64-pixel tile.
    QPixmap picture(64, 64);
    picture.fill(QColor(0x20, 0x40, 0x80));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xF0, 0xC0, 0x40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(12, 12, 40, 40));
    painter.setPen(QColor(0x20, 0x40, 0x80));
    QFont font = painter.font();
    font.setBold(true);
    // A pixel size, not a point size, keeps the letter in proportion to the fixed tile at any
    // screen resolution.
    font.setPixelSize(24);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("H"));
    return picture;
}

} // namespace

CMyListBox::CMyListBox(std::uint32_t background, QWidget* parent) : QListWidget(parent)
{
    m_background = zel::draw::toQColor(background);
    // An invalid colour means no colour of its own was chosen. The style's base is read before the
    // palette is changed below, and background() then returns this resolved colour.
    if (!m_background.isValid())
        m_background = palette().color(QPalette::Base);
    QPalette p = palette();
    p.setColor(QPalette::Base, m_background);
    p.setColor(QPalette::Window, m_background);
    // The text colour depends on the background, so m_background must be final by now.
    p.setColor(QPalette::Text, zel::ui::readableTextColour(m_background, p.color(QPalette::Text)));
    setPalette(p);
    viewport()->setAutoFillBackground(true);
    // A view doesn't take ownership of its delegate; the parent given here is what deletes it.
    setItemDelegate(new TopLeftTextDelegate(this));
    // The list is for reading only: nothing can be selected and it takes no keyboard focus, which
    // suits a delegate that draws neither state.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
}

CAboutDlg::CAboutDlg(const QString& databasePath, const QStringList& rootPaths, std::uint32_t background,
                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About HALDORIN"));
    auto* grid = new QGridLayout(this);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("1241"));
    picture->setPixmap(aboutPicture());
    grid->addWidget(picture, 0, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("HALDORIN Version 2.3"), this), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Build"), this), 1, 1);
    const QString registryBuild =
        zel::profile::GetProfileString(zel::settings::kSection, QStringLiteral("ZELbuild"));
    // The registry text wins whenever it isn't empty; the program's own version is formatted only
    // as the fallback.
    m_build = new QLabel(registryBuild.isEmpty() ? zel::app::buildTextFromVersion(zel::sys::fileVersionText())
                                                 : registryBuild,
                         this);
    m_build->setObjectName(QStringLiteral("1122"));
    grid->addWidget(m_build, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Path to Haldorin Database (ZEL.mdb) :"), this), 2, 0, 1, 3);
    auto* database = new CMyListBox(background, this);
    database->setObjectName(QStringLiteral("1235"));
    database->addItem(databasePath);
    // The single database path needs little room, so the box is held to two text lines while the
    // list of roots may grow.
    database->setMaximumHeight(database->fontMetrics().height() * 2);
    grid->addWidget(database, 3, 0, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Paths to Haldorin Gallery Folders :"), this), 4, 0, 1, 3);
    auto* roots = new CMyListBox(background, this);
    roots->setObjectName(QStringLiteral("1242"));
    roots->addItems(rootPaths);
    grid->addWidget(roots, 5, 0, 1, 3);

    // Each path shows whole: the lists are as wide as the longest one, as
    // far as the screen allows, and a path still cut shows whole on hover.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Three quarters of the usable width: 1920 pixels give a limit of 1440. Without any screen a
    // fixed 800 is used.
    const int most = screen ? screen->availableGeometry().width() * 3 / 4 : 800;
    for (CMyListBox* list : {database, roots}) {
        int widest = 0;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            item->setToolTip(item->text());
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(item->text()));
        }
        // Room beside the text for both frame edges, a vertical scroll bar and a small margin.
        // With a frame of 1 and a scroll bar of 16 this is 26, so a 500-pixel path asks for 526,
        // while one of 1600 is held to the limit of 1440.
        const int chrome = 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        list->setMinimumWidth(std::min(widest + chrome, most));
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 6, 2, Qt::AlignRight);
    SkinDialogForm(this);
}

QString CAboutDlg::buildText() const
{
    // Read back from the label, so it is exactly the text the user sees, whichever source it came
    // from.
    return m_build->text();
}
