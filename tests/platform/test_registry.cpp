/*
 * These tests cover the registry kept in files, one per root, and the profile calls that address
 * it by section and entry. Most cases write through the Registry functions and read back by root,
 * key path and value name. Others go round them: they write the file by hand, look at its mode and
 * its neighbours in the folder, or start a helper program that writes at the same time or is
 * killed part way. What must hold throughout is that a value once saved stays readable.
 */
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

// System
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// Test
#include <gtest/gtest.h>

using namespace zel::reg;
using zel::test::TestEnvironment;

namespace {
// SetUp asks for a fresh registry before each case, so values and leftover files of one case do
// not reach the next. m_folder is where the registry files lie, for the tests that inspect them
// directly.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { m_folder = TestEnvironment::freshRegistry(); }
    QString m_folder;
};

constexpr Root HKCU = Root::CurrentUser;
} // namespace

TEST_F(RegistryTest, TypedValuesRoundTripAndStayApart)
{
    const QString key = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings");
    // The text mixes quotes, a backslash, a non-ASCII letter and a line break, which the file
    // format has to escape or encode to give them back unchanged.
    ASSERT_TRUE(Registry::setString(HKCU, key, QStringLiteral("DB"), QStringLiteral("/data/ZEL.MDB \"q\" \\ é\n")));
    ASSERT_TRUE(Registry::setDword(HKCU, key, QStringLiteral("Logging"), 0xFFFFFFFFu));
    // The explicit length of 3 keeps the leading zero byte from ending the data.
    ASSERT_TRUE(Registry::setBinary(HKCU, key, QStringLiteral("Blob"), QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(Registry::setString(HKCU, key, QStringLiteral("Empty"), QString()));
    ASSERT_TRUE(Registry::setString(HKCU, key, QString(), QStringLiteral("default")));

    // Stored as "DB" and asked for as "db": value names are matched without regard to case.
    EXPECT_EQ(Registry::value(HKCU, key, QStringLiteral("db"))->text, QStringLiteral("/data/ZEL.MDB \"q\" \\ é\n"));
    EXPECT_EQ(Registry::value(HKCU, key, QStringLiteral("Logging"))->number, 0xFFFFFFFFu);
    EXPECT_EQ(Registry::value(HKCU, key, QStringLiteral("Blob"))->bytes, QByteArray("\x00\x01\xff", 3));
    auto empty = Registry::value(HKCU, key, QStringLiteral("Empty"));
    ASSERT_TRUE(empty.has_value()); // empty is not absent
    EXPECT_TRUE(empty->text.isEmpty());
    EXPECT_FALSE(Registry::value(HKCU, key, QStringLiteral("Absent")).has_value());
    // An empty name addresses the key's default value, which is separate from the value named
    // "Empty".
    EXPECT_EQ(Registry::value(HKCU, key, QString())->text, QStringLiteral("default"));
    // Roots are separate files.
    EXPECT_FALSE(Registry::value(Root::ClassesRoot, key, QStringLiteral("DB")).has_value());
}

TEST_F(RegistryTest, KeysEnumerateAndDeleteAsTrees)
{
    // Setting a value creates the keys on its path, so A and A\B need no createKey call.
    ASSERT_TRUE(Registry::setDword(HKCU, QStringLiteral("A\\B\\C"), QStringLiteral("x"), 1));
    ASSERT_TRUE(Registry::setDword(HKCU, QStringLiteral("A\\B2"), QStringLiteral("y"), 2));
    ASSERT_TRUE(Registry::createKey(HKCU, QStringLiteral("A\\Empty")));
    // Only direct children are listed, so C is missing. The key is found as "a", yet the names
    // come back in the case they were written in.
    EXPECT_EQ(Registry::subKeys(HKCU, QStringLiteral("a")), (QStringList{"B", "B2", "Empty"}));
    EXPECT_EQ(Registry::valueNames(HKCU, QStringLiteral("A\\b\\c")), QStringList{"x"});
    // Deleting takes the whole subtree, C included. B2 merely begins with the same letters as B,
    // so a comparison of path prefixes without the separator would wrongly remove it too.
    EXPECT_TRUE(Registry::deleteKey(HKCU, QStringLiteral("A\\B")));
    EXPECT_FALSE(Registry::keyExists(HKCU, QStringLiteral("A\\B\\C")));
    EXPECT_TRUE(Registry::keyExists(HKCU, QStringLiteral("A\\B2")));
    EXPECT_TRUE(Registry::keyExists(HKCU, QStringLiteral("A\\Empty")));
    // Deleting what is already gone reports false, for keys here and for values below.
    EXPECT_FALSE(Registry::deleteKey(HKCU, QStringLiteral("A\\B")));
    EXPECT_TRUE(Registry::deleteValue(HKCU, QStringLiteral("A\\B2"), QStringLiteral("Y")));
    EXPECT_FALSE(Registry::deleteValue(HKCU, QStringLiteral("A\\B2"), QStringLiteral("Y")));
}

TEST_F(RegistryTest, FileIsPrivate)
{
    ASSERT_TRUE(Registry::setString(HKCU, QStringLiteral("K"), QStringLiteral("Pwd"), QStringLiteral("secret")));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(Registry::fileName(HKCU)).constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What is left must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, TwoProcessesWritingKeepBothSetsOfValues)
{
    QProcess a, b;
    // Both writers are started before either is waited for, so that their saves can overlap. A
    // writer saving from a stale read would drop values of the other, and fewer than 60 + 60 = 120
    // names would remain.
    a.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("a"), QStringLiteral("60")});
    b.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("b"), QStringLiteral("60")});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    ASSERT_EQ(a.exitCode(), 0);
    ASSERT_EQ(b.exitCode(), 0);
    const QStringList names = Registry::valueNames(HKCU, QStringLiteral("Software\\Test"));
    EXPECT_EQ(names.size(), 120);
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(names.contains(QStringLiteral("a%1").arg(i)));
        EXPECT_TRUE(names.contains(QStringLiteral("b%1").arg(i)));
    }
}

