// The settings record against raw registry values: defaults, clamps and
// fallbacks, and a save followed by a load.

#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <sys/stat.h>

using zel::profile::WriteProfileInt;
using zel::profile::WriteProfileString;
namespace settings = zel::settings;

namespace {

// Each test begins with a fresh registry and the same application name. Tests either write single
// values through the profile functions or put raw bytes into the user's file, then look at what
// the settings functions make of them.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        // These two names form the key path. Raw files further down have to spell out the same
        // "Software" path, or their values would not be found under settings::kSection.
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        // Tests that need the program's keys described say so.
        zel::reg::Registry::setKnownKeys(zel::reg::Root::CurrentUser, {});
    }
};

// One row of the number table: the registry name to write, the value stored under it, and the
// field to look at after a load. Name and field need not match, since some values feed more than
// one field.
struct IntCase
{
    const char* value;
    std::optional<int> stored; // nothing: absent
    // A common wide result type lets int, bool and unsigned fields share one table.
    std::function<long long(const AppSettings&)> field;
    long long expected;
};

// Widens without a sign, so a field above the int range stays positive and compares with the plain
// number in the table.
long long u(std::uint32_t v)
{
    return static_cast<long long>(v);
}

} // namespace

// Covers both sides of each limit. A value out of range is not always treated like an absent one:
// MonitoringInterval gives 100 when absent but 0 for 999, and Inet_FTP_timeout gives 0 when absent
// but 60 for -5. Changing a default therefore doesn't change the matching fallback.
TEST_F(SettingsTest, NumbersTakeDefaultsClampsAndFallbacks)
{
    // Some rows show more than a limit. TabFontHeight is multiplied by -10 on reading, so -11
    // gives 110. LargeTN_cx sets both sides of the large thumbnail, so 650 shows up in LargeTN_cy,
    // while a stored LargeTN_cy of 800 is ignored and leaves 500. InetTM_SSend fills two fields.
    // The negative AF_time_interval goes through a cast to int, because its field is compared as a
    // signed number there.
    const std::vector<IntCase> cases = {
        {"ClrBkGround", {}, [](auto& s) { return u(s.ClrBkGround); }, 0x9C958D},
        {"ClrUnselTab", {}, [](auto& s) { return u(s.ClrUnselTab); }, 0x615C56},
        {"ClrWaitingOrder", {}, [](auto& s) { return u(s.ClrWaitingOrder); }, 0x9EA1EF},
        {"ClrDoneOrder", 0x123456, [](auto& s) { return u(s.ClrDoneOrder); }, 0x123456},
        {"TabFontHeight", {}, [](auto& s) { return s.TabFontHeight; }, -110},
        {"TabFontHeight", -11, [](auto& s) { return s.TabFontHeight; }, 110},
        {"TabHeight", {}, [](auto& s) { return s.TabHeight; }, 40},
        {"LeadQuality", {}, [](auto& s) { return s.LeadQuality; }, 32},
        {"LeadQuality", 256, [](auto& s) { return s.LeadQuality; }, 32},
        {"LeadQuality", -1, [](auto& s) { return s.LeadQuality; }, 32},
        {"LeadQuality", 255, [](auto& s) { return s.LeadQuality; }, 255},
        {"ResizeParam", 3, [](auto& s) { return s.ResizeParam; }, 4},
        {"ResizeParam", 2, [](auto& s) { return s.ResizeParam; }, 2},
        {"ResizeParam", 0, [](auto& s) { return s.ResizeParam; }, 0},
        {"Logging", -1, [](auto& s) { return s.Logging; }, 0},
        {"Logging", 5, [](auto& s) { return s.Logging; }, 5},
        {"LeftPanelSkin", -3, [](auto& s) { return s.LeftPanelSkin; }, 0},
        {"LeftPanelSkin", 7, [](auto& s) { return s.LeftPanelSkin; }, 1},
        {"Splash", -3, [](auto& s) { return s.Splash; }, 1},
        {"LargeTN_cx", 399, [](auto& s) { return s.LargeTN_cx; }, 500},
        {"LargeTN_cx", 399, [](auto& s) { return s.LargeTN_cy; }, 500},
        {"LargeTN_cx", 650, [](auto& s) { return s.LargeTN_cy; }, 650},
        {"LargeTN_cy", 800, [](auto& s) { return s.LargeTN_cy; }, 500},
        {"MonitoringInterval", {}, [](auto& s) { return s.MonitoringInterval; }, 100},
        {"MonitoringInterval", 999, [](auto& s) { return s.MonitoringInterval; }, 0},
        {"MonitoringInterval", 998, [](auto& s) { return s.MonitoringInterval; }, 998},
        {"MonitoringInterval", -1, [](auto& s) { return s.MonitoringInterval; }, 0},
        {"VelmoraDump", 2, [](auto& s) { return s.VelmoraDump; }, 0},
        {"VelmoraDump", 1, [](auto& s) { return s.VelmoraDump; }, 1},
        {"OldestLog", {}, [](auto& s) { return s.OldestLog; }, 60},
        {"OldestLog", 0, [](auto& s) { return s.OldestLog; }, 60},
        {"OldestLog", 367, [](auto& s) { return s.OldestLog; }, 60},
        {"OldestLog", 366, [](auto& s) { return s.OldestLog; }, 366},
        {"ExifStampProcessing", 3, [](auto& s) { return s.ExifStampProcessing; }, 2},
        {"ExifStampProcessing", 0, [](auto& s) { return s.ExifStampProcessing; }, 0},
        {"NetworkBranch", 2, [](auto& s) { return s.NetworkBranch; }, 0},
        {"Velmra_Error_checking", 2, [](auto& s) { return s.Velmra_Error_checking; }, 0},
        {"Velmra_Error_checking", 1, [](auto& s) { return s.Velmra_Error_checking; }, 1},
        {"InetTM_LConnect", {}, [](auto& s) { return u(s.Inet.InetTM_LConnect); }, 1000},
        {"InetTM_LRecv", -5, [](auto& s) { return u(s.Inet.InetTM_LRecv); }, 1000},
        {"InetTM_SConnect", 0, [](auto& s) { return u(s.Inet.ShortConnect); }, 1000},
        {"InetTM_SSend", 4000, [](auto& s) { return u(s.Inet.ShortSend); }, 4000},
        {"InetTM_SSend", 4000, [](auto& s) { return u(s.Inet.InetTM_SSend); }, 4000},
        {"Inet_FSI_UploadDelay", 0, [](auto& s) { return u(s.Inet.Inet_FSI_UploadDelay); }, 600000},
        {"Inet_Image_Indent", -1, [](auto& s) { return u(s.Inet.Inet_Image_Indent); }, 600000},
        {"Inet_SilentDelay", {}, [](auto& s) { return u(s.Inet.Inet_SilentDelay); }, 10000},
        {"Inet_ShortUserDelay", {}, [](auto& s) { return u(s.Inet.Inet_ShortUserDelay); }, 60000},
        {"Inet_LongUserDelay", {}, [](auto& s) { return u(s.Inet.Inet_LongUserDelay); }, 600000},
        {"Inet_TimerPeriod", {}, [](auto& s) { return u(s.Inet.Inet_TimerPeriod); }, 1000},
        {"Inet_ChunkValue", 100, [](auto& s) { return u(s.Inet.Inet_ChunkValue); }, 10000},
        {"Inet_ChunkValue", 101, [](auto& s) { return u(s.Inet.Inet_ChunkValue); }, 101},
        {"Inet_GenerErrPost", -2, [](auto& s) { return u(s.Inet.Inet_GenerErrPost); }, 0},
        {"Inet_GenerErrFSU", 3, [](auto& s) { return u(s.Inet.Inet_GenerErrFSU); }, 3},
        {"Inet_FTP_upload", -1, [](auto& s) { return s.Inet.Inet_FTP_upload; }, 1},
        {"Inet_FTP_passive_mode", {}, [](auto& s) { return s.Inet.Inet_FTP_passive_mode; }, 0},
        {"Inet_FTP_timeout", {}, [](auto& s) { return u(s.Inet.Inet_FTP_timeout); }, 0},
        {"Inet_FTP_timeout", -5, [](auto& s) { return u(s.Inet.Inet_FTP_timeout); }, 60},
        {"AF_is_on", {}, [](auto& s) { return s.AF.AF_is_on; }, 1},
        {"AF_is_on", 0, [](auto& s) { return s.AF.AF_is_on; }, 0},
        {"AF_is_on", 2, [](auto& s) { return s.AF.AF_is_on; }, 1},
        {"AF_zero_time", -1, [](auto& s) { return u(s.AF.AF_zero_time); }, 0},
        {"AF_time_interval", {}, [](auto& s) { return u(s.AF.AF_time_interval); }, 21600},
        {"AF_time_interval", 0, [](auto& s) { return u(s.AF.AF_time_interval); }, 0},
        {"AF_time_interval", -7, [](auto& s) { return static_cast<int>(s.AF.AF_time_interval); }, -7},
        {"AF_co_only", {}, [](auto& s) { return s.AF.AF_co_only; }, 1},
        {"AF_co_only", -1, [](auto& s) { return s.AF.AF_co_only; }, 1},
        {"AF_on_startup", 2, [](auto& s) { return s.AF.AF_on_startup; }, 0},
        {"AF_on_startup", 1, [](auto& s) { return s.AF.AF_on_startup; }, 1},
    };
    for (const IntCase& c : cases) {
        // Names occur in several rows, so a value from the row before would otherwise still stand
        // when a row expects it to be absent.
        zel::test::TestEnvironment::freshRegistry();
        if (c.stored)
            WriteProfileInt(settings::kSection, QString::fromLatin1(c.value), *c.stored);
        AppSettings s;
        settings::LoadSettings(s);
        EXPECT_EQ(c.field(s), c.expected) << c.value << " stored " << (c.stored ? std::to_string(*c.stored) : "absent");
    }
}

