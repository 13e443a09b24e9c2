// The FTP settings dialog: the fields it shows, the time-out texts it takes
// or refuses, and Cancel.

#include "service/account/FTPSettingsDlg.h"
#include "service/account/FTPSettingsValues.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

// Test
#include <gtest/gtest.h>

// System
#include <initializer_list>
#include <utility>

namespace {

// Drives the FTP settings dialog through its own widgets, looked up by numeric id, and checks what
// it stores. Each test loads sample() with setSettings, edits fields, clicks a button, then reads
// result() and inetSettings(). The two table tests run every text through a new dialog and also
// through the matching zel::account function, so dialog and function must agree on what is
// accepted.
QLineEdit* edit(QDialog& d, int id)
{
    // The object name is the id in decimal, so 1274 looks for "1274". findChild gives null when no
    // line edit has that name, and callers dereference the result, so the id must exist.
    return d.findChild<QLineEdit*>(QString::number(id));
}
QCheckBox* box(QDialog& d, int id)
{
    return d.findChild<QCheckBox*>(QString::number(id));
}

// The two flags differ, as do the four texts, so fields swapped between widgets show up. Tests
// also compare the whole struct with a new sample() to prove that nothing was stored.
InetSettings sample()
{
    InetSettings inet;
    inet.Inet_FTP_upload = true;
    inet.Inet_FTP_passive_mode = false;
    inet.Inet_FTP_timeout = 30;
    inet.Inet_FTP_host = "ftp.example.test";
    inet.Inet_FTP_user = "studio";
    inet.Inet_FTP_pwd = "pw";
    inet.Inet_FTP_dir = "zoziroz";
    return inet;
}

// Shows the dialog on the sample with the focus on field `focus`, types the
// texts into their fields and presses OK.
void typeAndOk(CFTPSettingsDlg& dialog, int focus, std::initializer_list<std::pair<int, QString>> typed)
{
    dialog.setSettings(sample());
    dialog.show();
    // Callers checking a refusal start on a field other than the faulty one, so focus found there
    // later was moved by the dialog.
    edit(dialog, focus)->setFocus();
    for (const auto& [id, text] : typed)
        edit(dialog, id)->setText(text);
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
}

} // namespace

TEST(FtpSettingsDialog, ShowsTheCopyAndReturnsTheFieldsOnOk)
{
    CFTPSettingsDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "FTP Settings");
    dialog.setSettings(sample());
    EXPECT_TRUE(box(dialog, 1188)->isChecked());
    EXPECT_FALSE(box(dialog, 1283)->isChecked());
    EXPECT_EQ(edit(dialog, 1270)->text(), "ftp.example.test");
    EXPECT_EQ(edit(dialog, 1271)->text(), "studio");
    EXPECT_EQ(edit(dialog, 1272)->text(), "pw");
    EXPECT_EQ(edit(dialog, 1273)->text(), "zoziroz");
    EXPECT_EQ(edit(dialog, 1274)->text(), "30");

    // Both flags are flipped and every text replaced, so a field that OK fails to copy keeps its
    // sample value and is caught.
    box(dialog, 1188)->setChecked(false);
    box(dialog, 1283)->setChecked(true);
    edit(dialog, 1270)->setText("h");
    // The blanks must come back unchanged: the user name is not trimmed.
    edit(dialog, 1271)->setText(" u ");
    edit(dialog, 1272)->setText("p");
    edit(dialog, 1273)->setText("d/e");
    edit(dialog, 1274)->setText("7");
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const InetSettings& got = dialog.inetSettings();
    EXPECT_FALSE(got.Inet_FTP_upload);
    EXPECT_TRUE(got.Inet_FTP_passive_mode);
    EXPECT_EQ(got.Inet_FTP_timeout, 7u);
    EXPECT_EQ(got.Inet_FTP_host, "h");
    EXPECT_EQ(got.Inet_FTP_user, " u ");
    EXPECT_EQ(got.Inet_FTP_pwd, "p");
    EXPECT_EQ(got.Inet_FTP_dir, "d/e");
}