TEST_F(RegistryTest, WriterKilledMidSaveLeavesPreviousContentWhole)
{
    ASSERT_TRUE(Registry::setString(HKCU, QStringLiteral("Software\\Keep"), QStringLiteral("v"), QStringLiteral("kept")));
    for (int round = 0; round < 5; ++round) {
        QProcess w;
        w.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("k"), QStringLiteral("-1")});
        ASSERT_TRUE(w.waitForStarted());
        // The delay grows from 30 ms to 98 ms over the five rounds (30, 47, 64, 81, 98), so the
        // kill falls at different moments of the writer's work.
        QThread::msleep(30 + round * 17);
        ::kill(static_cast<pid_t>(w.processId()), SIGKILL);
        // The writer must be gone before the file is examined.
        w.waitForFinished();
        EXPECT_EQ(Registry::value(HKCU, QStringLiteral("Software\\Keep"), QStringLiteral("v"))->text,
                  QStringLiteral("kept"));
        // Every value written so far is readable: the file is never half-written.
        for (const QString& n : Registry::valueNames(HKCU, QStringLiteral("Software\\Test")))
            EXPECT_TRUE(Registry::value(HKCU, QStringLiteral("Software\\Test"), n).has_value());
    }
}

TEST_F(RegistryTest, ProfileCallsReadTheirOwnTypesAndNumbersGivenAsText)
{
    using namespace zel::profile;
    setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    EXPECT_EQ(sectionKey(QStringLiteral("Settings")), QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings"));
    // Nothing is stored yet, so the caller's default of 7 comes back.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Logging"), 7), 7);
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Logging"), QStringLiteral("2")));
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Logging"), 7), 2);
    ASSERT_TRUE(
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Logging"), QStringLiteral("2nd")));
    // "2nd" is not a number as a whole, so the default is returned rather than the leading 2.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Logging"), 7), 7);
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Logging"), -3));
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Logging"), 7), -3);
    // The conversion works one way only: text holding a number reads as an int, but the stored int
    // -3 does not read as text, and the default "d" is returned.
    EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("Logging"), QStringLiteral("d")),
              QStringLiteral("d"));
    ASSERT_TRUE(WriteProfileBinary(QStringLiteral("Settings"), QStringLiteral("B"), QByteArray("xy")));
    EXPECT_EQ(GetProfileBinary(QStringLiteral("Settings"), QStringLiteral("B")).value(), QByteArray("xy"));
    EXPECT_TRUE(DeleteProfileSection(QStringLiteral("Settings")));
    EXPECT_FALSE(GetProfileBinary(QStringLiteral("Settings"), QStringLiteral("B")).has_value());
}

