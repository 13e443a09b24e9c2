// The set-up dialog refuses OK until both paths are given, and counts
// itself on the dialog lock while it exists.

#include "core/lock/LockAF.h"
#include "tests/support/MessageBoxRecorder.h"
#include "ui/setup/ZELSetupDlg.h"

// Qt
#include <QLineEdit>
#include <QPushButton>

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