TEST_F(SettingsTest, TileSizeNeedsBothSides)
{
    // The tile size is kept outside the record and shared by the whole process, so it is emptied
    // before the first load.
    settings::setTileSize({});
    WriteProfileInt(settings::kSection, QStringLiteral("TileSize_cx"), 90);
    WriteProfileInt(settings::kSection, QStringLiteral("TileSize_cy"), 0);
    AppSettings s;
    settings::LoadSettings(s);
    // A height of 0 makes the pair unusable, and then the valid width of 90 is not taken either.
    EXPECT_EQ(settings::tileSize().cx, 60);
    WriteProfileInt(settings::kSection, QStringLiteral("TileSize_cy"), 80);
    // With both sides above zero, the next load takes the pair as stored.
    settings::LoadSettings(s);
    EXPECT_EQ(settings::tileSize().cx, 90);
    EXPECT_EQ(settings::tileSize().cy, 80);
}

TEST_F(SettingsTest, TextsTakeDefaultsAndAccountFallbacks)
{
    AppSettings s;
    settings::LoadSettings(s);
    EXPECT_EQ(s.TabFontFace, QStringLiteral("Arial"));
    EXPECT_EQ(s.Inet.Inet_FTP_host, settings::kDefaultFtpHost);
    EXPECT_EQ(s.Inet.Inet_FTP_dir, QStringLiteral("zoziroz"));
    // No account is stored yet, so the FTP user has nothing to fall back on.
    EXPECT_TRUE(s.Inet.Inet_FTP_user.isEmpty());

    // The FTP user and password follow the account, which start-up loads
    // between the two loads of the Inet block.
    WriteProfileString(settings::kSection, QStringLiteral("VelmoraURL"), QStringLiteral("www.velmora.test"));
    WriteProfileString(settings::kSection, QStringLiteral("VelmoraUSER"), QStringLiteral("studio"));
    WriteProfileString(settings::kSection, QStringLiteral("VelmoraPassword"), QStringLiteral("s3cret"));
    // The order matters: LoadInetSettings takes its fallbacks from the account fields of the same
    // record, so these have to be filled first.
    EXPECT_TRUE(settings::LoadServiceAccountValues(s));
    settings::LoadInetSettings(s);
    // No FTP user or password of its own was ever written, so both come from the account.
    EXPECT_EQ(s.Inet.Inet_FTP_user, QStringLiteral("studio"));
    EXPECT_EQ(s.Inet.Inet_FTP_pwd, QStringLiteral("s3cret"));
}

TEST_F(SettingsTest, AccountIsCompleteOnlyWithAllThreeValues)
{
    WriteProfileString(settings::kSection, QStringLiteral("VelmoraUSER"), QStringLiteral("studio"));
    WriteProfileString(settings::kSection, QStringLiteral("VelmoraPassword"), QStringLiteral("pw"));
    AppSettings s;
    // The missing URL makes the result false, yet the values that are there are still loaded into
    // the record.
    EXPECT_FALSE(settings::LoadServiceAccountValues(s));
    EXPECT_EQ(s.VelmoraUSER, QStringLiteral("studio"));
    EXPECT_TRUE(s.VelmoraURL.isEmpty());
}

