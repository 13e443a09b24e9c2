// Every dialog and view a user can open, drawn on a light and on a dark
// desktop with the skin and the dialog colours start-up gives: each label,
// button, check box and radio button text, group-box title, list row and
// grid row (event rows among them) and field text must read on what is
// behind it (4.5:1),
// and each box's or group frame's edge must stand out from it (3:1).
// Measured on the rendered window: the glyph or mark pixels against the
// most common colour of the area around them.

// Local
#include "controls/draw/FrameControl.h"
#include "controls/grid/TableBtnCell.h"
#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "controls/grid/TableTreeCell.h"
#include "core/settings/Settings.h"
#include "core/ui/SkinHost.h"
#include "service/account/AutoFDlg.h"
#include "service/account/FTPSettingsDlg.h"
#include "service/account/TimeoutsDlg.h"
#include "service/account/VelmoraAttrDlg.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FSUReportDlg.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/ForceRetryDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/InetRetryDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "service/transfer/TransferOwner.h"
#include "tests/ui/DesktopPalettes.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/FindDlg.h"
#include "ui/dialogs/GallerySettingsDlg.h"
#include "ui/dialogs/OptionsDlg.h"
#include "ui/dialogs/SettingsDlg.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/dialogs/galleries/RootDialogs.h"
#include "ui/printing/PrintSheet.h"
#include "ui/setup/ZELSetupDlg.h"
#include "ui/view/CopyDialogs.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/GalleriesGrid.h"
#include "ui/view/MultiRenameDlg.h"
#include "ui/view/PropertiesDlg.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

// System
#include <functional>
#include <gtest/gtest.h>

namespace {

using zel::ui::kReadableTextContrast;
using zel::ui::kVisibleMarkContrast;

// The most common colour of the pixels of `area` that `keep` accepts.
QColor commonColour(const QImage& shot, const QRect& area, const std::function<bool(QPoint)>& keep = nullptr)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!keep || keep(QPoint(x, y)))
                ++counts[shot.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// Measures one window: what it shows, where, and how far it stands out.
class Meter
{
public:
    Meter(QWidget& window, const QString& name) : m_window(window), m_name(name)
    {
        m_shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QStringList faults;
    int measured = 0;

    void measureAll()
    {
        for (QWidget* w : m_window.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&m_window) || !w->isEnabled())
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                measureLabel(*label);
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                measureIndicatorButton(*box, QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents);
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                measureIndicatorButton(*radio, QStyle::SE_RadioButtonIndicator, QStyle::SE_RadioButtonContents);
            else if (auto* button = qobject_cast<QPushButton*>(w))
                measureButton(*button);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                measureGroup(*group);
            else if (auto* grid = dynamic_cast<CTableCtrl*>(w))
                measureGrid(*grid);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && !qobject_cast<QHeaderView*>(w))
                measureView(*view);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                measureEdit(*edit);
        }
    }

