// A second quillet ends at once and the first keeps receiving live records.

#include "core/instance/InstanceGate.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/ipc/ViewerStart.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/LogViewerDlg.h"
#include "viewer/ViewerApp.h"

// Qt
#include <QProcess>

// Test
#include <gtest/gtest.h>

TEST(Quillet, SecondInstanceEndsAndTheFirstStillReceives)
{
    CLogViewerDlg first;
    first.ensureInitialised();
    CInstanceGate gate(QString::fromLatin1(ZELLogViewerApp::kApplicationName));
    ASSERT_TRUE(gate.RegisterThisInstance(&first));
    ASSERT_TRUE(first.StartListening(zel::ipc::logViewerSocketPath()));

    QProcess second;
    second.start(QStringLiteral(QUILLET_PROGRAM), {QStringLiteral("/Logger")});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(zel::test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    zel::ipc::LiveSender sender(zel::ipc::logViewerSocketPath());
    ASSERT_TRUE(sender.send(zel::test::liveFrame('I', 1, "G", "still here")));
    EXPECT_TRUE(zel::test::waitUntil([&] { return first.records().size() == 1; }));
}

// zunt starts its viewer minimised through the environment; a viewer started
// by hand opens as usual, and the request does not outlive the start. (The
// unasked start comes first: a dialog closed minimised reopens so.)
TEST(Quillet, StartsMinimisedWhenZuntAsks)
{
    for (const bool asked : {false, true}) {
        if (asked)
            qputenv(zel::ipc::kViewerStartMinimised, "1");
        CLogViewerDlg dialog;
        dialog.ensureInitialised();
        ZELLogViewerApp::ApplyStartState(dialog);
        EXPECT_EQ(dialog.isMinimized(), asked);
        EXPECT_FALSE(qEnvironmentVariableIsSet(zel::ipc::kViewerStartMinimised));
        dialog.show();
        EXPECT_EQ(bool(dialog.windowState() & Qt::WindowMinimized), asked);
    }
}
