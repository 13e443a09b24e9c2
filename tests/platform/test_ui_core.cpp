// The message-box layer without its widget side: what a program that shows
// no widgets gets, and the default answers an unattended zunt gives.

#include "platform/ui/MessageBox.h"
#include "platform/ui/WidgetDialogs.h"

// Qt
#include <QCoreApplication>
#include <QDialog>
#include <QScopeGuard>

// Test
#include <gtest/gtest.h>

using namespace zel::ui;

TEST(MessageBoxCore, DefaultAnswers)
{
    const struct
    {
        unsigned flags;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONSTOP, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE, IDABORT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

// Without a handler and without the widget side, a box goes to standard
// error with its default answer and a dialog is cancelled; nothing blocks.
TEST(MessageBoxCore, WithoutTheWidgetSideNothingIsShown)
{
    setMessageBoxHandler({});
    setDialogHandler({});
    setMessageBoxPresenter({});
    setModalRunner({});
    const auto restore = qScopeGuard([] {
        installWidgetDialogs();
        setMessageBoxHandler([](const MessageBoxCall&) { return int(IDCANCEL); });
        setDialogHandler([](QDialog&) { return int(IDCANCEL); });
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(QStringLiteral("Replace it?"), QStringLiteral("Copy"), MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Copy: Replace it?\n");
    QDialog dialog;
    EXPECT_EQ(runModal(dialog), IDCANCEL);
    EXPECT_FALSE(dialog.isVisible());

    // A presenter gets the caption filled in with the application's name.
    MessageBoxCall seen;
    QWidget* parentSeen = &dialog;
    setMessageBoxPresenter([&](const MessageBoxCall& call, QWidget* parent) {
        seen = call;
        parentSeen = parent;
        return int(IDRETRY);
    });
    EXPECT_EQ(messageBox(QStringLiteral("Lost"), QString(), MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(seen.caption, QCoreApplication::applicationName());
    EXPECT_EQ(seen.text, QStringLiteral("Lost"));
    EXPECT_EQ(parentSeen, nullptr);
}