private:
    // `r` in `w`'s coordinates to the window's, cut to what of `w` shows.
    QRect inWindow(QWidget& w, const QRect& r) const
    {
        const QRect shown = r & w.visibleRegion().boundingRect();
        if (shown.isEmpty())
            return {};
        return QRect(w.mapTo(&m_window, shown.topLeft()), shown.size());
    }

    void text(const QRect& area, const QString& what)
    {
        if (area.width() < 4 || area.height() < 4)
            return;
        const QColor behind = commonColour(m_shot, area);
        const double c = zel::test::mostContrast(m_shot, area, behind);
        ++measured;
        if (c < kReadableTextContrast)
            faults << QStringLiteral("%1: text %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(c, 0, 'f', 2);
    }

    // The mark inside `box` against the ring of `ring` pixels around it.
    void mark(const QRect& box, const QString& what, int ring = 3)
    {
        if (box.width() < 3 || box.height() < 3)
            return;
        const QRect around = box.adjusted(-ring, -ring, ring, ring);
        const QColor behind = commonColour(m_shot, around, [&](QPoint p) { return !box.contains(p); });
        const double c = zel::test::mostContrast(m_shot, box, behind);
        ++measured;
        if (c < kVisibleMarkContrast)
            faults << QStringLiteral("%1: mark %2 on %3 reaches %4:1")
                          .arg(m_name, what, behind.name())
                          .arg(c, 0, 'f', 2);
    }

    void measureLabel(QLabel& label)
    {
        if (label.text().trimmed().isEmpty())
            return;
        text(inWindow(label, label.contentsRect()), QStringLiteral("label \"%1\"").arg(label.text().left(40)));
    }

    void measureIndicatorButton(QAbstractButton& b, QStyle::SubElement indicator, QStyle::SubElement contents)
    {
        QStyleOptionButton option;
        option.initFrom(&b);
        option.text = b.text();
        option.iconSize = b.iconSize();
        option.state |= b.isChecked() ? QStyle::State_On : QStyle::State_Off;
        const QRect box = b.style()->subElementRect(indicator, &option, &b);
        mark(inWindow(b, box), QStringLiteral("box of \"%1\"").arg(b.text()));
        if (!b.text().trimmed().isEmpty())
            text(inWindow(b, b.style()->subElementRect(contents, &option, &b)), QStringLiteral("\"%1\"").arg(b.text()));
    }

    // A field's text on the field's own colour.
    void measureEdit(QLineEdit& e)
    {
        if (e.text().trimmed().isEmpty() || e.width() < 16 || e.height() < 12)
            return;
        text(inWindow(e, e.rect().adjusted(3, 3, -3, -3)), QStringLiteral("field \"%1\"").arg(e.text().left(40)));
    }

    void measureButton(QPushButton& b)
    {
        if (b.text().trimmed().isEmpty() || b.width() < 16 || b.height() < 12)
            return;
        text(inWindow(b, b.rect().adjusted(5, 5, -5, -5)), QStringLiteral("button \"%1\"").arg(b.text()));
    }

    void measureGroup(QGroupBox& g)
    {
        QStyleOptionGroupBox option;
        option.initFrom(&g);
        option.text = g.title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = g.alignment();
        const QRect frame = g.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, &g);
        // The bottom edge, away from the corners: a line between the group
        // and the dialog.
        if (frame.width() > 40)
            mark(inWindow(g, QRect(frame.left() + 16, frame.bottom() - 2, frame.width() - 32, 5)),
                 QStringLiteral("frame of \"%1\"").arg(g.title()), 4);
        if (!g.title().trimmed().isEmpty())
            text(inWindow(g, g.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &g)),
                 QStringLiteral("group \"%1\"").arg(g.title()));
    }

    void measureView(QAbstractItemView& view)
    {
        QAbstractItemModel* model = view.model();
        if (!model)
            return;
        QWidget& port = *view.viewport();
        for (int row = 0; row < std::min(model->rowCount(), 40); ++row)
            for (int col = 0; col < model->columnCount(); ++col) {
                const QModelIndex index = model->index(row, col);
                // A chosen row shows in the desktop's own selection colours.
                if (view.selectionModel() && view.selectionModel()->isSelected(index))
                    continue;
                const QString t = index.data().toString();
                QRect r = view.visualRect(index);
                if (t.trimmed().isEmpty() || r.isEmpty())
                    continue;
                if (!index.data(Qt::DecorationRole).isNull())
                    r.setLeft(r.left() + view.iconSize().width() + 4);
                if (index.data(Qt::CheckStateRole).isValid())
                    r.setLeft(r.left() + 20);
                text(inWindow(port, r.adjusted(1, 1, -1, -1)), QStringLiteral("row \"%1\"").arg(t.left(40)));
            }
    }

    void measureGrid(CTableCtrl& grid)
    {
        QWidget& port = *grid.viewport();
        for (int row = 0; row < grid.GetRowCount(); ++row)
            for (int col = 0; col < grid.GetColumnCount(); ++col) {
                RECT cellRect;
                CTableCellBase* cell = grid.GetCell(row, col);
                if (!cell || !grid.IsCellVisible(row, col) || !grid.GetCellRect(row, col, cellRect))
                    continue;
                RECT inner = cellRect;
                if (auto* tree = dynamic_cast<CTableTreeCellBase*>(cell))
                    inner.left += tree->IndentWidth();
                const QString where = QStringLiteral("grid %1 cell %2,%3").arg(grid.objectName()).arg(row).arg(col);
                if (CTableBtnCellBase* buttons = cell->GetButtonPart(); buttons && buttons->GetBtnCount() > 0) {
                    const int margin = int(buttons->GetMargin());
                    RECT room = inner;
                    room.left += margin;
                    room.right -= margin;
                    std::vector<RECT> boxes;
                    RECT rest;
                    if (buttons->CalcCtlRects(room, boxes, rest))
                        for (int b = 0; b < int(boxes.size()); ++b) {
                            const unsigned state = buttons->GetButtonState(b);
                            if (buttons->GetButtonType(b) != DFC_BUTTON || (state & DFCS_BUTTONPUSH))
                                continue;
                            const RECT box = zel::draw::frameControlRect(boxes[size_t(b)], DFC_BUTTON, state, &grid);
                            mark(inWindow(port, box.exclusive()), where + QStringLiteral(" box"));
                            inner.left = std::max(inner.left, box.right + margin);
                        }
                }
                if (auto* check = dynamic_cast<CTableCellCheck*>(cell)) {
                    mark(inWindow(port, check->CheckBoxRect().exclusive()), where + QStringLiteral(" box"));
                    continue;
                }
                const QString t = cell->GetText();
                if (t.trimmed().isEmpty())
                    continue;
                if (zel::draw::ImageList* images = grid.GetImageList(); images && cell->GetImage() >= 0) {
                    RECT image;
                    if (images->imageRect(cell->GetImage(), image))
                        inner.left += image.right - image.left + 1 + int(cell->GetMargin());
                }
                // Inside the grid lines.
                const QRect area(inner.left + 1, inner.top + 1, inner.right - inner.left - 1,
                                 inner.bottom - inner.top - 1);
                text(inWindow(port, area), where + QStringLiteral(" \"%1\"").arg(t.left(40)));
            }
    }

    QWidget& m_window;
    QString m_name;
    QImage m_shot;
};

