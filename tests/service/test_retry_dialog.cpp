// The Internet retry dialog: its countdown, its buttons and Esc.

#include "controls/progress/LabelProgressCtrl.h"
#include "service/dialogs/InetRetryDlg.h"

// Qt
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Test
#include <gtest/gtest.h>

namespace {

// Fills the public fields before the dialog is shown, since the tests expect the bar to have its
// range, position and text right after show(). The remaining time starts equal to the total.
std::unique_ptr<CInetRetryDlg> makeDialog(int total, int period, const QString& error = "Last HTTP function: x.")
{
    auto dialog = std::make_unique<CInetRetryDlg>();
    dialog->m_errorText = error;
    dialog->m_total = total;
    dialog->m_period = period;
    dialog->m_remaining = total;
    return dialog;
}

// The controls are found by number, kept as the object name. A missing bar gives a null pointer,
// which the tests would use unchecked.
CLabelProgressCtrl* bar(CInetRetryDlg& d) { return d.findChild<CLabelProgressCtrl*>("1177"); }

} // namespace

TEST(InetRetryDlg, RemainingTimeTexts)
{
    // Parts of a second are cut, not rounded: 59999 ms is still 59 seconds, and 125500 ms is 125
    // seconds, so 2 minutes and 5 seconds.
    const struct
    {
        int ms;
        const char* text;
    } cases[] = {{0, "Less then one second"},  {999, "Less then one second"}, {1000, "1 second"},
                 {59999, "59 second"},         {60000, "1 min 0 second"},     {125500, "2 min 5 second"}};
    for (const auto& c : cases)
        EXPECT_EQ(CInetRetryDlg::RemainingText(c.ms), c.text) << c.ms;
}

TEST(InetRetryDlg, CountdownChoosesRetryAfterItsTicks)
{
    auto d = makeDialog(60000, 1000);
    d->show();
    EXPECT_EQ(d->windowTitle(), "Internet Error.");
    EXPECT_EQ(bar(*d)->GetWindowText(), "1 min 0 second");
    EXPECT_EQ(bar(*d)->GetRange(false), 60000);
    EXPECT_EQ(bar(*d)->GetPos(), 60000);
    // Tick() is called by hand, so no real time passes. 59 ticks of 1000 ms leave 1000 of 60000,
    // and the next one reaches zero and closes.
    for (int i = 0; i < 59; ++i)
        d->Tick();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(bar(*d)->GetWindowText(), "1 second");
    d->Tick();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->m_result, CInetRetryDlg::Retry);
    EXPECT_FALSE(d->m_closedByUser);

    // A total that is no multiple of the period: 1500 falls to 500, where the dialog must stay,
    // and the second tick passes zero and closes it.
    d = makeDialog(1500, 1000);
    d->show();
    EXPECT_EQ(bar(*d)->GetWindowText(), "1 second");
    d->Tick();
    EXPECT_EQ(bar(*d)->GetWindowText(), "Less then one second");
    EXPECT_TRUE(d->isVisible());
    d->Tick();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->m_result, CInetRetryDlg::Retry);
}

TEST(InetRetryDlg, LongCountdownKeepsItsRange)
{
    // Above 65535 ms: the bar must not wrap to a short range.
    auto d = makeDialog(600000, 1000);
    d->show();
    EXPECT_EQ(bar(*d)->GetRange(false), 600000);
    EXPECT_EQ(bar(*d)->GetWindowText(), "10 min 0 second");
    d->reject();
}

TEST(InetRetryDlg, RealTimerClosesTheModalLoop)
{
    // Here the dialog's own timer does the ticking. A countdown that ends by itself leaves exec()
    // as accepted, but not as closed by the user.
    auto d = makeDialog(40, 10);
    EXPECT_EQ(d->exec(), QDialog::Accepted);
    EXPECT_EQ(d->m_result, CInetRetryDlg::Retry);
    EXPECT_FALSE(d->m_closedByUser);

    // A period below 1 ticks every second.
    d = makeDialog(5000, 0);
    d->show();
    EXPECT_EQ(d->m_period, 1000);
    d->reject();
}

TEST(InetRetryDlg, ButtonsAndEscape)
{
    auto d = makeDialog(60000, 1000);
    d->show();
    // The Retry button gives the same result as a finished countdown, so m_closedByUser is what
    // tells the two apart.
    d->findChild<QPushButton*>("1189")->click();
    EXPECT_EQ(d->m_result, CInetRetryDlg::Retry);
    EXPECT_TRUE(d->m_closedByUser);
    EXPECT_FALSE(d->isVisible());

    d = makeDialog(60000, 1000);
    d->show();
    d->findChild<QPushButton*>("1263")->click();
    EXPECT_EQ(d->m_result, CInetRetryDlg::Abort);
    EXPECT_TRUE(d->m_closedByUser);

    d = makeDialog(60000, 1000);
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    // Esc leaves neither Retry nor Abort, so code that reads the result has to handle None as
    // well.
    EXPECT_EQ(d->m_result, CInetRetryDlg::None);
}

TEST(InetRetryDlg, CountsOnTheDialogLockWhileItExists)
{
    // Compared with the count before, in case other dialogs are open. The inner block destroys the
    // dialog, and the count is up before it is even shown.
    const int before = zel::lock::OpenDialogCount();
    {
        auto d = makeDialog(40, 10);
        EXPECT_EQ(zel::lock::OpenDialogCount(), before + 1);
        d->exec();
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), before);
}

TEST(InetRetryDlg, ServiceTextIsShownAsPlainText)
{
    auto d = makeDialog(60000, 1000, "<b>Bad</b> & <a href='x'>link</a>");
    d->show();
    auto* label = d->findChild<QLabel*>("1264");
    ASSERT_NE(label, nullptr);
    // A label left to detect the format by itself would take this text for rich text and show a
    // link.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>Bad</b> & <a href='x'>link</a>");
    d->reject();
}
