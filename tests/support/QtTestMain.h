#pragma once

#include "platform/ui/WidgetDialogs.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QTest>

// The main of a QTest executable: a private environment and no message box
// or modal dialog that could block a headless run.
#define ZEL_QTEST_MAIN(TestObject)                                                                          \
    int main(int argc, char** argv)                                                                         \
    {                                                                                                       \
        zel::test::TestEnvironment::install();                                                              \
        zel::ui::installWidgetDialogs();                                                                    \
        zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return zel::ui::IDCANCEL; });    \
        zel::ui::setDialogHandler([](QDialog&) { return zel::ui::IDCANCEL; });                              \
        QApplication app(argc, argv);                                                                       \
        TestObject tc;                                                                                      \
        return QTest::qExec(&tc, argc, argv);                                                               \
    }