class NullOwner : public zel::transfer::ITransferOwner
{
public:
    void AddFileInTransfer(const QString&) override {}
    void RemoveFileInTransfer(const QString&) override {}
    void ClearFilesInTransfer() override {}
    void RedrawOrderImage(const ImageStatusRecord&) override {}
    bool DeleteLocalGallery(int, bool) override { return false; }
};

class Readable : public zel::test::ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        zel::settings::LoadSettings(m_app.m_Settings);
        m_app.m_bSkinAvailable = zel::ui::initSkinHost(m_skin, QStringLiteral(ZUNT_PROGRAM_DIR));
        ASSERT_TRUE(m_app.m_bSkinAvailable) << "the skin beside the program";
        m_wedding = addGallery(QStringLiteral("Wedding Smith and Jones"), 2);
        addGallery(QStringLiteral("Trip"), 1);
        ASSERT_TRUE(db().LoadGalleries());
        m_app.m_CurrentGalleryID = m_wedding;
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        ViewFixture::TearDown();
    }

    // A details view with a row of each order state.
    void fillDetails()
    {
        m_items.clear();
        for (int state : {0, 1, 2}) {
            auto item = std::make_unique<CThumbItem>(200 + state);
            item->m_path = db().GetGalleryPath(m_wedding) + QStringLiteral("/g%1.jpg").arg(state, 3, 10, QChar('0'));
            item->m_fileSize = 1000 + state;
            item->m_state = state;
            m_items.push_back(std::move(item));
        }
        m_app.m_ViewMode = 2;
        m_view->FillDetails(m_items);
        m_view->detailsGrid()->setGeometry(0, 0, 780, 580);
        m_view->detailsGrid()->show();
    }

    CSkinDlg m_skin;
    int m_wedding = 0;
    zel::content::ThumbItems m_items;
    CVelmoraServer m_server;
    NullOwner m_owner;
    std::vector<TNRequestItem> m_clashes{TNRequestItem{1, QStringLiteral("g000.jpg")}};
};

struct Window
{
    const char* name;
    // quillet's: its own program, with neither the skin nor zunt's dialog
    // colours.
    bool quillet;
    // Makes the window (or shows the view) and returns what to measure.
    std::function<QWidget*(std::unique_ptr<QWidget>& owned)> open;
};

} // namespace

