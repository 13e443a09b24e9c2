// Every resizable dialog that keeps its size: however it comes to the size
// it is shown at, the controls anchored to its right and bottom edges keep
// the margins they were designed with.

#include "controls/layout/FlexDialog.h"
#include "platform/registry/Profile.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FSUReportDlg.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "tests/service/SilentSyncParts.h"
#include "tests/store/db/CatalogueFixture.h"
#include "ui/view/MultiRenameDlg.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QApplication>
#include <QHash>

// System
#include <functional>
#include <memory>

using namespace zel::profile;

namespace {

using Factory = std::function<std::unique_ptr<CFlexDialog>()>;

// Brings every dialog from dialogs() to a new size in every listed way and compares the margins of
// its anchored controls with those it was built with. For each pair a fresh dialog is made, a
// Design records its geometry, the Way sizes and shows it, and wrongMargins() lists what is off.
// Stored sizes pass through the profile, which is emptied before each pair. The Design must be
// taken before the first show, and settle() must run before geometry is read, or the comparison
// works on the wrong numbers.
class FlexDialogSizes : public zel::test::CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        zel::test::TestEnvironment::freshRegistry();
        setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    }

    // Gives functions that build dialogs, not the dialogs themselves: each way needs one that was
    // never shown, and one way needs a second of the same kind. The functions capture the fixture
    // and must not outlive it.
    std::vector<std::pair<const char*, Factory>> dialogs()
    {
        return {
            {"full size",
             [this] {
                 return std::make_unique<CFullUploadExDlg>(m_db, m_server, m_owner,
                                                           [] { return FullUploadSettings(); });
             }},
            {"ftp", [this] { return std::make_unique<CFTPUploadDlg>(&m_db, m_owner, 1); }},
            {"sync",
             [this] {
                 return std::make_unique<CSyncExDlg>(m_db, m_server, m_owner, [] { return SyncSettings(); });
             }},
            {"upload report", [] { return std::make_unique<CFSUReportDlg>(); }},
            {"batch rename",
             [this] {
                 return std::make_unique<CMultiRenameDlg>(m_galleries + "/", QStringList{"a.jpg"}, nullptr);
             }},
            {"log viewer", [] { return std::make_unique<CLogViewerDlg>(); }},
        };
    }

    // Held by the fixture because the dialogs are handed these objects; the dialogs are locals of
    // the test and are gone first.
    CVelmoraServer m_server;
    zel::test::SilentTransferOwner m_owner;
};

// Writes the entry the dialog takes its size from when shown. Right and Bottom are positions, not
// lengths: 500 by 300 is stored as Left 30, Top 20, Right 530 and Bottom 320.
void storeSize(CFlexDialog& d, QSize size)
{
    const QString section = d.flex().sectionName();
    WriteProfileInt(section, QStringLiteral("Left"), 30);
    WriteProfileInt(section, QStringLiteral("Top"), 20);
    WriteProfileInt(section, QStringLiteral("Right"), 30 + size.width());
    WriteProfileInt(section, QStringLiteral("Bottom"), 20 + size.height());
    WriteProfileInt(section, QStringLiteral("State"), -1);
    WriteProfileInt(section, QStringLiteral("Visibility"), 1);
    WriteProfileInt(section, QStringLiteral("(valid)"), 1);
}