TEST_F(SettingsTest, DatabasePathsMustExist)
{
    zel::test::TempFolder dir;
    QFile db(dir.file(QStringLiteral("ZEL.MDB")));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // The file is left empty: that it exists and is a file is enough, its content is not looked
    // at.
    db.close();
    // The stored pair of paths, the result of the load, and what each field holds afterwards.
    struct Case
    {
        QString db, galleries;
        bool valid;
        QString expectDb, expectGalleries;
    };
    // Each path is judged by itself: one that fails is emptied in the record while the other
    // stays. The result is true only when both are good.
    const std::vector<Case> cases = {
        {dir.file(QStringLiteral("ZEL.MDB")), dir.path(), true, dir.file(QStringLiteral("ZEL.MDB")), dir.path()},
        {dir.path(), dir.path(), false, QString(), dir.path()},             // a folder is no database file
        {dir.file(QStringLiteral("ZEL.MDB")), dir.file(QStringLiteral("ZEL.MDB")), false,
         dir.file(QStringLiteral("ZEL.MDB")), QString()},                   // a file is no galleries folder
        {QString(), QString(), false, QString(), QString()},
    };
    for (const Case& c : cases) {
        WriteProfileString(settings::kSection, QStringLiteral("DB"), c.db);
        WriteProfileString(settings::kSection, QStringLiteral("GALLERIES"), c.galleries);
        AppSettings s;
        EXPECT_EQ(settings::LoadDatabasePathValues(s), c.valid) << c.db.toStdString();
        EXPECT_EQ(s.DB, c.expectDb);
        EXPECT_EQ(s.GALLERIES, c.expectGalleries);
    }
}

TEST_F(SettingsTest, SaveThenLoadGivesBackTheRecord)
{
    AppSettings saved;
    // Starts from a loaded record and not a blank one, so that the fields not set below already
    // hold values a load can give back.
    settings::LoadSettings(saved);
    saved.VelmoraURL = QStringLiteral("www.velmora.test");
    saved.VelmoraUSER = QStringLiteral("studio");
    saved.VelmoraPassword = QStringLiteral("pw1");
    saved.ClrBkGround = 0x010203;
    saved.ClrSelTab = 0x040506;
    saved.TabFontFace = QStringLiteral("DejaVu Sans");
    saved.TabFontHeight = 120; // stored as 12, read back as -120
    saved.TabHeight = 33;
    saved.LeadQuality = 200;
    saved.ResizeParam = 2;
    saved.LeftPanelSkin = true;
    saved.Splash = true;
    saved.Logging = 2;
    saved.MonitoringInterval = 250;
    saved.OldestLog = 10;
    saved.ExifStampProcessing = 1;
    saved.NetworkBranch = 1;
    saved.Velmra_Error_checking = true;
    saved.Inet.InetTM_LConnect = 5000;
    // Both fields are filled from one stored value, so they have to be equal here or the
    // comparison at the end could not hold.
    saved.Inet.InetTM_SRecv = saved.Inet.ShortRecv = 7000;
    saved.Inet.Inet_ChunkValue = 65536;
    saved.Inet.Inet_GenerErrSync = 2;
    saved.Inet.Inet_FTP_upload = true;
    saved.Inet.Inet_FTP_timeout = 90;
    saved.Inet.Inet_FTP_host = QStringLiteral("ftp.other.test");
    // User and password differ from the account's on purpose. Equal ones would be stored empty,
    // and this test is about values that are stored as they are.
    saved.Inet.Inet_FTP_user = QStringLiteral("ftpuser");
    saved.Inet.Inet_FTP_pwd = QStringLiteral("ftppw");
    saved.Inet.Inet_FTP_dir = QStringLiteral("incoming");
    saved.AF = {1700000000, 7200, true, false, true};
    // Each function writes its own part of the record, so all four are needed before the whole can
    // be compared.
    settings::SaveSettings(saved);
    settings::SaveInetSettings(saved);
    settings::SaveAFSettings(saved);
    settings::SaveServiceAccount(saved);

    AppSettings loaded;
    // The account is loaded ahead of the Inet block, in the order start-up uses.
    settings::LoadSettings(loaded);
    settings::LoadServiceAccountValues(loaded);
    settings::LoadInetSettings(loaded);
    AppSettings expected = saved;
    // The sign turns on the way: 120 is stored as 12, and reading multiplies it by -10.
    expected.TabFontHeight = -120;
    EXPECT_EQ(loaded.TabFontHeight, expected.TabFontHeight);
    // The parts are compared before the whole record, so that a failure shows which block differs.
    EXPECT_EQ(loaded.Inet, expected.Inet);
    EXPECT_EQ(loaded.AF, expected.AF);
    EXPECT_EQ(loaded, expected);
}

TEST_F(SettingsTest, FtpValuesEqualToTheAccountAreStoredEmpty)
{
    AppSettings s;
    settings::LoadSettings(s);
    s.VelmoraURL = QStringLiteral("www.velmora.test");
    // Host and user differ from the account in letter case only and still count as equal. The
    // password is the same to the letter.
    s.VelmoraUSER = QStringLiteral("Studio");
    s.VelmoraPassword = QStringLiteral("pw");
    s.Inet.Inet_FTP_host = QStringLiteral("WWW.VELMORA.TEST");
    s.Inet.Inet_FTP_user = QStringLiteral("studio");
    s.Inet.Inet_FTP_pwd = QStringLiteral("pw");
    settings::SaveInetSettings(s);
    // The default "x" tells a value stored as empty from one that is absent, which would give back
    // "x".
    for (const char* name : {"Inet_FTP_host", "Inet_FTP_user", "Inet_FTP_pwd"})
        EXPECT_TRUE(zel::profile::GetProfileString(settings::kSection, QString::fromLatin1(name), QStringLiteral("x"))
                        .isEmpty())
            << name;
    // A new record has no account loaded, so the empty host turns into the default host and not
    // into the account's URL.
    AppSettings next;
    settings::LoadInetSettings(next);
    EXPECT_EQ(next.Inet.Inet_FTP_host, settings::kDefaultFtpHost);
}

// Unlike host and user, a password that differs in letter case or by a leading blank is a
// different password and has to be stored.
TEST_F(SettingsTest, FtpPasswordIsComparedExactly)
{
    struct Case
    {
        const char* typed;
        const char* stored; // what the registry holds afterwards
    };
    // "pw" equals the account's password and is stored empty; "PW" and " pw" are stored as typed.
    // The rows share one registry, since each save overwrites the value of the row before.
    for (const Case& k : {Case{"pw", ""}, Case{"PW", "PW"}, Case{" pw", " pw"}}) {
        SCOPED_TRACE(k.typed);
        AppSettings s;
        settings::LoadSettings(s);
        s.VelmoraPassword = QStringLiteral("pw");
        s.Inet.Inet_FTP_pwd = QString::fromUtf8(k.typed);
        settings::SaveInetSettings(s);
        EXPECT_EQ(zel::profile::GetProfileString(settings::kSection, QStringLiteral("Inet_FTP_pwd"), QStringLiteral("x")),
                  QString::fromUtf8(k.stored));
    }
}