// The reader of a hand-edited file: "\x" takes exactly two hex digits; a line
// with any other "\x" is refused like every other malformed line, and the
// lines around it are kept.
TEST_F(RegistryTest, EscapesOfAHandEditedFileReadExactlyOrRefuseTheLine)
{
    // The quoted column uses raw literals, so its backslashes reach the registry reader as typed.
    // An unknown escape such as \y yields the character itself. The refused rows include a sign or
    // a space before the digit, which a general number parser would accept. In the first row the
    // expected text is split in two because a C++ \x escape takes as many hex digits as follow and
    // would swallow the "b".
    struct Row
    {
        const char* quoted;   // between the quotes of "Note"="..."
        const char16_t* text; // nullptr: the line is refused
    } rows[] = {
        {R"(a\x01b)", u"a\x01"
                      "b"},
        {R"(\x7F\x7f)", u"\x7f\x7f"},
        {R"(\x41\x4a)", u"AJ"},
        {R"(tab\there\n\r)", u"tab\there\n\r"},
        {R"(\"q\" \\ \y)", u"\"q\" \\ y"},
        {R"(a\x-1b)", nullptr},
        {R"(a\x+1b)", nullptr},
        {R"(a\x 1b)", nullptr},
        {R"(a\x1)", nullptr},
        {R"(a\x)", nullptr},
        {R"(a\xg1)", nullptr},
        {R"(a\x1g)", nullptr},
        {R"(a\x0x1)", nullptr},
    };
    const QString key = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings");
    for (const Row& row : rows) {
        // Note stands between two good lines, so the checks on Before and After show that refusing
        // one line neither stops the reading nor spills into its neighbours.
        const QByteArray contents =
            "; VelmoraNet registry: HKEY_CURRENT_USER\n\n[Software\\VelmoraNet\\ZEL 2.3\\Settings]\n"
            "\"Before\"=\"b\"\n\"Note\"=\"" +
            QByteArray(row.quoted) + "\"\n\"After\"=\"a\"\n";
        // The file is replaced without the Registry functions, so the reads below have to parse
        // the text exactly as typed. It is closed first because QFile may still hold the text in
        // its buffer.
        QFile::remove(Registry::fileName(HKCU));
        QFile file(Registry::fileName(HKCU));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        const auto note = Registry::value(HKCU, key, QStringLiteral("Note"));
        if (row.text) {
            ASSERT_TRUE(note.has_value()) << row.quoted;
            EXPECT_EQ(note->text, QString::fromUtf16(row.text)) << row.quoted;
        } else {
            EXPECT_FALSE(note.has_value()) << row.quoted << " read as " << note->text.toStdString();
        }
        EXPECT_EQ(Registry::value(HKCU, key, QStringLiteral("Before"))->text, QStringLiteral("b"))
            << row.quoted;
        EXPECT_EQ(Registry::value(HKCU, key, QStringLiteral("After"))->text, QStringLiteral("a"))
            << row.quoted;
        // What is read is written back so that it reads the same.
        const QByteArray once = Registry::normalisedText(contents);
        // The first pass may change the text, for instance by leaving out a refused line; a second
        // pass must then find nothing to change.
        EXPECT_EQ(Registry::normalisedText(once), once) << row.quoted;
    }
}

// A save killed between writing its temporary file and renaming it leaves a
// whole copy of the settings, password and all. The next read removes such
// files of processes no longer running, and nothing else.
TEST_F(RegistryTest, TemporaryFilesOfProcessesGoneAreRemoved)
{
    ASSERT_TRUE(Registry::setString(HKCU, QStringLiteral("Software\\Keep"), QStringLiteral("v"), QStringLiteral("kept")));
    // Writers killed mid-save, as at an exit cut short, until one leaves its file.
    QStringList left;
    // Whether a kill hits the moment between writing and renaming is a matter of chance, hence up
    // to 40 tries, stopping at the first file left behind.
    for (int round = 0; round < 40 && left.isEmpty(); ++round) {
        QProcess w;
        w.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("k"), QStringLiteral("-1")});
        ASSERT_TRUE(w.waitForStarted());
        // The product is taken before the remainder, so the delay stays between 60 and 259 ms:
        // round 6 gives 222 % 200 = 22, hence 82 ms.
        QThread::msleep(60 + round * 37 % 200);
        ::kill(static_cast<pid_t>(w.processId()), SIGKILL);
        w.waitForFinished();
        left = QDir(m_folder).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.tmp.*")}, QDir::Files);
    }
    ASSERT_FALSE(left.isEmpty()) << "no writer was killed mid-save";

    // A process that is running (this one's parent) and names that are not
    // this program's own stay.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished());
    // QProcess reports an id of 0 when its process is no longer running; 999999 is used then.
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    // Each name misses one condition for removal: the parent's id is in use, "x" after the id and
    // "notes" are not plain numbers, the .bak file has no tmp part, and the last belongs to
    // another root's file.
    const QStringList others = {QStringLiteral("HKEY_CURRENT_USER.reg.tmp.%1").arg(::getppid()),
                                QStringLiteral("HKEY_CURRENT_USER.reg.tmp.%1x").arg(deadPid),
                                QStringLiteral("HKEY_CURRENT_USER.reg.tmp.notes"),
                                QStringLiteral("HKEY_CURRENT_USER.reg.bak"),
                                QStringLiteral("HKEY_LOCAL_MACHINE.reg.tmp.%1").arg(deadPid)};
    for (const QString& name : others) {
        QFile f(m_folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        // One file with exactly the removable form is made by hand, so the check does not rest
        // only on what the killed writers left. Only its name without the folder is added, as
        // entryList gave the others.
        QFile f(m_folder + QStringLiteral("/HKEY_CURRENT_USER.reg.tmp.%1").arg(deadPid));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        left << f.fileName().section(QLatin1Char('/'), -1);
    }

    // Another process reads the settings: what was left by the dead is gone.
    QProcess reader;
    reader.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("r"), QStringLiteral("1")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0);
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(m_folder + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(m_folder + QLatin1Char('/') + name)) << name.toStdString();
    // Neither the killed writers nor the removal may have touched the settings file itself.
    EXPECT_EQ(Registry::value(HKCU, QStringLiteral("Software\\Keep"), QStringLiteral("v"))->text, QStringLiteral("kept"));
}
