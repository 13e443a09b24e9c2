// The auto-fulfilment schedule through clock sequences: late ticks,
// suspends and clocks set back give neither lost nor doubled runs.

#include "core/lock/LockAF.h"
#include "core/trace/Trace.h"
#include "service/autofulfil/AFTimer.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using zel::af::AFTimerRule;

// A fixed moment in seconds since the epoch. The tests feed their own times to the rule, so no
// test waits for a real clock.
constexpr std::time_t Z = 1'700'000'000;
constexpr std::uint32_t H = 3600;

// The "Start_AF" lines written since the last look.
class StartLines
{
public:
    StartLines()
    {
        // Logging has to be on before the log is started; the destructor undoes both in reverse
        // order. Its body runs before the members are destroyed, so the log is closed while its
        // folder still exists.
        zel::trace::setLoggingMode(1);
        WriteTraceText('0', 0, "start log", m_folder.path() + '/');
    }
    ~StartLines()
    {
        WriteTraceText('0', 0, "stop log", QString());
        zel::trace::setLoggingMode(0);
    }
    // Reads the whole log again and skips the matches already handed out. With two lines seen and
    // three in the file, only the third is returned.
    QStringList take()
    {
        QFile file(zel::trace::logFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList all = QString::fromUtf8(file.readAll()).split('\n').filter("Start_AF: ");
        QStringList fresh = all.mid(m_seen);
        m_seen = static_cast<int>(all.size());
        // 10 is the length of the searched text with its blank, so a line ending in "Start_AF:
        // Regular" is cut down to "Regular".
        for (QString& line : fresh)
            line = line.mid(line.indexOf("Start_AF: ") + 10).trimmed();
        return fresh;
    }

private:
    zel::test::TempFolder m_folder;
    int m_seen = 0;
};

// What the rule sees of the program around it. Transfer and content kind are set by the test,
// while dialogs and the pending flag go to the real lock module, so CLockAF objects in a test have
// their effect.
struct Neighbours : zel::af::IAFNeighbours
{
    bool transfer = false;
    int kind = 2;
    // Set by the test before each tick. PerformAF gets no time passed, so this is what it records
    // as the moment of the run.
    std::time_t clock = 0;
    std::vector<std::time_t> runs;
    std::function<void()> during; // what happens inside a run