TEST_F(SettingsTest, PasswordFileStaysPrivate)
{
    AppSettings s;
    s.VelmoraUSER = QStringLiteral("studio");
    s.VelmoraPassword = QStringLiteral("pw");
    s.Inet.Inet_FTP_pwd = QStringLiteral("other");
    // Both saves write passwords into the user's file, and the mode is looked at after the second,
    // so rewriting the file must not widen it.
    settings::SaveServiceAccount(s);
    settings::SaveInetSettings(s);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(zel::reg::Registry::fileName(zel::reg::Root::CurrentUser)).constData(), &st), 0);
    // The mask drops the file type bits. What remains must be reading and writing for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, BoundaryIsStoredOnFirstUse)
{
    // The first call both returns the boundary and writes it, which the read below confirms.
    EXPECT_EQ(settings::GetHttpBoundary(), QStringLiteral("----1o7o4357030g2"));
    EXPECT_EQ(zel::profile::GetProfileString(settings::kSection, QStringLiteral("HTTP_Boundary")),
              QStringLiteral("----1o7o4357030g2"));
    WriteProfileString(settings::kSection, QStringLiteral("ZELbuild"), QStringLiteral("417"));
    // The source name is put together from a fixed prefix and the stored build value.
    EXPECT_EQ(settings::GetSourceName(), QStringLiteral("ZEL_417"));
}

