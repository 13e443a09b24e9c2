// The main of every GoogleTest executable: a headless QApplication, a private
// environment, and no message box or modal dialog that could block.

#include "platform/ui/WidgetDialogs.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>

// Test
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    zel::test::TestEnvironment::install();
    zel::ui::installWidgetDialogs();
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return zel::ui::IDCANCEL; });
    zel::ui::setDialogHandler([](QDialog&) { return zel::ui::IDCANCEL; });
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