TEST_F(Readable, EveryTextAndMarkStandsOutInEveryWindowOnLightAndDarkDesktops)
{
    using Owned = std::unique_ptr<QWidget>;
    const auto keep = [](Owned& owned, QWidget* w) {
        owned.reset(w);
        return w;
    };
    const auto syncEvents = [](CSyncExDlg* d) {
        d->AddEvent(QStringLiteral("Synchronization has been completed"), SyncEventColour::Green);
        d->AddEvent(QStringLiteral("Synchronization stopped by user"), SyncEventColour::LightRed);
        d->AddEvent(QStringLiteral("Gallery Trip was created"), SyncEventColour::None);
        return d;
    };
    const std::vector<Window> windows = {
        {"Settings", false, [&](Owned& o) { return keep(o, new CZELSettingsDlg(m_app.m_Settings)); }},
        {"Preferences", false, [&](Owned& o) { return keep(o, new COptionsDlg(PreferenceValues{})); }},
        {"Gallery Settings", false,
         [&](Owned& o) { return keep(o, new CGallerySettingsDlg(m_galleries, QStringLiteral("ZEL.MDB"))); }},
        {"Find", false, [&](Owned& o) { return keep(o, new CFindDlg(db(), 4)); }},
        {"About", false,
         [&](Owned& o) {
             return keep(o, new CAboutDlg(QStringLiteral("ZEL.MDB"), {m_galleries},
                                          m_app.m_Settings.ClrBkGround));
         }},
        {"Gallery profile", false, [&](Owned& o) { return keep(o, new CGalleryProfileDlg(true, db())); }},
        {"Root picker", false,
         [&](Owned& o) {
             return keep(o, new CCreateRoot(QStringLiteral("Create Gallery Root"), QStringLiteral("Choose a folder"),
                                            false, db()));
         }},
        {"Move Galleries", false,
         [&](Owned& o) { return keep(o, new CMoveGalleryDlg(db(), [](int) { return false; })); }},
        {"Delete Root", false, [&](Owned& o) { return keep(o, new CDelRootDlg(db())); }},
        {"To Gallery", false,
         [&](Owned& o) { return keep(o, new CCopyToGalDlg(db(), -1, m_wedding, true, nullptr)); }},
        {"Continue copying", false,
         [&](Owned& o) {
             return keep(o, new CContinueCopyingDlg(nullptr, QStringLiteral("/a/"), QStringLiteral("/b/"),
                                                    m_clashes));
         }},
        {"Too big", false,
         [&](Owned& o) {
             return keep(o, new CTooBigDlg(nullptr, {TooBigRecord{QStringLiteral("big.jpg"), 0, 9000, 300, 300}}));
         }},
        {"Properties", false,
         [&](Owned& o) {
             zel::content::PropertiesTexts t;
             t.name = QStringLiteral("g000.jpg");
             t.placeLabel = QStringLiteral("Gallery:");
             t.place = QStringLiteral("Wedding");
             t.dimensions = QStringLiteral("64 x 48");
             return keep(o, new CPropertiesDlg(t));
         }},
        {"Multiple rename", false,
         [&](Owned& o) {
             return keep(o, new CMultiRenameDlg(m_galleries + QStringLiteral("/"),
                                                {QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg")},
                                                [](auto&) { return true; }));
         }},
        {"Set-up", false, [&](Owned& o) { return keep(o, new CZELSetupDlg); }},
        {"Account", false, [&](Owned& o) { return keep(o, new CVelmoraAttrDlg); }},
        {"Settings for Inet", false, [&](Owned& o) { return keep(o, new CTimeoutsDlg); }},
        {"FTP Settings", false, [&](Owned& o) { return keep(o, new CFTPSettingsDlg); }},
        {"Auto-fulfilment", false, [&](Owned& o) { return keep(o, new CAutoFDlg); }},
        {"Internet retry", false,
         [&](Owned& o) {
             auto* d = new CInetRetryDlg;
             d->m_errorText = QStringLiteral("The server did not answer");
             return keep(o, d);
         }},
        {"Force retry", false, [&](Owned& o) { return keep(o, new CForceRetryDlg(QStringLiteral("g000.jpg"))); }},
        {"Upload report", false, [&](Owned& o) { return keep(o, new CFSUReportDlg); }},
        {"Upload Thumbnails", false,
         [&](Owned& o) {
             auto* d = new CSyncExDlg(db(), m_server, m_owner, [] { return SyncSettings{}; });
             keep(o, d);
             db().ReportGalleryStates(*d);
             // Nothing current: every gallery's box unticked.
             d->FillGrid(-1);
             return syncEvents(d);
         }},
        {"Full-size upload", false,
         [&](Owned& o) {
             auto* d = new CFullUploadExDlg(db(), m_server, m_owner, [] { return FullUploadSettings{}; });
             keep(o, d);
             d->ensureInitialised();
             d->frame().AddEvent(QStringLiteral("Upload completed"), CSyncExDlg::Green);
             d->frame().AddEvent(QStringLiteral("Upload failed"), CSyncExDlg::LightRed);
             return static_cast<QWidget*>(d);
         }},
        {"FTP upload", false,
         [&](Owned& o) {
             auto* d = new CFTPUploadDlg(&db(), m_owner);
             keep(o, d);
             d->ensureInitialised();
             d->frame().AddEvent(QStringLiteral("Upload completed"), CSyncExDlg::Green);
             d->frame().AddEvent(QStringLiteral("Upload failed"), CSyncExDlg::LightRed);
             return static_cast<QWidget*>(d);
         }},
        {"Print", false,
         [&](Owned& o) { return keep(o, new CPrintSheet(PrintSettings{}, 1)); }},
        {"Print, second page", false,
         [&](Owned& o) {
             auto* d = new CPrintSheet(PrintSettings{}, 1);
             keep(o, d);
             d->show();
             d->next();
             return static_cast<QWidget*>(d);
         }},
        {"Message box", false,
         [&](Owned& o) {
             return keep(o, new QMessageBox(QMessageBox::Warning, QStringLiteral("ZEL"),
                                            QStringLiteral("The file does not exist."), QMessageBox::Ok));
         }},
        {"Log viewer", true,
         [&](Owned& o) {
             auto* d = new CLogViewerDlg;
             keep(o, d);
             d->ensureInitialised();
             QFile log(m_galleries + QStringLiteral("/day.log"));
             EXPECT_TRUE(log.open(QIODevice::WriteOnly));
             log.write("I 03/19/2004 13:07:09.042 1 [StartStop] ZEL STARTED\r\n"
                       "E 03/19/2004 13:07:10.042 1 [ZEL_DB] Session do not opened\r\n");
             log.close();
             EXPECT_TRUE(d->OpenLogFile(log.fileName()));
             d->finishReadingFile();
             d->flushGridUpdate();
             return static_cast<QWidget*>(d);
         }},
        {"Details view", false,
         [&](Owned&) {
             restartView();
             fillDetails();
             return static_cast<QWidget*>(m_view.get());
         }},
        {"Galleries view", false,
         [&](Owned&) {
             restartView();
             m_app.SetContentKind(4);
             return static_cast<QWidget*>(m_view.get());
         }},
    };

    const QPalette desktop = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
        for (const Window& w : windows) {
            const QString name = QStringLiteral("%1 (%2)").arg(QLatin1String(w.name), dark ? "dark" : "light");
            if (w.quillet) {
                QApplication::setPalette(QApplication::palette(), "QDialog");
                qApp->setStyleSheet(QString());
            }
            const auto back = qScopeGuard([&] {
                if (w.quillet) {
                    m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
                    zel::ui::initSkinHost(m_skin, QStringLiteral(ZUNT_PROGRAM_DIR));
                }
            });
            Owned owned;
            QWidget* window = w.open(owned);
            ASSERT_TRUE(window) << name.toStdString();
            // A field is measured with text in it, whatever the dialog
            // fills it with when it runs.
            for (QLineEdit* edit : window->findChildren<QLineEdit*>())
                if (edit->text().isEmpty())
                    edit->setText(QStringLiteral("1234567890"));
            window->show();
            QCoreApplication::processEvents();
            Meter meter(*window, name);
            meter.measureAll();
            EXPECT_GT(meter.measured, 0) << name.toStdString() << ": nothing measured";
            for (const QString& fault : meter.faults)
                ADD_FAILURE() << fault.toStdString();
            if (owned)
                owned->hide();
        }
    }
    QApplication::setPalette(desktop);
}

