// The set-up dialog refuses OK until both paths are given, and counts
// itself on the dialog lock while it exists; it and the account dialog take
// the skin's standard form when a skin is loaded.

#include "core/lock/LockAF.h"
#include "core/ui/SkinHost.h"
#include "core/ui/TitleFit.h"
#include "service/account/VelmoraAttrDlg.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "ui/setup/ZELSetupDlg.h"

// Qt
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

// Test
#include <gtest/gtest.h>

TEST(SetupDialog, OKNeedsBothPaths)
{
    struct Case
    {
        QString galleries, database, message;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"", "/data/ZEL.MDB", "Please specify galleries root folder.", false},
        {"/data/Galleries", "", "Please specify location for the HALDORIN database.", false},
        {"", "", "Please specify galleries root folder.", false},
        {"/data/Galleries", "/data/ZEL.MDB", "", true},
    };
    for (const Case& c : cases) {
        zel::test::MessageBoxRecorder boxes;
        CZELSetupDlg dialog;
        EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
        dialog.findChild<QLineEdit*>(QStringLiteral("1126"))->setText(c.galleries);
        dialog.findChild<QLineEdit*>(QStringLiteral("1127"))->setText(c.database);
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.message.toStdString();
        EXPECT_EQ(boxes.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.accepted) {
            EXPECT_EQ(boxes.calls().constFirst().flags & 0xF0, unsigned(zel::ui::MB_ICONERROR));
        } else {
            EXPECT_EQ(dialog.galleriesFolder(), c.galleries);
            EXPECT_EQ(dialog.databaseFile(), c.database);
        }
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST(SetupDialog, DialogsTakeTheStandardSkinFormOnlyWithASkin)
{
    auto form = [](const QWidget* w) { return w->property(CSkinObject::kTypeProperty).toString(); };
    zel::test::TempFolder folder;
    QFile file(folder.file(QString::fromLatin1(zel::ui::kSkinFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QDialog[skin=\"FormStandart\"] { background-color: #203040; }\n");
    file.close();
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    for (const bool skinned : {false, true}) {
        CSkinDlg host;
        zel::test::TempFolder noSkin;
        ASSERT_EQ(zel::ui::initSkinHost(host, skinned ? folder.path() : noSkin.path()), skinned);
        const QString expected = skinned ? QStringLiteral("FormStandart") : QString();

        CZELSetupDlg setup;
        EXPECT_EQ(form(&setup), expected);
        // The set-up dialog takes the form only; its controls keep their look.
        EXPECT_EQ(form(setup.findChild<QLabel*>()), QString());

        CVelmoraAttrDlg account;
        EXPECT_EQ(form(&account), expected);
        EXPECT_EQ(form(account.findChild<QLabel*>()), skinned ? QStringLiteral("Label") : QString());
        EXPECT_EQ(form(account.findChild<QPushButton*>(QStringLiteral("2"))),
                  skinned ? QStringLiteral("Button") : QString());
    }
}

// The dialogs of a first start show their titles whole: each opens at least
// as wide as its title in the bold title font with room for the title bar's
// buttons.
TEST(SetupDialog, FirstStartDialogsOpenWideEnoughForTheirTitles)
{
    zel::ui::installTitleFit();
    CVelmoraAttrDlg account;
    CZELSetupDlg setup;
    for (QDialog* dialog : std::initializer_list<QDialog*>{&account, &setup}) {
        QFont bold = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int titleAndButtons = metrics.horizontalAdvance(dialog->windowTitle()) + 4 * metrics.height();
        dialog->show();
        EXPECT_GE(dialog->width(), titleAndButtons) << dialog->windowTitle().toStdString();
        EXPECT_GE(dialog->width(), zel::ui::TitleFitWidth(dialog));
        // A later, longer title widens the open dialog again.
        dialog->setWindowTitle(dialog->windowTitle() + QStringLiteral(" and a much longer tail to it"));
        EXPECT_GE(dialog->width(), zel::ui::TitleFitWidth(dialog));
        dialog->hide();
    }
}