TEST(FtpSettingsDialog, TimeoutTexts)
{
    struct Case
    {
        const char* text;
        bool taken;
        // Compared only when taken is true; the 0 in refused rows is filler.
        std::uint32_t stored;
    };
    // Leading blanks and one sign may precede the digits, but nothing may follow them. The value
    // must fit a signed 32-bit integer, so 2147483647 passes and 2147483648 does not. Negatives
    // wrap when stored: -3 becomes 4294967293. An empty text means 0, while blanks alone are
    // refused.
    const Case cases[] = {
        {"", true, 0},
        {" 12", true, 12},
        {"+5", true, 5},
        {"-3", true, static_cast<std::uint32_t>(-3)},
        {"2147483647", true, 2147483647u},
        {"-2147483648", true, 0x80000000u},
        {"12 ", false, 0},
        {"1x", false, 0},
        {"99999999999", false, 0},
        {"2147483648", false, 0},
        {"+", false, 0},
        {"   ", false, 0},
        {"+ 5", false, 0},
    };
    zel::test::MessageBoxRecorder boxes;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        CFTPSettingsDlg dialog;
        // The recorder outlives each dialog, so it is emptied to count only this case's boxes.
        boxes.clear();
        // The user name is typed too: it must be stored along with a good time-out and held back
        // with a bad one.
        typeAndOk(dialog, 1270, {{1274, QString::fromLatin1(k.text)}, {1271, "typed"}});
        if (k.taken) {
            EXPECT_TRUE(boxes.calls().isEmpty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.inetSettings().Inet_FTP_timeout, k.stored);
            EXPECT_EQ(dialog.inetSettings().Inet_FTP_user, "typed");
        } else {
            // ASSERT, as the next lines index the first call; a failure ends the whole test, not
            // just this case.
            ASSERT_EQ(boxes.calls().size(), 1);
            EXPECT_EQ(boxes.calls()[0].text, "Invalid value");
            // Only bits 4 to 7 are compared, so the other flags are left open.
            EXPECT_EQ(boxes.calls()[0].flags & 0xF0u, unsigned(zel::ui::MB_ICONERROR));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), edit(dialog, 1274));
            EXPECT_EQ(edit(dialog, 1274)->text(), QString::fromLatin1(k.text));
            EXPECT_EQ(edit(dialog, 1271)->text(), "typed");
            // A refusal is all or nothing: the typed user name stays in its field but does not
            // reach the settings.
            EXPECT_EQ(dialog.inetSettings(), sample());
        }
        EXPECT_EQ(zel::account::parseFtpTimeout(QString::fromLatin1(k.text)).has_value(), k.taken);
    }
}

TEST(FtpSettingsDialog, CancelReturnsNothing)
{
    CFTPSettingsDlg dialog;
    dialog.setSettings(sample());
    edit(dialog, 1270)->setText("other");
    // OK would refuse this text, so the test also shows that Cancel closes without validating.
    edit(dialog, 1274)->setText("bad");
    dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.inetSettings(), sample());
}

TEST(FtpSettingsDialog, HostTexts)
{
    struct Case
    {
        const char* text;
        bool taken;
    };
    // The port is optional, but a colon must be followed by one in range: 70000 exceeds 65535.
    // IPv6 colons are accepted inside brackets.
    const Case cases[] = {
        {"", true},
        {"ftp.example.com", true},
        {"127.0.0.1:2121", true},
        {"[::1]:21", true},
        {"127.0.0.1:", false},
        {"host:70000", false},
        {"ftp://host", false},
        {"a host", false},
        {"host:21:21", false},
    };
    zel::test::MessageBoxRecorder boxes;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        CFTPSettingsDlg dialog;
        boxes.clear();
        typeAndOk(dialog, 1271, {{1270, QString::fromLatin1(k.text)}});
        EXPECT_EQ(zel::account::isUsableFtpHost(QString::fromLatin1(k.text)), k.taken);
        if (k.taken) {
            EXPECT_TRUE(boxes.calls().isEmpty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.inetSettings().Inet_FTP_host, QString::fromLatin1(k.text));
        } else {
            ASSERT_EQ(boxes.calls().size(), 1);
            EXPECT_EQ(boxes.calls()[0].text, zel::account::ftpHostRefusal(QString::fromLatin1(k.text)));
            // Holds for every refused host, even "a host", which has no port.
            EXPECT_TRUE(boxes.calls()[0].text.contains("port from 1 to 65535"));
            EXPECT_EQ(boxes.calls()[0].flags & 0xF0u, unsigned(zel::ui::MB_ICONERROR));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), edit(dialog, 1270));
            EXPECT_EQ(dialog.inetSettings(), sample());
        }
    }
}