void settle()
{
    // Handling one round of events can bring new ones, such as the resize that follows a show, so
    // a single pass may not be enough.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The controls' places as the dialog was built, before anything sized it.
struct Design
{
    QSize size;
    QHash<QWidget*, QRect> controls;

    explicit Design(CFlexDialog& d) : size(d.size())
    {
        // Direct children only: their geometry is relative to the dialog, while that of deeper
        // ones is relative to their own parents and says nothing about the dialog's edges.
        for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            controls.insert(w, w->geometry());
    }

    // Anchored controls with another right or bottom margin than designed.
    QStringList wrongMargins(CFlexDialog& d) const
    {
        QStringList wrong;
        int anchored = 0;
        for (auto it = controls.cbegin(); it != controls.cend(); ++it) {
            // Controls without a position in the layout are not moved by it and are passed over,
            // as are hidden ones. isVisibleTo() asks about the control's own state within the
            // dialog, whether or not the dialog is on screen.
            const CFlexWnd::Position* p = d.flex().position(it.key());
            if (!p || !it.key()->isVisibleTo(&d))
                continue;
            const QRect now = it.key()->geometry();
            // Margin from the far edge: x() + width() for the right, y() + height() for the bottom.
            auto check = [&](const char* edge, int percent, int designedFar, int extentDesigned, int far,
                             int extent) {
                // Only an edge at 100 percent follows the whole growth of the dialog and so keeps
                // its margin. At a smaller share the margin is meant to change.
                if (percent != 100)
                    return;
                ++anchored;
                // For example, a right edge at 390 in a dialog designed 400 wide has a margin of
                // 10. When the dialog is 826 wide, that edge must be at 816.
                if (extent - far != extentDesigned - designedFar)
                    wrong << QString("%1 %2 %3 not %4")
                                 .arg(it.key()->objectName(), edge)
                                 .arg(extent - far)
                                 .arg(extentDesigned - designedFar);
            };
            // In percents, index 2 belongs to the right edge and index 3 to the bottom one. A
            // control anchored to both is checked and counted twice.
            check("right", p->percents[2], it.value().x() + it.value().width(), size.width(),
                  now.x() + now.width(), d.width());
            check("bottom", p->percents[3], it.value().y() + it.value().height(), size.height(),
                  now.y() + now.height(), d.height());
        }
        // The size grip is made as the dialog is shown: it sits in the corner.
        if (const QWidget* grip = d.flex().grip();
            grip && grip->isVisibleTo(&d) && grip->geometry().bottomRight() != d.rect().bottomRight())
            wrong << QString("size grip at %1,%2").arg(grip->x()).arg(grip->y());
        // Without this, a dialog in which no edge was checked would give an empty list and pass.
        if (anchored == 0)
            wrong << "no anchored control";
        return wrong;
    }
};

// A way may leave its last show or resize unsettled, as the test settles once more, but it must
// leave the dialog visible.
struct Way
{
    const char* name;
    // Brings the dialog to the size it is checked at; `make` builds another
    // dialog of the same kind.
    std::function<void(CFlexDialog&, const Design&, const Factory& make)> reach;
};

// Sizes are given relative to the design because each dialog has its own; negative numbers shrink
// it.
QSize grown(const Design& design, int dx, int dy)
{
    return design.size + QSize(dx, dy);
}

// Shows the dialog at a stored size and closes it again.
void openAndClose(CFlexDialog& d, QSize stored)
{
    // Stored before the show, which reads it. Afterwards the dialog object lives on with its first
    // show behind it, so a later show() is a repeated one.
    storeSize(d, stored);
    d.show();
    settle();
    d.reject();
    settle();
}

} // namespace

TEST_F(FlexDialogSizes, AnchoredControlsKeepTheirMarginsHoweverTheSizeIsReached)
{
    const Way ways[] = {
        {"first shown at a larger stored size",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             storeSize(d, grown(design, 426, 80));
             d.show();
         }},
        {"first shown at a smaller stored size",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             storeSize(d, grown(design, -120, -90));
             d.show();
         }},
        // As a dialog opened minimised takes its stored size.
        {"resized while minimised, then restored",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             d.show();
             settle();
             d.showMinimized();
             settle();
             // The resize comes while the dialog is minimised, and the controls have to be right
             // once it is restored. The events are handled between the steps, so that each state
             // is really reached before the next is asked for.
             d.resize(grown(design, 200, 100));
             settle();
             d.showNormal();
         }},
        {"resized while shown",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             d.show();
             settle();
             d.resize(grown(design, 150, 70));
         }},
        {"shown again after the stored size changed",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             openAndClose(d, grown(design, 100, 40));
             // Stored after the close, since a dialog that keeps its size may write its own entry
             // as it closes. The width grows from 100 over the design to 426 over it, so a size
             // remembered from the first show would be the wrong one.
             storeSize(d, grown(design, 426, 120));
             d.show();
         }},
        // The window system may answer a resize after the dialog has closed.
        {"sized while closed, then shown again",
         [](CFlexDialog& d, const Design& design, const Factory&) {
             openAndClose(d, grown(design, 426, 80));
             // The same size as the stored one, so the next show has no difference in size left to
             // act on, and the controls must be in place all the same.
             d.resize(grown(design, 426, 80));
             settle();
             d.show();
         }},
        {"shown again after another of its kind was used",
         [](CFlexDialog& d, const Design& design, const Factory& make) {
             openAndClose(d, grown(design, 60, 30));
             {
                 // The second dialog is closed and destroyed within this block, at a size far from
                 // the first one's: 300 by 150 over the design against 60 by 30. The first must
                 // then cope with whatever entry the second left behind.
                 auto other = make();
                 other->show();
                 settle();
                 other->resize(grown(design, 300, 150));
                 settle();
                 other->reject();
                 settle();
             }
             d.show();
         }},
    };
    for (const auto& [dialogName, make] : dialogs()) {
        for (const Way& way : ways) {
            // A size stored by one way would otherwise be the starting point of the next.
            zel::test::TestEnvironment::freshRegistry();
            setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
            auto d = make();
            // Taken while the dialog still has the size it was built with; after reach() the
            // designed margins could no longer be known.
            const Design design(*d);
            way.reach(*d, design, make);
            settle();
            // A dialog that was never shown could still have its designed size and margins and
            // would pass the next check for nothing.
            ASSERT_TRUE(d->isVisible()) << dialogName << ", " << way.name;
            const QStringList wrong = design.wrongMargins(*d);
            EXPECT_TRUE(wrong.isEmpty()) << dialogName << ", " << way.name << " at " << d->width() << "x"
                                         << d->height() << ": " << wrong.join("; ").toStdString();
            // Closed and settled before it is destroyed, so that its late events are not handled
            // during the next round.
            d->reject();
            settle();
        }
    }
}
