// The machine description lines of the log, from fixture file contents.

#include "platform/sys/SystemInfo.h"
#include "platform/sys/Version.h"

// Test
#include <gtest/gtest.h>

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
