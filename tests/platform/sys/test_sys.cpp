// The machine description lines of the log, from fixture file contents, and
// the end of the program on a termination signal.

#include "platform/sys/Signals.h"
#include "platform/sys/SystemInfo.h"
#include "platform/sys/Version.h"

// Qt
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

// Test
#include <gtest/gtest.h>

// System
#include <csignal>

TEST(SystemDescription, MemoryLineInMegabytesWithThousands)
{
    const QString meminfo = QStringLiteral("MemTotal:         524288 kB\nMemFree:   1000 kB\n"
                                           "SwapTotal:       1572864 kB\nSwapFree: 0 kB\n");
    EXPECT_EQ(zel::sys::memoryDescriptionFrom(meminfo), QStringLiteral("Memory: Physical 512 Mb; PageFile 1,536 Mb"));
    EXPECT_EQ(zel::sys::memoryDescriptionFrom(QString()), QStringLiteral("Memory: Physical 0 Mb; PageFile 0 Mb"));
}

TEST(SystemDescription, OsLineFromReleaseFileAndKernel)
{
    const QString release = QStringLiteral("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                           "VERSION_ID=\"12\"\n");
    EXPECT_EQ(zel::sys::osDescriptionFrom(release, "Linux", "6.1.0-18-amd64", "x86_64"),
              QStringLiteral("OS: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 (x86_64)"));
    EXPECT_EQ(zel::sys::osDescriptionFrom(QStringLiteral("NAME=Alpine\n"), "Linux", "6.6", "aarch64"),
              QStringLiteral("OS: Alpine, Linux 6.6 (aarch64)"));
    EXPECT_EQ(zel::sys::osDescriptionFrom(QString(), "Linux", "6.6", "x86_64"),
              QStringLiteral("OS: Unknown OS, Linux 6.6 (x86_64)"));
}

TEST(SystemDescription, VersionTextsAreCompiledIn)
{
    EXPECT_EQ(zel::sys::fileVersionText(), QStringLiteral("2, 3, 0, 0"));
    EXPECT_TRUE(zel::sys::internetLibraryVersion().startsWith(QStringLiteral("libcurl/")));
}

TEST(VersionInfo, OwnFileGivesTheCompiledInValues)
{
    using zel::sys::CVersionInfo;
    CVersionInfo info;
    EXPECT_FALSE(info.IsLoaded());
    EXPECT_TRUE(info.GetFileVersion().isEmpty());
    zel::sys::FixedFileInfo fixed;
    EXPECT_FALSE(info.GetFixedInfo(fixed));

    // Through a symbolic link, as a program started by a link finds itself.
    ASSERT_TRUE(info.Load(QStringLiteral("/proc/self/exe")));
    EXPECT_EQ(info.Translation(), 0x040904B0u);
    EXPECT_EQ(info.GetFileVersion(), zel::sys::fileVersionText());
    EXPECT_EQ(info.GetValue(QStringLiteral("ProductVersion")), zel::sys::fileVersionText());
    EXPECT_EQ(info.GetValue(QStringLiteral("FileVersion"), 0x040904B0), zel::sys::fileVersionText());
    EXPECT_EQ(info.GetValue(QStringLiteral("CompanyName")), QStringLiteral("VelmoraNet"));
    EXPECT_EQ(info.GetValue(QStringLiteral("ProductName")), QStringLiteral("HALDORIN"));
    EXPECT_FALSE(info.GetValue(QStringLiteral("FileDescription")).isEmpty());
    EXPECT_TRUE(info.GetValue(QStringLiteral("SpecialBuild")).isEmpty());
    EXPECT_TRUE(info.GetValue(QStringLiteral("FileVersion"), 0x040704B0).isEmpty()); // another language

    ASSERT_TRUE(info.GetFixedInfo(fixed));
    const auto v = zel::sys::productVersion();
    EXPECT_EQ(fixed.signature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.fileVersionMS, (std::uint32_t(v.major) << 16) | v.minor);
    EXPECT_EQ(fixed.fileVersionLS, (std::uint32_t(v.build) << 16) | v.revision);
    EXPECT_EQ(fixed.productVersionMS, fixed.fileVersionMS);
    EXPECT_EQ(fixed.productVersionLS, fixed.fileVersionLS);

    info.Free();
    EXPECT_FALSE(info.IsLoaded());
    EXPECT_EQ(info.Translation(), 0u);
    EXPECT_TRUE(info.GetFileVersion().isEmpty());

    // A file without a version block.
    EXPECT_FALSE(info.Load(QStringLiteral("/etc/os-release")));
    EXPECT_FALSE(info.Load(QStringLiteral("/no/such/file")));
    EXPECT_TRUE(info.GetFileVersion().isEmpty());
}

TEST(VersionInfo, WildcardMatchTable)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"", "", true},
        {"", "*", true},
        {"", "?", false},
        {"a", "", false},
        {"abc", "abc", true},
        {"abc", "ABC", false}, // case counts
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abc", "*", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b*", true},
        {"abc", "*d*", false},
        {"abcbc", "a*bc", true}, // the star has to take "bc" back
        {"abcbd", "a*bc", false},
        {"ZEL.MDB", "*.MDB", true},
        {"ZEL.MDB", "*.mdb", false},
        {"IMG_0001.jpg", "IMG_????.jpg", true},
        {"IMG_001.jpg", "IMG_????.jpg", false},
        {"aaa", "a**a", true},
        {"ab", "?*?", true},
        {"a", "?*?", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*pi*x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::sys::WildcardMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << '"' << c.text << "\" against \"" << c.pattern << '"';
}

// The session's end is not held by a window that refuses to close (a
// transfer dialog hides instead), nor by one that has not opened yet.
TEST(TerminationSignal, EndsTheMainLoopPastAWindowThatRefusesToClose)
{
    class Stubborn : public QWidget
    {
    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    } window;
    window.show();
    zel::sys::quitOnTerminationSignals();
    QTimer::singleShot(50, [] { ::raise(SIGTERM); });
    // Should the signal not end it, the loop ends with 1 instead of hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(zel::sys::execUnlessTerminated(), 0);
    EXPECT_TRUE(window.isVisible());
    // Once asked, a later main loop is not entered at all.
    EXPECT_EQ(zel::sys::execUnlessTerminated(), 0);
}