    bool IsTransferActive() const override { return transfer; }
    int ContentKind() const override { return kind; }
    int OpenDialogCount() const override { return zel::lock::OpenDialogCount(); }
    void SetAFPending(bool pending) override { zel::lock::SetAFPending(pending); }
    void PerformAF() override
    {
        runs.push_back(clock);
        if (during)
            during();
    }
};

AFSettings schedule(std::uint32_t zero, std::uint32_t interval, bool on = true)
{
    AFSettings s;
    s.AF_zero_time = zero;
    s.AF_time_interval = interval;
    s.AF_is_on = on;
    return s;
}

// Both ends are included: from Z - 2 to Z + 2 gives five ticks. The step must be above zero, or
// the loop wouldn't end.
std::vector<std::time_t> seconds(std::time_t from, std::time_t to, std::time_t step = 1)
{
    std::vector<std::time_t> out;
    for (std::time_t t = from; t <= to; t += step)
        out.push_back(t);
    return out;
}

std::vector<std::time_t> join(std::initializer_list<std::vector<std::time_t>> parts)
{
    std::vector<std::time_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class AFTimerTest : public ::testing::Test
{
protected:
    // The hook belongs to the whole process. It is cleared before and after each test, because a
    // hook left behind would refer to a rule that no longer exists.
    void SetUp() override { zel::lock::setScheduleDelayedAF({}); }
    void TearDown() override
    {
        zel::lock::setScheduleDelayedAF({});
        zel::lock::SetAFPending(false);
    }
};

} // namespace

TEST_F(AFTimerTest, ClockSequencesGiveTheirRuns)
{
    struct Row
    {
        const char* name;
        AFSettings settings;
        bool onStartup;
        std::time_t created; // the frame's creation
        std::vector<std::time_t> ticks;
        std::vector<std::time_t> runs;
        QStringList lines;
    };
    const std::uint32_t six = 6 * H;
    // Ten whole periods before Z, so Z itself is a boundary of the six-hour schedule and there are
    // earlier boundaries for a clock set back to land on.
    const std::uint32_t early = Z - 10 * six; // a zero time well before
    // A start is due once a boundary has been passed, however late the tick. After the suspend, Z,
    // Z + H and Z + 2H have all gone by, yet there is one run, at Z + 2H + 5. A clock set back an
    // hour doesn't repeat the run at Z. Set back two days, the schedule begins again at the next
    // boundary reached, Z - 7 * six, and not at Z - 172800 + 1, one second past a boundary. A
    // start-up start is logged as Delayed and comes with the first tick, even with the schedule
    // off.
    const std::vector<Row> rows = {
        {"ticks on time", schedule(Z, H), false, Z - 5, join({seconds(Z - 2, Z + 2), seconds(Z + H - 1, Z + H + 1)}),
         {Z, Z + H}, {"Regular", "Regular"}},
        {"the boundary second skipped", schedule(Z, H), false, Z - 5, {Z - 2, Z - 1, Z + 1, Z + 2}, {Z + 1},
         {"Regular"}},
        {"a suspend across three boundaries", schedule(Z, H), false, Z - 20, {Z - 10, Z + 2 * H + 5, Z + 2 * H + 6},
         {Z + 2 * H + 5}, {"Regular"}},
        {"the clock back one hour after a run", schedule(early, six), false, Z - 5,
         join({{Z - 1, Z, Z + 1}, seconds(Z - 3600, Z + 2, 600), {Z - 1, Z, Z + 1}}), {Z}, {"Regular"}},
        {"the clock back two days after a run", schedule(early, six), false, Z - 5,
         {Z - 1, Z, Z + 1, Z - 172800 + 1, Z - 7 * six - 1, Z - 7 * six, Z - 7 * six + 1}, {Z, Z - 7 * six},
         {"Regular", "Regular"}},
        {"interval 0 keeps only the start-up start", schedule(Z, 0), true, Z - 2, seconds(Z - 1, Z + 2), {Z - 1},
         {"Delayed"}},
        {"interval -5 keeps only the start-up start", schedule(Z, static_cast<std::uint32_t>(-5)), true, Z - 2,
         seconds(Z - 1, Z + 2), {Z - 1}, {"Delayed"}},
        {"switched off: the start-up start alone", schedule(Z, H, false), true, Z - 2,
         join({seconds(Z - 1, Z + 1), {Z + H}}), {Z - 1}, {"Delayed"}},
        {"the zero time ahead", schedule(Z + H, H), false, Z - 2, join({seconds(Z - 1, Z + 1), {Z + H, Z + H + 1}}),
         {Z + H}, {"Regular"}},
    };

    // One log serves all rows; take returns just the lines of the row that has run.
    StartLines lines;
    for (const Row& row : rows) {
        Neighbours n;
        AFSettings settings = row.settings;
        AFTimerRule rule(n, settings);
        rule.Start(row.created, row.onStartup);
        for (std::time_t t : row.ticks) {
            n.clock = t;
            rule.OnTick(t);
        }
        EXPECT_EQ(n.runs, row.runs) << row.name;
        EXPECT_EQ(lines.take(), row.lines) << row.name;
    }
}

TEST_F(AFTimerTest, RunsStayOnTheUtcScheduleAcrossADaylightSavingChange)
{
    const char* old = std::getenv("TZ");
    // Copied, because setenv may make the pointer from getenv invalid. Afterwards the pointer
    // itself only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2026-03-29 01:00 UTC the clocks go from 02:00 to 03:00 local time.
    const std::time_t change = 1774746000;
    Neighbours n;
    // The schedule starts three hours before the change and the ticks go on to three hours after
    // it, one a minute.
    AFSettings settings = schedule(static_cast<std::uint32_t>(change - 3 * H), H);
    AFTimerRule rule(n, settings);
    rule.Start(change - 4 * H, false);
    for (std::time_t t = change - 4 * H; t <= change + 3 * H; t += 60) {
        n.clock = t;
        rule.OnTick(t);
    }
    // Seven runs, exactly 3600 seconds apart. A schedule kept in local time would show a gap or a
    // shift at the change.
    std::vector<std::time_t> expected;
    for (std::time_t t = change - 3 * H; t <= change + 3 * H; t += H)
        expected.push_back(t);
    EXPECT_EQ(n.runs, expected);
    // A variable that wasn't set before is removed again and not left empty, as an empty TZ has a
    // meaning of its own.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(AFTimerTest, ATransferOrTheOrderListPutsTheStartOffByHalfAnHour)
{
    // The same delay for two reasons: once a transfer is active, once the content kind is 3, the
    // order list. Only one of them holds in each pass.
    for (const bool orderList : {false, true}) {
        Neighbours n;
        n.transfer = !orderList;
        n.kind = orderList ? 3 : 2;
        AFSettings settings = schedule(Z, 6 * H);
        AFTimerRule rule(n, settings);
        rule.Start(Z - 5, false);
        n.clock = Z;
        rule.OnTick(Z);
        EXPECT_TRUE(n.runs.empty());
        EXPECT_EQ(rule.DelayedAFStart(), Z + 1800);
        // The obstacle is gone well before the half hour is over, but the start keeps its put-off
        // time: nothing at Z + 1799, one run at Z + 1800 and no second one at Z + 1801.
        n.transfer = false;
        n.kind = 2;
        for (std::time_t t : {Z + 1799, Z + 1800, Z + 1801}) {
            n.clock = t;
            rule.OnTick(t);
        }
        EXPECT_EQ(n.runs, (std::vector<std::time_t>{Z + 1800})) << orderList;
    }
}

TEST_F(AFTimerTest, AStartUnderOpenDialogsRunsOneSecondAfterTheLastCloses)
{
    Neighbours n;
    AFSettings settings = schedule(Z, 6 * H);
    AFTimerRule rule(n, settings);
    rule.Start(Z - 5, false);
    // The lock module calls this when the last dialog closes with a start pending. The clock is
    // read at that moment, which is why n.clock is set before the locks are released.
    zel::lock::setScheduleDelayedAF([&] { rule.ScheduleDelayed(n.clock); });
    // Two locks, so that closing one of them can be told apart from closing the last.
    auto first = std::make_unique<CLockAF>();
    auto second = std::make_unique<CLockAF>();
    for (std::time_t t : {Z - 1, Z, Z + 1}) {
        n.clock = t;
        rule.OnTick(t);
    }
    EXPECT_TRUE(n.runs.empty());
    // The start that fell due at Z isn't lost; it is remembered in the pending flag while the
    // dialogs are open.
    EXPECT_TRUE(zel::lock::AFPending());
    n.clock = Z + 10;
    first.reset();
    // 0 means that no delayed start is set: one dialog is still open.
    EXPECT_EQ(rule.DelayedAFStart(), 0);
    second.reset();
    // One second after the clock at closing, Z + 10. The tick at Z + 10 below therefore must not
    // run it yet.
    EXPECT_EQ(rule.DelayedAFStart(), Z + 11);
    for (std::time_t t : {Z + 10, Z + 11, Z + 12}) {
        n.clock = t;
        rule.OnTick(t);
    }
    EXPECT_EQ(n.runs, (std::vector<std::time_t>{Z + 11}));
    // The run has used up the pending start, so closing another dialog later wouldn't set off a
    // second one.
    EXPECT_FALSE(zel::lock::AFPending());
}
