// A second quillet ends at once and the first keeps receiving live records.

#include "core/instance/InstanceGate.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/SocketPaths.h"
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