namespace {

// Goes around the registry code and replaces the file's bytes directly, as a crash or another
// program would. The registry folder has to exist already, so callers make it first.
void writeUserFile(const QByteArray& bytes)
{
    QFile f(zel::reg::Registry::fileName(zel::reg::Root::CurrentUser));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A log that can't be opened counts as empty. Empty parts are skipped, so the last entry is a real
// line and not the rest after the final newline.
QStringList logLines()
{
    QFile f(zel::trace::logFileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The line the registry's pending notices leave last in a fresh log.
QString lastNoticeLine()
{
    // A folder of its own keeps the lines of earlier tests out of the log.
    zel::test::TempFolder logs;
    // Logging has to be on before the log is started and the notices are written. It goes back to
    // 0 after the lines have been read, while the folder still exists.
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + QLatin1Char('/'));
    settings::logRegistryNotices();
    const QStringList lines = logLines();
    zel::trace::setLoggingMode(0);
    return lines.isEmpty() ? QString() : lines.constLast();
}

} // namespace

TEST_F(SettingsTest, UnreadableFileIsKeptAsideAndDefaultsWritten)
{
    const QString file = zel::reg::Registry::fileName(zel::reg::Root::CurrentUser);
    // The raw write below doesn't create the folder.
    QDir().mkpath(zel::reg::Registry::folder());
    // A binary written over the settings file: no line of it reads.
    const QByteArray damaged = QByteArray("\x7f" "ELF\x02\x01\x01\x00\xff\xfe\x13\x00\x80\n"
                                          "\x00\x00\"Logging\"=\x00\x80\n\x00",
                                          29);
    writeUserFile(damaged);
    (void)zel::reg::Registry::takeNotices();

    AppSettings s;
    // The load comes upon the bytes, has them moved aside and writes the defaults.
    settings::LoadSettings(s);
    EXPECT_EQ(s.Logging, 0);
    const QStringList kept =
        QDir(zel::reg::Registry::folder()).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")});
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = zel::reg::Registry::folder() + QLatin1Char('/') + kept[0];
    QFile aside(keptPath);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The copy has to match byte for byte, since it is all the user has left of the old file.
    EXPECT_EQ(aside.readAll(), damaged);
    // The defaults stand in the file's place, so the next start reads them.
    EXPECT_EQ(zel::profile::GetProfileInt(settings::kSection, QStringLiteral("ClrBkGround"), -1), 0x9C958D);
    // The fallback of -1 shows that the value is really stored: an absent one would read as -1.
    EXPECT_EQ(zel::profile::GetProfileInt(settings::kSection, QStringLiteral("Logging"), -1), 0);

    // One text for the user and the log: the file, its copy, the defaults.
    const QString told = settings::TakeSettingsReset();
    // The text names both the file and the copy, so the user can find the old content.
    EXPECT_EQ(told, QStringLiteral(
                        "The settings file %1 could not be read (not a settings text). It is kept as %2, "
                        "and the default settings were written in its place.")
                        .arg(file, keptPath));
    // Taking the text also clears it, so a second caller has nothing more to tell.
    EXPECT_TRUE(settings::TakeSettingsReset().isEmpty()) << "told once";
    const QString line = lastNoticeLine();
    // The severity is E because the whole file was given up. The same text must end the log line,
    // so that user and log say the same.
    EXPECT_TRUE(line.startsWith(QLatin1Char('E'))) << line.toStdString();
    EXPECT_TRUE(line.trimmed().endsWith(told)) << line.toStdString();

    // Read once, kept aside once: a second load finds the defaults.
    settings::LoadSettings(s);
    // The count is still one: the defaults that replaced the file read without complaint.
    EXPECT_EQ(
        QDir(zel::reg::Registry::folder()).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")}).size(),
        1);
}

TEST_F(SettingsTest, FileMovedAsideBeforeTheSettingsLoadGetsItsDefaultsWhenTold)
{
    // Start-up reads the database paths first: that read moves the file aside.
    QDir().mkpath(zel::reg::Registry::folder());
    writeUserFile(QByteArray::fromHex("7f454c460201010000")); // an ELF header
    (void)zel::reg::Registry::takeNotices();
    AppSettings s;
    // This read moves the file aside but writes no defaults, as the -1 below shows.
    EXPECT_FALSE(settings::LoadDatabasePathValues(s));
    EXPECT_EQ(zel::profile::GetProfileInt(settings::kSection, QStringLiteral("ClrBkGround"), -1), -1);

    // Asking for the text is also what writes the defaults here: the same value that was absent
    // two lines above is stored after this call.
    const QString told = settings::TakeSettingsReset();
    EXPECT_TRUE(told.startsWith(QStringLiteral("The settings file %1 could not be read")
                                    .arg(zel::reg::Registry::fileName(zel::reg::Root::CurrentUser))))
        << told.toStdString();
    EXPECT_EQ(zel::profile::GetProfileInt(settings::kSection, QStringLiteral("ClrBkGround"), -1), 0x9C958D);
    EXPECT_TRUE(settings::TakeSettingsReset().isEmpty());
    // The notice is still there for the log after the user has been told; the two are handed out
    // separately.
    EXPECT_TRUE(lastNoticeLine().trimmed().endsWith(told));
}

TEST_F(SettingsTest, UnreadableLinesAreKeptInACopyOnceAndNamedInTheLog)
{
    using zel::profile::GetProfileInt;
    using zel::profile::GetProfileString;
    const QString folder = zel::reg::Registry::folder();
    const QString file = zel::reg::Registry::fileName(zel::reg::Root::CurrentUser);
    const QStringList copiesFilter{QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")};
    QDir().mkpath(folder);
    // Nine lines, of which 5, 6 and 8 can't be read. The good lines lie between and after them, so
    // reading has to go on past each bad one.
    const QByteArray original = "; VelmoraNet registry: HKEY_CURRENT_USER\n"
                                "\n"
                                "[Software\\VelmoraNet\\ZEL 2.3\\Settings]\n"
                                "\"Logging\"=dword:00000002\n"
                                "\"Note\"=\"a\\x-1b\"\n"             // line 5: a broken escape
                                "=?}} pasted from somewhere else\n" // line 6: garbage
                                "\"Owner\"=\"Studio \\\"North\\\"\"\n"
                                "\"Mark\"=hex:0g,12\n"              // line 8: not hex
                                "\"Splash\"=dword:00000000\n";
    writeUserFile(original);
    (void)zel::reg::Registry::takeNotices();

    // Asking for any value reads the whole file, and that is when the copy is made.
    EXPECT_EQ(GetProfileInt(settings::kSection, QStringLiteral("Logging"), -1), 2);
    const QStringList kept = QDir(folder).entryList(copiesFilter);
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = folder + QLatin1Char('/') + kept[0];
    QFile copy(keptPath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);
    // The copy may hold the same passwords as the file, so group and others must not be able to
    // read it.
    EXPECT_EQ(copy.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const QString line = lastNoticeLine();
    // The severity is W and not E, since the file stays in use with the lines that could be read.
    EXPECT_TRUE(line.startsWith(QLatin1Char('W'))) << line.toStdString();
    EXPECT_TRUE(line.contains(file + QLatin1Char(':'))) << line.toStdString();
    // The blank after the 8 shows that the list of lines ends there.
    EXPECT_TRUE(line.contains(QLatin1String("lines 5, 6, 8 "))) << line.toStdString();
    EXPECT_TRUE(line.contains(keptPath)) << line.toStdString();

    // A save keeps every line that could be read, as it was.
    WriteProfileInt(settings::kSection, QStringLiteral("TabHeight"), 41);
    EXPECT_EQ(GetProfileInt(settings::kSection, QStringLiteral("Logging"), -1), 2);
    EXPECT_EQ(GetProfileInt(settings::kSection, QStringLiteral("Splash"), -1), 0);
    // The escaped quotes are still in the value after the file has been written anew.
    EXPECT_EQ(GetProfileString(settings::kSection, QStringLiteral("Owner")), QStringLiteral("Studio \"North\""));
    // A value with a broken escape is left out as a whole, not read up to the break.
    EXPECT_FALSE(zel::reg::Registry::value(zel::reg::Root::CurrentUser,
                                           QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings"),
                                           QStringLiteral("Note")));

    // The same bytes read again (the next start, the other program) are not
    // copied nor reported a second time; other bad bytes are.
    writeUserFile(original);
    EXPECT_EQ(GetProfileInt(settings::kSection, QStringLiteral("Logging"), -1), 2);
    EXPECT_EQ(QDir(folder).entryList(copiesFilter).size(), 1);
    EXPECT_TRUE(zel::reg::Registry::takeNotices().isEmpty());
    writeUserFile(original + "garbage\n");
    EXPECT_EQ(GetProfileInt(settings::kSection, QStringLiteral("Logging"), -1), 2);
    EXPECT_EQ(QDir(folder).entryList(copiesFilter).size(), 2);
    const auto notices = zel::reg::Registry::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].text.contains(QLatin1String("lines 5, 6, 8, 10 "))) << notices[0].text.toStdString();
}

// Damaged bytes in some lines (a NUL, a run of zeros that a crash leaves,
// broken UTF-8) cost those lines only: every other line is read, the file as
// it was is copied once and the log names the lines left out. Bytes of which
// no line reads are no settings text: they go aside and the defaults start.
TEST_F(SettingsTest, DamagedLinesAreLeftOutAndEveryOtherLineKept)
{
    const QString print = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\PrintSettings");
    const QString main = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings");
    const QString widths = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\WorkingSettings");
    // One line of the sample file, with the key and name under which its value should be found.
    struct Line
    {
        QByteArray text;
        QString key, name; // a value line; empty for the others
    };
    // A line's number is its position here plus one. The cases below refer to these numbers, so
    // adding a line shifts the lists of lost lines.
    const std::vector<Line> lines = {
        {"; VelmoraNet registry: HKEY_CURRENT_USER", {}, {}},   // 1
        {"", {}, {}},                                           // 2
        {"[Software\\VelmoraNet\\ZEL 2.3\\PrintSettings]", {}, {}}, // 3
        {"\"Columns\"=dword:00000004", print, "Columns"},      // 4
        {"\"Header\"=\"Studio North\"", print, "Header"},      // 5
        {"", {}, {}},                                           // 6
        {"[Software\\VelmoraNet\\ZEL 2.3\\Settings]", {}, {}},  // 7
        {"\"DB\"=\"/data/ZEL.MDB\"", main, "DB"},              // 8
        {"\"Logging\"=dword:00000002", main, "Logging"},       // 9
        {"\"VelmoraUSER\"=\"studio\"", main, "VelmoraUSER"},   // 10
        {"\"VelmoraPassword\"=\"pw\"", main, "VelmoraPassword"}, // 11
        {"\"InetTM_LConnect\"=dword:00007530", main, "InetTM_LConnect"}, // 12
        {"", {}, {}},                                           // 13
        {"[Software\\VelmoraNet\\ZEL 2.3\\WorkingSettings]", {}, {}}, // 14
        {"\"ReportView_column_0\"=dword:00000096", widths, "ReportView_column_0"}, // 15
        {"\"ReportView_column_1\"=dword:00000050", widths, "ReportView_column_1"}, // 16
    };
    QByteArray good;
    for (const Line& l : lines)
        good += l.text + '\n';
    // Each row: the file's bytes, the lines that can't be read (from 1), or
    // none at all when the bytes are no settings text.
    struct Case
    {
        const char* what;
        // A function and not the bytes themselves, so each case makes its own copy of the good
        // text and damages that.
        std::function<QByteArray()> bytes;
        // Values that become unreachable through a lost header are listed here as well as the
        // damaged lines.
        QList<int> lost;
        // True when not one line can be read: the file then goes aside as a whole and no line
        // numbers are checked.
        bool setAside = false;
    };
    const std::vector<Case> cases = {
        {"a NUL in one line",
         [&] { return QByteArray(good).replace("\"studio\"", QByteArray("\"stu\0dio\"", 9)); }, {10}},
        {"NULs in several lines",
         [&] {
             QByteArray b = good;
             b[b.indexOf("dword:00000004") + 7] = '\0';
             b[b.indexOf("\"pw\"") + 2] = '\0';
             b.replace("00000050", QByteArray(8, '\0'));
             return b;
         },
         {4, 11, 16}},
        {"a NUL at the file's start", [&] { return QByteArray(1, '\0') + good; }, {1}},
        {"the file's tail zero-filled",
         [&] {
             QByteArray b = good;
             b.replace(b.size() - 20, 20, QByteArray(20, '\0'));
             return b;
         },
         {16}},
        {"zeros after the last line", [&] { return good + QByteArray(512, '\0'); }, {17}},
        {"a NUL inside a key name",
         [&] { return QByteArray(good).replace("\"Logging\"", QByteArray("\"Log\0ing\"", 9)); }, {9}},
        {"a NUL inside a value",
         [&] { return QByteArray(good).replace("/data/ZEL.MDB", QByteArray("/data/\0EL.MDB", 13)); }, {8}},
        {"a NUL in a section header: its values stay out with it",
         [&] { return QByteArray(good).replace("PrintSettings]", QByteArray("PrintSe\0tings]", 14)); },
         {3, 4, 5}},
        {"broken UTF-8 in a line",
         [&] { return QByteArray(good).replace("Studio North", "Studio \xff\xfeNorth"); }, {5}},
        {"UTF-16 with its byte order mark",
         [&] {
             // The same text in two bytes per character. Read as single bytes, no line of it makes
             // sense, so it is set aside although nothing in it is damaged.
             const QString text = QString::fromUtf8(good);
             return QByteArray("\xff\xfe") +
                    QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
         },
         {}, true},
        {"a binary written over it", [] { return QByteArray::fromHex("7f454c460201010000000000000000000200"); },
         {}, true},
        {"a file zeroed whole", [&] { return QByteArray(good.size(), '\0'); }, {}, true},
    };
    using zel::reg::Registry;
    using zel::reg::Root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases must not see the copies of the case before, since the number of copies is counted.
        zel::test::TestEnvironment::freshRegistry();
        QDir().mkpath(Registry::folder());
        const QByteArray bytes = c.bytes();
        writeUserFile(bytes);
        (void)Registry::takeNotices();
        (void)settings::TakeSettingsReset();

        AppSettings s;
        settings::LoadSettings(s);
        const QStringList copies =
            QDir(Registry::folder()).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")});
        // Exactly one copy is kept in both kinds of case, whether a few lines or the whole file
        // could not be read.
        ASSERT_EQ(copies.size(), 1) << "the file as it was is kept once";
        QFile copy(Registry::folder() + QLatin1Char('/') + copies[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bytes);
        // There is a text about a reset only when the whole file was given up. Lost lines alone go
        // to the log and must not look like a reset to the user.
        const QString reset = settings::TakeSettingsReset();
        // Nothing was read from such a file, so the line checks below have nothing to look at.
        if (c.setAside) {
            EXPECT_TRUE(reset.contains(QLatin1String("(not a settings text)"))) << reset.toStdString();
            EXPECT_EQ(s.Logging, 0);
            continue;
        }
        EXPECT_TRUE(reset.isEmpty()) << reset.toStdString();
        for (int n = 1; n <= int(lines.size()); ++n) {
            const Line& l = lines[size_t(n - 1)];
            if (l.name.isEmpty())
                continue;
            EXPECT_EQ(Registry::value(Root::CurrentUser, l.key, l.name).has_value(), !c.lost.contains(n))
                << "line " << n;
        }
        EXPECT_EQ(s.Logging, c.lost.contains(9) ? 0 : 2);
        QStringList numbers;
        for (int n : c.lost)
            numbers << QString::number(n);
        const QString named = (c.lost.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) +
                              numbers.join(QStringLiteral(", ")) + QLatin1Char(' ');
        const QString line = lastNoticeLine();
        EXPECT_TRUE(line.startsWith(QLatin1Char('W'))) << line.toStdString();
        EXPECT_TRUE(line.contains(named)) << line.toStdString();

        // The next save writes every line that was read, and no damaged byte.
        WriteProfileInt(settings::kSection, QStringLiteral("TabHeight"), 41);
        // The file is read straight from disk, so that the saved bytes are checked and not what
        // the registry has in memory.
        QFile saved(Registry::fileName(Root::CurrentUser));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray after = saved.readAll();
        EXPECT_FALSE(after.contains('\0'));
        for (int n = 1; n <= int(lines.size()); ++n) {
            const Line& l = lines[size_t(n - 1)];
            // The saved text must hold the line as it was written before, not just an equal value.
            if (!l.name.isEmpty() && !c.lost.contains(n))
                EXPECT_TRUE(after.contains(l.text)) << "line " << n;
        }
        // The log line above has used up the notice, and the save must not bring a new one.
        EXPECT_TRUE(Registry::takeNotices().isEmpty()) << "told once";
    }
}

TEST_F(SettingsTest, WronglyTypedNumberIsReadWhereItsTextIsOne)
{
    // The text after the equals sign, the number the load should make of it, and whether it should
    // warn.
    struct Case
    {
        const char* stored;
        int logging;
        bool warned;
    };
    // Only the dword form passes without a warning. Text that is a number is still used, even with
    // blanks around it or in the 0x form, while other text gives the default of 0. Hex bytes are
    // not put together into a number.
    const Case cases[] = {
        {"dword:00000002", 2, false}, {"2", 2, true}, // typed in by hand without quotes
        {"\"2\"", 2, true},           {"\" 1 \"", 1, true}, {"\"0x2\"", 2, true},
        {"\"two\"", 0, true},         {"\"\"", 0, true},    {"hex:02,00,00,00", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        zel::test::TestEnvironment::freshRegistry();
        QDir().mkpath(zel::reg::Registry::folder());
        writeUserFile(QByteArray("[Software\\VelmoraNet\\ZEL 2.3\\Settings]\n\"Logging\"=") + c.stored +
                      "\n");
        (void)zel::reg::Registry::takeNotices();
        AppSettings s;
        settings::LoadSettings(s);
        EXPECT_EQ(s.Logging, c.logging);
        // Counted so that a wrong type is reported once per load and a right one not at all.
        int warnings = 0;
        for (const auto& n : zel::reg::Registry::takeNotices()) {
            EXPECT_EQ(n.severity, 'W');
            // The notice has to name the value by section and name, so that it can be found in the
            // file.
            EXPECT_TRUE(n.text.contains(QLatin1String("Settings\\Logging"))) << n.text.toStdString();
            ++warnings;
        }
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
    }
    // The logging mode belongs to the whole process, so later tests get it back as 0.
    zel::trace::setLoggingMode(0);
}

namespace {

using zel::reg::Registry;
using zel::reg::Root;
using zel::reg::Value;

// Every value of the user's settings file: key (folded) and name (folded) to
// the value, with the key's path as written.
struct Stored
{
    // The spelling as in the file. The map's own key is folded, so entries can be compared without
    // regard to letter case.
    QString key, name;
    Value value;
};
using Dump = std::map<std::pair<QString, QString>, Stored>;

// Collects a key's values and then goes down into its subkeys. The empty path is the root; its
// children are joined without a backslash, since a path must not start with one. Each name comes
// from valueNames, so its value is taken to exist.
void dumpKey(const QString& key, Dump& out)
{
    for (const QString& name : Registry::valueNames(Root::CurrentUser, key))
        out[{key.toCaseFolded(), name.toCaseFolded()}] = {key, name, *Registry::value(Root::CurrentUser, key, name)};
    for (const QString& child : Registry::subKeys(Root::CurrentUser, key))
        dumpKey(key.isEmpty() ? child : key + QLatin1Char('\\') + child, out);
}

Dump dumpSettings()
{
    Dump out;
    dumpKey(QString(), out);
    return out;
}

// A settings file as zunt writes it: every value of the record with values
// that are not the defaults, and the other sections of its profile.
QByteArray writeStudioSettings()
{
    // The fixture has cleared the known keys, so they are described here before the first load and
    // save.
    settings::describeSettingsKeys();
    AppSettings s;
    // Loading first fills the fields that are not set below with values that can be saved.
    settings::LoadSettings(s);
    s.DB = QStringLiteral("/srv/studio/ZEL.MDB");
    s.GALLERIES = QStringLiteral("/srv/studio/Galleries");
    s.VelmoraURL = QStringLiteral("www.velmora.example");
    s.VelmoraUSER = QStringLiteral("north");
    s.VelmoraPassword = QStringLiteral("s3cret");
    s.Logging = 2;
    s.TabFontFace = QStringLiteral("DejaVu Sans");
    s.Inet.InetTM_LRecv = 120000;
    // These differ from the account, because equal ones would be stored as empty.
    s.Inet.Inet_FTP_user = QStringLiteral("ftp-north");
    s.Inet.Inet_FTP_pwd = QStringLiteral("ftp-secret");
    s.Inet.Inet_FTP_upload = true;
    s.AF.AF_time_interval = 3600;
    settings::SaveSettings(s);
    settings::SaveInetSettings(s);
    settings::SaveAFSettings(s);
    settings::SaveDatabasePaths(s);
    settings::SaveServiceAccount(s);
    WriteProfileString(settings::kSection, QStringLiteral("LastFolder"), QStringLiteral("/srv/in"));
    WriteProfileString(settings::kSection, QStringLiteral("ExternalViewer"), QStringLiteral("/usr/bin/eog"));
    settings::SetShopperID(QStringLiteral("S-1042"));
    (void)settings::GetHttpBoundary();
    // Further sections give the file several headers. Without them, a value could not be shown to
    // have moved under a neighbouring key.
    WriteProfileString(QStringLiteral("PrintSettings"), QStringLiteral("Header"), QStringLiteral("Studio North"));
    WriteProfileString(QStringLiteral("PrintSettings"), QStringLiteral("Units"), QStringLiteral("mm"));
    WriteProfileInt(QStringLiteral("PrintSettings"), QStringLiteral("TNColumns"), 4);
    WriteProfileInt(QStringLiteral("PrivateSettings"), QStringLiteral("SendChunkSleep"), 5);
    WriteProfileInt(QStringLiteral("WorkingSettings"), QStringLiteral("Galleries_0"), 140);
    WriteProfileInt(QStringLiteral("WorkingSettings"), QStringLiteral("Galleries_1"), 100);
    WriteProfileString(QStringLiteral("FramePosition"), QStringLiteral("MainFramePos"), QStringLiteral("0,1,10,10"));
    // Returns the file's bytes as saved, or nothing if it can't be opened; the damage is worked
    // out on these bytes.
    QFile f(Registry::fileName(Root::CurrentUser));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A line of the file: where its bytes are, and the value it holds.
struct FileLine
{
    // The positions are byte offsets into the text, so lines can be compared in a damaged copy at
    // the same place.
    qsizetype begin = 0, end = 0; // end: its newline
    QString key, name;            // folded; empty for headers and blanks
};

// Splits a settings text and carries the key of the last header on to the values below it. Every
// line, the last one too, must end in a newline: otherwise the search gives -1 and the loop would
// begin again at the top.
std::vector<FileLine> linesOf(const QByteArray& text)
{
    std::vector<FileLine> lines;
    QString key;
    qsizetype begin = 0;
    while (begin < text.size()) {
        const qsizetype end = text.indexOf('\n', begin);
        const QString line = QString::fromUtf8(text.mid(begin, end - begin));
        FileLine l{begin, end, {}, {}};
        // A header loses its two brackets. A value's name runs from after the first quote to the
        // quote before the equals sign: for "Logging" that quote is at position 8, which leaves 7
        // characters.
        if (line.startsWith(QLatin1Char('[')))
            key = line.mid(1, line.size() - 2).toCaseFolded();
        else if (line.startsWith(QLatin1Char('"')))
            l = {begin, end, key, line.mid(1, line.indexOf(QLatin1String("\"=")) - 1).toCaseFolded()};
        lines.push_back(l);
        begin = end + 1;
    }
    return lines;
}

} // namespace

// What a crash or a disk leaves in a settings file, at every place of it:
// blocks of zeros, NULs and broken bytes in and across each key's header, the
// file cut short. Every value whose line is whole is read under its own key,
// with its own value, and no value under a key not its own; the file as it
// was is kept once when lines are left out.
TEST_F(SettingsTest, DamageAnywhereKeepsEveryWholeLineUnderItsOwnKey)
{
    // The undamaged bytes from which every damaged version is made.
    const QByteArray good = writeStudioSettings();
    const Dump original = dumpSettings();
    const std::vector<FileLine> lines = linesOf(good);
    // Makes sure that the sample holds enough values for the damage to meet many different lines.
    ASSERT_GT(original.size(), 60u);
    // Holds the names of the keys beside the settings file. It is read before any damage, so the
    // reads below can be given a whole one.
    const QByteArray index = [] {
        QFile f(Registry::folder() + QStringLiteral("/.HKEY_CURRENT_USER.keys"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(index.isEmpty()) << "a save keeps the keys' names beside the file";
    ASSERT_FALSE(index.contains("s3cret")) << "and no value";

    // What the program knows when it reads the file: the keys it saved with
    // the names of their values, and its own record's.
    QList<Registry::KnownKey> known;
    // Gathers the flat list of values into one entry per key path. The first value of a key makes
    // the entry, and the others add their names to it.
    for (const auto& [at, stored] : original) {
        auto it = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.path == stored.key; });
        if (it == known.end())
            it = known.insert(known.end(), {stored.key, {}});
        it->names << stored.name;
    }

    // One damaged version of the file. All of them are parsed in memory; a chosen part also goes
    // through real files, which takes a folder, two writes and a full read each time.
    struct Damage
    {
        QString what;
        QByteArray bytes;
        bool road = false; // read through the files as well
    };
    std::vector<Damage> damages;
    // Overwrites in place and cuts the range off at the end of the text, so the length stays the
    // same and every undamaged line keeps its offset.
    const auto zeros = [&](qsizetype at, qsizetype length) {
        QByteArray b = good;
        length = std::min(length, b.size() - at);
        b.replace(at, length, QByteArray(length, '\0'));
        return b;
    };
    // Starts at each byte of the file in turn, with a short block of zeros, a long one and a cut.
    // The file route gets every 127th short block, every 509th long one and the cuts at the start
    // of a line.
    for (qsizetype at = 0; at < good.size(); ++at) {
        const bool lineStart = at == 0 || good[at - 1] == '\n';
        damages.push_back({QStringLiteral("512 zeros at %1").arg(at), zeros(at, 512), at % 127 == 0});
        damages.push_back({QStringLiteral("4 kB of zeros at %1").arg(at), zeros(at, 4096), at % 509 == 0});
        damages.push_back({QStringLiteral("cut at %1").arg(at), good.left(at), lineStart});
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        const FileLine& header = lines[n];
        // Passes over values, blank lines and whatever else does not begin with a bracket.
        if (!header.name.isEmpty() || header.end <= header.begin || good[header.begin] != '[')
            continue;
        for (qsizetype at = header.begin; at < header.end; ++at) {
            // Two versions for each byte of the header: a NUL, and a byte that can't occur in
            // UTF-8.
            QByteArray nul = good, broken = good;
            nul[at] = '\0';
            broken[at] = '\xff';
            // The newline is at end, so these are the opening bracket, the closing bracket and the
            // character four places before the closing one.
            const bool road = at == header.begin || at == header.end - 1 || at == header.end - 5;
            damages.push_back({QStringLiteral("a NUL at %1 in a header").arg(at), nul, road});
            damages.push_back({QStringLiteral("a broken byte at %1 in a header").arg(at), broken, road});
        }
        QByteArray brackets = good;
        // With both brackets gone, neither end of the line shows that it was a header.
        brackets[header.begin] = '\xfe';
        brackets[header.end - 1] = '\0';
        damages.push_back({QStringLiteral("both brackets of the header at %1").arg(header.begin), brackets, true});
        // Zeros from the line before the header (the blank one, or the last
        // value before it) into the value after it.
        const FileLine& before = lines[n >= 2 ? n - 2 : 0];
        const FileLine& after = lines[std::min(n + 1, lines.size() - 1)];
        // Three starts and three ends give up to nine ranges per header. Ranges that would start
        // before the file or have no length are left out.
        for (qsizetype from : {before.begin, (before.begin + before.end) / 2, header.begin - 1})
            for (qsizetype to : {after.begin + 1, (after.begin + after.end) / 2, after.end - 1})
                if (from >= 0 && to > from)
                    damages.push_back({QStringLiteral("zeros from %1 to %2 across a header").arg(from).arg(to),
                                       zeros(from, to - from), true});
    }

    // The values of a text as a save writes it: key and name to the line.
    const auto valuesOf = [](const QByteArray& text) {
        std::map<std::pair<QString, QString>, QString> out;
        // Headers and blank lines are dropped here. The whole line is kept as the value, so a
        // change in type or spelling counts as a difference too.
        for (const FileLine& l : linesOf(text))
            if (!l.name.isEmpty())
                out[{l.key, l.name}] = QString::fromUtf8(text.mid(l.begin, l.end - l.begin));
        return out;
    };

    const auto goodValues = valuesOf(good);
    // Checks what was read against the file's lines; false after a failure.
    const auto check = [&](const Damage& d, const std::map<std::pair<QString, QString>, QString>& read) {
        int failures = 0;
        // First direction: whatever was read must stand in the good file under the same key and
        // name, with the same line. This catches values that slid under another header.
        for (const auto& [at, line] : read) {
            const auto it = goodValues.find(at);
            if (it == goodValues.end() || it->second != line) {
                ADD_FAILURE() << d.what.toStdString() << ": read under a key not its own, or changed: "
                              << at.first.toStdString() << " " << line.toStdString();
                ++failures;
            }
        }
        // Second direction: each line that came through whole must have been read, even when the
        // header above it was destroyed.
        for (const FileLine& l : lines) {
            if (l.name.isEmpty())
                continue;
            // A line is whole only if the newline before it, its text and its own newline are all
            // unchanged. Comparing at equal offsets works because zeros replace bytes in place and
            // a cut takes away the end only.
            const qsizetype from = std::max<qsizetype>(l.begin - 1, 0);
            if (l.end >= d.bytes.size() || d.bytes.mid(from, l.end + 1 - from) != good.mid(from, l.end + 1 - from))
                continue; // not whole
            if (!read.count({l.key, l.name})) {
                ADD_FAILURE() << d.what.toStdString() << ": whole line lost: " << l.key.toStdString() << " "
                              << l.name.toStdString();
                ++failures;
            }
        }
        return failures == 0;
    };
    // Two folders in turn, so that no read is answered from the last one's.
    zel::test::TempFolder folders;
    const QString folder[2] = {folders.file(QStringLiteral("a")), folders.file(QStringLiteral("b"))};
    const QStringList copiesFilter{QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")};
    int round = 0;
    for (const Damage& d : damages) {
        // The list of known keys is passed along, which gives the parser names to go by when a
        // header can't be read.
        const auto parsed = valuesOf(Registry::normalisedText(d.bytes, known));
        if (!check(d, parsed))
            break; // one damage at a time is enough to read
        if (!d.road)
            continue;
        SCOPED_TRACE(d.what.toStdString());
        // The counter moves on only for damage that goes through files, so two such reads in a row
        // never share a folder.
        const QString dir = folder[round++ % 2];
        // Each folder is used again every second round, so copies from its last use have to go
        // before they are counted.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        qputenv("ZEL_REGISTRY_DIR", QFile::encodeName(dir));
        // The settings file is the damaged one, while the names file beside it is whole. The read
        // thus depends on names saved earlier and not on the damaged text alone.
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("HKEY_CURRENT_USER.reg"), d.bytes},
                                          std::pair{QStringLiteral(".HKEY_CURRENT_USER.keys"), index}}) {
            QFile f(dir + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // The program's own read gives the same values.
        std::set<std::pair<QString, QString>> read, expected;
        // Reading through the registry must give the original typed values. The set of names is
        // then compared with the parse in memory, so both ways have to agree on what could be
        // read.
        for (const auto& [at, stored] : dumpSettings()) {
            read.insert(at);
            EXPECT_TRUE(original.count(at) && original.at(at).value == stored.value) << stored.name.toStdString();
        }
        for (const auto& [at, line] : parsed)
            expected.insert(at);
        EXPECT_EQ(read, expected);
        // Kept once: lines left out, or the whole file when not one line read.
        const QStringList copies = QDir(dir).entryList(copiesFilter);
        // Asked after the read above, since that is what moves a file aside.
        const bool setAside = Registry::takeKeptAside().has_value();
        EXPECT_LE(copies.size(), 1);
        // A copy exists exactly when something was lost, be it some lines or the whole file. A cut
        // at the start of a line can leave only whole lines, and then there may be no copy.
        EXPECT_EQ(Registry::linesLeftOut(Root::CurrentUser) || setAside, !copies.isEmpty());
        (void)Registry::takeNotices();
    }
    (void)Registry::takeUntold(Root::CurrentUser);
}