// A desktop whose platform theme sets the application's palette after
// start-up (or whose scheme changes while the program runs) replaces the
// dialogs' palette too: they would stand on the skin's grey in the desktop's
// text colour. The dialog colours follow.
TEST_F(Readable, DialogColoursOutliveADesktopPaletteSetAfterStartUp)
{
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(zel::test::lightDesktopPalette());
    m_app.SetDialogBkColor(m_app.m_Settings.ClrBkGround, m_app.m_Settings.ClrSelTabText);
    m_app.FollowDesktopPalette();
    const QColor background = QApplication::palette("QDialog").color(QPalette::Window);
    for (const bool dark : {true, false}) {
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        QCoreApplication::processEvents();
        const QPalette dialogs = QApplication::palette("QDialog");
        EXPECT_EQ(dialogs.color(QPalette::Window).name().toStdString(), background.name().toStdString())
            << (dark ? "dark" : "light");
        EXPECT_GE(zel::ui::contrastRatio(dialogs.color(QPalette::WindowText), dialogs.color(QPalette::Window)),
                  zel::ui::kReadableTextContrast)
            << (dark ? "dark" : "light");
    }
    // A desktop theme gives labels a palette of their class (light text):
    // a dialog's labels still read on the dialog's background.
    QApplication::setPalette(zel::test::darkDesktopPalette());
    QApplication::setPalette(zel::test::darkDesktopPalette(), "QLabel");
    QCoreApplication::processEvents();
    {
        QDialog dialog;
        auto* label = new QLabel(QStringLiteral("Remote dir"), &dialog);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_GE(zel::ui::contrastRatio(label->palette().color(QPalette::WindowText),
                                         dialog.palette().color(QPalette::Window)),
                  zel::ui::kReadableTextContrast);
        EXPECT_EQ(dialog.palette().color(QPalette::Window).name().toStdString(), background.name().toStdString());
    }
    QApplication::setPalette(QApplication::palette(), "QLabel");
    QApplication::setPalette(desktop);
}
