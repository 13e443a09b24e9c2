// Start-up and shutdown driven headless: the set-up and account dialogs are
// answered, message boxes recorded, and a catalogue made by the test.

#include "app/MainFrameStandIn.h"
#include "app/ProgramFolder.h"
#include "app/ZELApp.h"
#include "core/lock/LockAF.h"
#include "core/trace/Trace.h"
#include "core/ui/SkinHost.h"
#include "core/ui/Splash.h"
#include "platform/db/Database.h"
#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "service/client/VelmoraServer.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/ProofPictures.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "ui/setup/ZELSetupDlg.h"

// Qt
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Test
#include <gtest/gtest.h>

// System
#include <csignal>
#include <functional>
#include <unistd.h>

using zel::profile::GetProfileString;
using zel::profile::WriteProfileInt;
using zel::profile::WriteProfileString;
using zel::reg::Registry;
using zel::reg::Root;

namespace {

// The profile section that the helpers and tests below write to and read from. With the
// application names SetUp sets, it ends up in the settings file under the key header
// [Software\VelmoraNet\ZEL 2.3\Settings].
const QString kSettings = QStringLiteral("Settings");
// The message texts are compared whole with what the recorder holds, so a change of wording,
// punctuation or spacing in the program needs the same change here.
const QString k303 = QStringLiteral("Can't find HALDORIN database. Contact Velmora support.");
const QString k331 =
    QStringLiteral("Your ZEL database has improper version. Please connect Velmora to correct situation.");
const QString k302 = QStringLiteral("Can't load information from local database. Contact Velmora support.");

// A catalogue as the program creates it, with the given version and galleries.
void makeCatalogue(const QString& path, int version, const QStringList& galleriesInOrder)
{
    // The ASSERT macros below leave just this helper when they fail: the failure is recorded, but
    // the calling test runs on. Callers therefore check the outcome of the start themselves.
    QString error;
    zel::store::registerCatalogueCollation();
    auto db = zel::db::Connection::open(path, &error, zel::db::Connection::Mode::Create);
    ASSERT_TRUE(db) << error.toStdString();
    ASSERT_TRUE(zel::store::CreateCatalogueSchema(*db, &error)) << error.toStdString();
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE Version SET Version=%1").arg(version)));
    // Ids run against the display order, so "first" must mean SeqNumber.
    int id = 100;
    // Example: for Wedding and Portraits the rows are Wedding with GalleryID 100 and SeqNumber 1,
    // and Portraits with GalleryID 99 and SeqNumber 2. A start that picked the lowest id would
    // land on Portraits. Names go into the SQL text as they stand, so they must hold no
    // apostrophe.
    int seq = 1;
    for (const QString& name : galleriesInOrder)
        ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO Galleries (GalleryID, RootID, SeqNumber, Name, Deleted) "
                                            "VALUES (%1, 0, %2, '%3', 0)")
                                 .arg(id--)
                                 .arg(seq++)
                                 .arg(name)));
    // A gallery marked deleted whose SeqNumber 0 sorts ahead of the first real one. A start that
    // overlooked the Deleted flag would make 500 current, and in a catalogue made with an empty
    // list it would find a gallery where the tests expect none.
    ASSERT_TRUE(db->exec(QStringLiteral(
        "INSERT INTO Galleries (GalleryID, RootID, SeqNumber, Name, Deleted) VALUES (500, 0, 0, 'Gone', -1)")));
}

// The groups of the live records a viewer stand-in received, connection by
// connection.
QList<QByteArray> receivedGroups(QLocalServer& viewer)
{
    // Reads after the fact: the records wait on their connections until this runs. The outer loop
    // ends once 500 ms pass without a further connection, so each call takes at least that long. A
    // connection that carried no record adds nothing to the list.
    QList<QByteArray> groups;
    while (viewer.waitForNewConnection(500)) {
        QLocalSocket* from = viewer.nextPendingConnection();
        // The empty loop lets the socket's buffer fill until 200 ms pass in silence or the other
        // end closes, so that the single readAll below gets the connection's whole content.
        while (from->waitForReadyRead(200)) {
        }
        // A new reader for each connection, so that a record cut off at the end of one isn't
        // joined to the first bytes of the next.
        zel::ipc::LiveRecordReader reader;
        for (const QByteArray& r : reader.feed(from->readAll()))
            groups << zel::ipc::decodeLiveRecord(r)->group;
    }
    return groups;
}

// Answers the set-up dialog with paths and the account dialog with an
// account; records which dialogs were shown.
struct Answers
{
    // Tests fill this struct by position: galleries, database, user, password, setupOK, accountOK,
    // shown. A field added or moved here shifts the meaning of those lists, and two strings
    // swapped would still compile.
    QString galleries, database, user, password;
    // With both flags left false, as in a plain Answers, each dialog is cancelled but still noted
    // in shown. That is how tests check that a dialog was not asked for.
    bool setupOK = false;
    bool accountOK = false;
    QStringList shown;

    // Stands in for the user at one dialog and returns the code the dialog is to end with. Dialogs
    // and their fields are found by object names that are numbers in text form: 365 is the set-up
    // dialog with its fields 1126 and 1127, 377 the account dialog with 1172 and 1173.
    int operator()(QDialog& dialog)
    {
        // Noted before anything is decided, so that the list holds cancelled and unknown dialogs
        // too, in the order they came.
        shown << dialog.objectName();
        bool ok = false;
        if (dialog.objectName() == QLatin1String("365") && setupOK) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1126"))->setText(galleries);
            dialog.findChild<QLineEdit*>(QStringLiteral("1127"))->setText(database);
            ok = true;
        } else if (dialog.objectName() == QLatin1String("377") && accountOK) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1172"))->setText(user);
            dialog.findChild<QLineEdit*>(QStringLiteral("1173"))->setText(password);
            ok = true;
        }
        if (!ok)
            return zel::ui::IDCANCEL;
        // The button is clicked rather than the dialog accepted directly, so that the dialog's own
        // handling of its fields runs. The result is read afterwards: if that handling did not
        // accept the input, the answer becomes a cancel.
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        return dialog.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
    }
};

// Gives each test empty settings and a folder of its own, but neither a catalogue nor stored
// settings. A test picks its starting point by what it calls: without storePaths the set-up dialog
// comes, without storeAccount the account dialog, and without makeCatalogue the database path
// names no file.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        // The two names choose the key that the profile calls work under, so they are set before a
        // test stores its first value and match the names the program reads its settings with.
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        m_galleries = m_dir.path() + QStringLiteral("/Galleries");
        QDir().mkpath(m_galleries);
        // Just a path at this point. Log files and the thumbnail storage also appear in the folder
        // that holds the catalogue, which is why tests look for them in m_dir.
        m_database = m_dir.path() + QStringLiteral("/ZEL.MDB");
    }
    // Stores the paths without looking at what they name. The missing-file case depends on that:
    // it stores the path of a catalogue it then removes.
    void storePaths()
    {
        WriteProfileString(kSettings, QStringLiteral("DB"), m_database);
        WriteProfileString(kSettings, QStringLiteral("GALLERIES"), m_galleries);
    }
    // Stores the three values that keep the account dialog away. The signal test blanks the
    // password afterwards to bring that dialog back.
    void storeAccount()
    {
        WriteProfileString(kSettings, QStringLiteral("VelmoraURL"), QStringLiteral("www.velmora.test"));
        WriteProfileString(kSettings, QStringLiteral("VelmoraUSER"), QStringLiteral("studio"));
        WriteProfileString(kSettings, QStringLiteral("VelmoraPassword"), QStringLiteral("pw"));
    }

    zel::test::TempFolder m_dir;
    QString m_galleries;
    QString m_database;
    // Texts add up over the whole test, so a test with several starts calls clear() between them;
    // otherwise the boxes of an earlier start would count against a later one.
    zel::test::MessageBoxRecorder m_boxes;
};

} // namespace

TEST_F(StartupTest, MissingDatabasePathWithSetupCancelledGives303)
{
    Answers answers;
    // Passed by reference, so that the dialogs are noted in this test's own object; a copy would
    // leave answers.shown empty here.
    zel::test::DialogAnswerer answerer(std::ref(answers));
    CZELApp app;
    // A start without a database still succeeds: InitInstance returns true and the main window
    // comes up with no catalogue behind it. The failure shows in the message and in the null
    // m_pDB.
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    // value(0) gives an empty string when no dialog was shown, so that case ends as a failed
    // comparison and not as an index out of range.
    EXPECT_EQ(answers.shown.value(0), QStringLiteral("365")); // the set-up dialog comes first
    EXPECT_EQ(m_boxes.texts(), QStringList{k303});
    EXPECT_EQ(app.m_pDB, nullptr);
    ASSERT_NE(app.GetMainWnd(), nullptr);
    EXPECT_TRUE(app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("HALDORIN"));
    EXPECT_EQ(app.m_ContentKind, 1);
    EXPECT_EQ(app.m_CurrentGalleryID, -1);
    // Tests pair each InitInstance that returned true with this call while the app object still
    // exists. A start that returned false gets no ExitInstance.
    app.ExitInstance();
}

TEST_F(StartupTest, UnreadableSettingsFileIsToldOnceBeforeTheSetupDialog)
{
    // A binary written over the settings file.
    const QString file = Registry::fileName(Root::CurrentUser);
    // Opening a file for writing doesn't create the folders above it, so the settings folder must
    // be there first.
    QDir().mkpath(Registry::folder());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromHex("7f454c46020101000000ff")); // an ELF header
    }
    // The stored settings are lost with the file, so the paths reach the program through the
    // set-up dialog. The catalogue has to exist before that dialog is answered.
    makeCatalogue(m_database, 5, {QStringLiteral("Wedding")});
    Answers answers{m_galleries, m_database, QStringLiteral("studio"), QStringLiteral("pw"), true, true, {}};
    // Counted from inside the dialog, because the order of box and dialog can't be told once the
    // start is over. The -1 stays if the set-up dialog never comes, and then fails the comparison
    // with 1 further down.
    qsizetype boxesBeforeSetup = -1;
    zel::test::DialogAnswerer answerer([&](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("365"))
            boxesBeforeSetup = m_boxes.calls().size();
        return answers(dialog);
    });
    // Picks out the boxes about the settings file, so that any other message of the start doesn't
    // disturb the check that it was told once.
    const auto settingsBoxes = [&] {
        QStringList texts;
        for (const QString& text : m_boxes.texts())
            if (text.startsWith(QStringLiteral("The settings file ")))
                texts << text;
        return texts;
    };
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        app.ExitInstance();
    }
    const QStringList kept =
        QDir(Registry::folder()).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")});
    // Stops the test here unless there is exactly one copy, since the next statement builds the
    // expected text from kept[0].
    ASSERT_EQ(kept.size(), 1);
    // Both paths go in with one arg call, which replaces the two markers in a single pass; a
    // percent sign in the first path can't be taken for a marker of the second.
    const QString told =
        QStringLiteral("The settings file %1 could not be read (not a settings text). It is kept as "
                       "%2, and the default settings were written in its place.")
            .arg(file, Registry::folder() + QLatin1Char('/') + kept[0]);
    EXPECT_EQ(settingsBoxes(), QStringList{told});
    EXPECT_EQ(boxesBeforeSetup, 1) << "the user hears of it before the empty set-up dialog";

    // Logging is off by default, yet the day's log beside the catalogue has it.
    int lines = 0;
    // The start's log lies beside the catalogue named in the dialog. A line counts when it begins
    // with E and ends with the whole message; trimming takes off the carriage return that
    // splitting at the line feed leaves behind.
    for (const QFileInfo& log :
         QDir(m_dir.path()).entryInfoList({QStringLiteral("ZELLOG.*.log")}, QDir::Files)) {
        QFile f(log.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            lines += line.startsWith('E') && line.trimmed().endsWith(told.toUtf8());
    }
    EXPECT_EQ(lines, 1);

    // The next start reads the defaults and says nothing.
    m_boxes.clear();
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        app.ExitInstance();
    }
    EXPECT_TRUE(settingsBoxes().isEmpty());
    // The path comes from the dialog answered in the first start: it was saved into the newly
    // written settings file and survived the second start.
    EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("DB")), m_database);
}

// `make run` prepares the settings with zel-first-run before zunt starts. A
// settings file that can't be read is told once on that road too: the tool
// leaves it for zunt, which keeps its copy and tells the user; what the
// tool's own reading had to say of a file it rewrites is printed by it.
TEST_F(StartupTest, UnreadableSettingsFileThroughTheFirstRunToolIsToldOnce)
{
    const QString file = Registry::fileName(Root::CurrentUser);
    zel::test::TempFolder home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool's home and data folders lie in a temporary folder, so that what it creates there
    // doesn't reach the home of whoever runs the tests.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    // Runs the tool to its end and returns both output streams joined, as the checks don't mind
    // which one a message went to. It uses EXPECT because ASSERT can't be used in a function that
    // returns a value.
    const auto firstRun = [&] {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(FIRST_RUN_PROGRAM), QStringList{});
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << "zunt starts after it only when it succeeds";
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    };
    // Writes past the registry code, straight to the file, and truncates it first, so the file
    // holds exactly the given bytes.
    const auto write = [&](const QByteArray& bytes) {
        QDir().mkpath(Registry::folder());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const QStringList copies{QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")};

    // A binary written over it.
    write(QByteArray::fromHex("7f454c46020101000000ff"));
    // The order matters: the tool runs first, and the folder is checked for copies before zunt
    // starts. A copy found at that point would have been made by the tool, and zunt would have had
    // nothing left to report.
    const QString toolSaid = firstRun();
    EXPECT_FALSE(toolSaid.contains(QLatin1String("settings file"), Qt::CaseInsensitive)) << toolSaid.toStdString();
    EXPECT_TRUE(QDir(Registry::folder()).entryList(copies).isEmpty()) << "set aside before zunt could tell";
    makeCatalogue(m_database, 5, {QStringLiteral("Wedding")});
    Answers answers{m_galleries, m_database, QStringLiteral("studio"), QStringLiteral("pw"), true, true, {}};
    zel::test::DialogAnswerer answerer(std::ref(answers));
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        app.ExitInstance();
    }
    const QStringList kept = QDir(Registry::folder()).entryList(copies);
    ASSERT_EQ(kept.size(), 1);
    QStringList told;
    for (const QString& text : m_boxes.texts())
        if (text.startsWith(QStringLiteral("The settings file ")))
            told << text;
    EXPECT_EQ(told, QStringList{QStringLiteral("The settings file %1 could not be read (not a settings text). It is "
                                               "kept as %2, and the default settings were written in its place.")
                                    .arg(file, Registry::folder() + QLatin1Char('/') + kept[0])});

    // A file with one line that can't be read: the tool's rewrite leaves it
    // out, and says so where the user who ran it sees it.
    QFile::remove(Registry::folder() + QLatin1Char('/') + kept[0]);
    // Everything but the last line can be read, so this time the tool does its rewrite. The one
    // copy expected below is the tool's, because the copy from the first half was removed.
    write("; VelmoraNet registry: HKEY_CURRENT_USER\n\n[Software\\VelmoraNet\\ZEL 2.3\\Settings]\n"
          "\"VelmoraUSER\"=\"studio\"\nnot a line of ours\n");
    const QString lineSaid = firstRun();
    EXPECT_EQ(lineSaid.count(QStringLiteral("can't be read and will be left out")), 1) << lineSaid.toStdString();
    EXPECT_EQ(QDir(Registry::folder()).entryList(copies).size(), 1);
}

// A settings file damaged where a crash or a disk damages it: its key's
// header, the lines around it, or the catalogue's own line. On `make run`'s
// road (the first-run step, then zunt) and on zunt's own, the catalogue the
// settings named opens, no new one is made while a copy names it, and the
// user is told once on screen and in the log which settings were left out
// and where the file as it was is kept.
TEST_F(StartupTest, DamagedSettingsKeepTheCatalogueOnEitherRoadAndAreToldOnce)
{
    zel::test::TempFolder home;
    // Where a new catalogue would turn up under the data folder handed to the tool. It must not
    // exist after any round, even when the start opens no database.
    const QString defaultCatalogue = home.file(QStringLiteral("data")) + QStringLiteral("/haldorin/ZEL.MDB");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    makeCatalogue(m_database, 5, {QStringLiteral("Wedding")});
    const QByteArray header = "[Software\\VelmoraNet\\ZEL 2.3\\Settings]";

    // One kind of damage and what follows from it. The damage function takes the bytes by value,
    // so the good content stays unchanged for the comparison afterwards.
    struct Row
    {
        const char* what;
        std::function<QByteArray(QByteArray)> damage;
        bool withIndex = true;   // the list of names a save keeps beside the file
        bool dbLost = false;     // the catalogue's own line is damaged
        bool earlierCopy = false; // a copy kept before names the catalogue
    };
    // The byte strings carry explicit lengths because a NUL would otherwise end them: 7 for ZEL,
    // NUL, 2.3 and 9 for Sett, NUL, ngs]. Both match the length of the text they replace, so
    // nothing else in the file moves. The literal is split after the NUL so that the digit 2 isn't
    // read as part of the octal escape.
    const std::vector<Row> rows = {
        {"a NUL in the header",
         [&](QByteArray b) { return b.replace(header, QByteArray(header).replace("ZEL 2.3", QByteArray("ZEL\0" "2.3", 7))); }},
        {"a NUL in the header of a file written before the list of names",
         [&](QByteArray b) { return b.replace(header, QByteArray(header).replace("Settings]", QByteArray("Sett\0ngs]", 9))); },
         false},
        {"both brackets damaged",
         [&](QByteArray b) {
             // The first and the last byte of the header are overwritten in place, so the key's
             // name between them stays readable.
             const qsizetype at = b.indexOf(header);
             b[at] = '\xff';
             b[at + header.size() - 1] = '\0';
             return b;
         }},
        {"zeros from the line before the header into the value after it",
         [&](QByteArray b) {
             // Searching back from at - 3 steps over the line ends just before the header. A
             // newline found at n makes the zeros start at n + 3, two characters into that line;
             // with none found, -1 + 3 gives 2, the same place in the file's first line. The end
             // is set 4 bytes before the newline that closes the first value's line, so its last 4
             // characters remain.
             const qsizetype at = b.indexOf(header);
             const qsizetype from = b.lastIndexOf('\n', at - 3) + 3;
             const qsizetype to = b.indexOf('\n', at + header.size() + 1) - 4;
             return b.replace(from, to - from, QByteArray(to - from, '\0'));
         },
         false},
        {"a NUL in the catalogue's own line",
         [&](QByteArray b) { return b.replace(m_database.toUtf8(), QByteArray(m_database.toUtf8()).replace(1, 1, QByteArray(1, '\0'))); },
         true, true},
        {"a NUL in the catalogue's line, an earlier copy names it",
         [&](QByteArray b) { return b.replace(m_database.toUtf8(), QByteArray(m_database.toUtf8()).replace(1, 1, QByteArray(1, '\0'))); },
         true, true, true},
    };
    // Six kinds of damage on two roads make twelve rounds. Each begins with new settings, no data
    // folder and no old logs, so that the counts of boxes, copies and log lines belong to that
    // round alone.
    for (const Row& row : rows) {
        for (const bool firstRun : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (firstRun ? ", through the first-run step" : ", zunt alone"));
            const QString folder = zel::test::TestEnvironment::freshRegistry();
            QDir(home.file(QStringLiteral("data"))).removeRecursively();
            for (const QFileInfo& log : QDir(m_dir.path()).entryInfoList({QStringLiteral("ZELLOG.*.log")}))
                QFile::remove(log.filePath());
            storePaths();
            storeAccount();
            WriteProfileInt(kSettings, QStringLiteral("Logging"), 1);
            // A value that is neither a path nor part of the account. It is looked for after the
            // start to show that ordinary settings came through the damage as well.
            WriteProfileInt(kSettings, QStringLiteral("InetTM_LRecv"), 120000);
            WriteProfileInt(kSettings, QStringLiteral("AF_is_on"), 1); // the first value after the header
            const QString file = Registry::fileName(Root::CurrentUser);
            // Read back from the disk after the last value was stored, so it holds the complete
            // file that the damage is then applied to.
            QByteArray good;
            {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                good = f.readAll();
            }
            // Made from the good file before the damage, so this copy still names the catalogue.
            // Its fixed stamp tells it apart later from the copy that the start itself makes.
            if (row.earlierCopy)
                QFile::copy(file, file + QStringLiteral(".bad-20200101-000000"));
            if (!row.withIndex)
                QFile::remove(folder + QStringLiteral("/.HKEY_CURRENT_USER.keys"));
            const QByteArray damaged = row.damage(good);
            // Guards the row itself: a damage function whose search text isn't found returns the
            // bytes unchanged, and the round would then test an intact file.
            ASSERT_NE(damaged, good);
            {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(damaged);
            }
            QString toolSaid;
            if (firstRun) {
                QProcess tool;
                // The settings folder is new in every round, so the value in the shared
                // environment is replaced each time; the tool and the start in this process must
                // work on the same file.
                env.insert(QStringLiteral("ZEL_REGISTRY_DIR"), folder);
                tool.setProcessEnvironment(env);
                tool.start(QStringLiteral(FIRST_RUN_PROGRAM), QStringList{});
                ASSERT_TRUE(tool.waitForFinished(60000));
                toolSaid = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
                EXPECT_EQ(tool.exitCode(), 0) << toolSaid.toStdString();
            }
            m_boxes.clear();
            Answers answers; // the set-up dialog, if asked, is cancelled
            zel::test::DialogAnswerer answerer(std::ref(answers));
            {
                CZELApp app;
                ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
                // The dialog is expected only when the catalogue's line is lost and no earlier
                // copy names it. The fifth row therefore asks, is cancelled and ends with an empty
                // path and no database; the sixth takes the path from the earlier copy and opens
                // the catalogue unasked.
                const bool asked = row.dbLost && !row.earlierCopy;
                EXPECT_EQ(answers.shown.contains(QStringLiteral("365")), asked) << "the set-up dialog";
                EXPECT_FALSE(answers.shown.contains(QStringLiteral("377"))) << "the account was kept";
                EXPECT_EQ(app.m_Settings.DB, asked ? QString() : m_database);
                EXPECT_EQ(app.m_Settings.GALLERIES, m_galleries);
                EXPECT_EQ(app.m_Settings.VelmoraURL, QStringLiteral("www.velmora.test"));
                EXPECT_EQ(app.m_Settings.Inet.InetTM_LRecv, 120000u);
                EXPECT_EQ(app.m_pDB != nullptr, !asked);
                app.ExitInstance();
            }
            EXPECT_FALSE(QFileInfo::exists(defaultCatalogue)) << "no new catalogue; " << toolSaid.toStdString();

            // Told once, on screen: what was left out and where the file is kept.
            const QStringList copies = QDir(folder).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.bad-*")});
            QString copy;
            for (const QString& name : copies)
                if (!name.endsWith(QLatin1String("20200101-000000")))
                    copy = folder + QLatin1Char('/') + name;
            ASSERT_FALSE(copy.isEmpty());
            QStringList told;
            for (const QString& text : m_boxes.texts())
                if (text.startsWith(QStringLiteral("The settings file was damaged")))
                    told << text;
            ASSERT_EQ(told.size(), 1) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(told[0].contains(copy)) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QLatin1String("can't be read and will be left out")));
            if (row.dbLost) {
                EXPECT_TRUE(told[0].contains(QLatin1String("values DB"))) << told[0].toStdString();
            } else {
                EXPECT_TRUE(told[0].contains(QLatin1String("values after a damaged key header kept their key")))
                    << told[0].toStdString();
            }
            // And in the log beside the catalogue, when one opened.
            if (!row.dbLost || row.earlierCopy) {
                // The log lies beside the catalogue, so the row that ends without a database has
                // none to look at. The warning must be on a single line that begins with W and
                // names both the copy and what was left out.
                int lines = 0;
                QByteArray all;
                for (const QFileInfo& log : QDir(m_dir.path()).entryInfoList({QStringLiteral("ZELLOG.*.log")})) {
                    QFile f(log.filePath());
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    all += f.readAll();
                }
                for (const QByteArray& line : all.split('\n'))
                    lines += line.startsWith('W') && line.contains(copy.toUtf8()) &&
                             line.contains("can't be read and will be left out");
                EXPECT_EQ(lines, 1) << all.toStdString();
            }

            // The next start finds the settings saved whole and says nothing.
            m_boxes.clear();
            {
                // In the row whose path stayed lost, this start asks for the set-up again and is
                // cancelled again, so other boxes are allowed. Only a second report of the damage
                // would be wrong.
                CZELApp app;
                ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
                app.ExitInstance();
            }
            for (const QString& text : m_boxes.texts())
                EXPECT_FALSE(text.startsWith(QStringLiteral("The settings file was damaged")));
        }
    }
}

// A start turned away gives back every lock it took before its message is
// shown: while that message is open, the running instance may end and a
// new start must not be turned away by this one.
TEST_F(StartupTest, TurnedAwayStartHoldsNoLockWhileItTells)
{
    // A runtime folder of its own, so that this start finds no lock or socket there from another
    // start and is turned away by the settings folder alone.
    zel::test::TempFolder runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString settings = Registry::folder();
    // The running instance, started from a shell with another runtime
    // folder: it holds only the settings folder's gate.
    const int running = zel::ipc::tryLockFile(settings + QStringLiteral("/.InstanceGateMap_ZEL 2.3.lock"));
    // The lock is held by this process, and the start under test runs in the same process. The
    // test therefore needs locks that conflict between two descriptors of one process.
    ASSERT_GE(running, 0);
    QStringList heldWhileTold;
    // The check has to run while the box is open: after InitInstance has returned, a lock given
    // back late would look the same as one given back in time.
    m_boxes.whileNextShown([&] {
        // True when the lock could be taken. Its descriptor is closed at once, so that the probe
        // doesn't itself hold what it is looking for.
        const auto free = [&](int fd) {
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        };
        if (!free(zel::ipc::tryLockFile(zel::ipc::instanceLockPath(QStringLiteral("ZEL 2.3")))))
            heldWhileTold << QStringLiteral("runtime lock");
        if (!free(zel::ipc::tryLockFolder(settings)))
            heldWhileTold << QStringLiteral("settings folder");
    });
    {
        CZELApp app;
        EXPECT_FALSE(app.InitInstance({QStringLiteral("zunt")}));
    }
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("One instance of Haldorin is already running.")});
    // The list would also be empty if the callback had not run; the check above, that the box was
    // shown, is what gives this one its weight.
    EXPECT_EQ(heldWhileTold, QStringList());

    // The running instance ends; a start right after it is the instance.
    ::close(running);
    zel::test::TempFolder folder;
    QFile flag(folder.file(QStringLiteral("release")));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    // The starter waits for this byte to become 1. It is written before the process begins, so
    // this one goes straight on to the gate instead of being released together with others.
    flag.write(QByteArray(1, '\1'));
    flag.close();
    QProcess next;
    next.start(QStringLiteral(INSTANCE_STARTER), {QStringLiteral("ZEL 2.3"), flag.fileName(), settings});
    ASSERT_TRUE(next.waitForStarted());
    // Output is collected because it can arrive in pieces, and the starter reports that it is
    // ready before it says how the gate decided. The loop ends at either verdict, at the end of
    // the process or after a minute.
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("first") && !said.contains("second") && next.state() == QProcess::Running &&
           waited.elapsed() < 60000) {
        next.waitForReadyRead(200);
        said += next.readAllStandardOutput();
    }
    EXPECT_TRUE(said.contains("first")) << said.constData();
    // A starter that became the instance stays until its input closes, so this is what lets it
    // finish.
    next.closeWriteChannel();
    if (!next.waitForFinished(30000))
        next.kill();
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(StartupTest, DatabaseVersionMustBe5)
{
    storeAccount();
    // One version below and one above the expected 5, so both an older and a newer catalogue must
    // be refused. The file is removed in each round because makeCatalogue creates its tables anew.
    for (int version : {4, 6}) {
        m_boxes.clear();
        QFile::remove(m_database);
        makeCatalogue(m_database, version, {QStringLiteral("Wedding")});
        storePaths();
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        EXPECT_EQ(m_boxes.texts(), QStringList{k331}) << version;
        EXPECT_EQ(app.m_pDB, nullptr);
        EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("HALDORIN"));
        app.ExitInstance();
    }
}

TEST_F(StartupTest, UnreadableCatalogueGives302)
{
    storeAccount();
    QString error;
    {
        // The block closes this connection before the program opens the same file.
        auto db = zel::db::Connection::open(m_database, &error, zel::db::Connection::Mode::Create);
        // The version is right, so the start gets past that check, but the file has no other
        // tables and loading fails after it.
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE Version (Version INTEGER); INSERT INTO Version VALUES (5);")));
    }
    storePaths();
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    ASSERT_FALSE(m_boxes.texts().isEmpty());
    // Only the last box is compared, because messages about the missing tables may come before the
    // general one.
    EXPECT_EQ(m_boxes.texts().constLast(), k302);
    EXPECT_EQ(app.m_pDB, nullptr);
    app.ExitInstance();
}

TEST_F(StartupTest, CatalogueFaultsGiveTheirMessageAndNoDatabase)
{
    storeAccount();
    struct Case
    {
        const char* what;
        QString sabotage; // empty: the file named in the settings is gone
        QStringList texts;
    };
    // The expected texts are the full list in order: first the database's own error where there is
    // one, then the general message. The missing file gives a single text, as there is no database
    // to report an error.
    const Case cases[] = {
        {"missing file", QString(), {k303}},
        {"galleries unreadable", QStringLiteral("DROP TABLE Galleries"),
         {QStringLiteral("Error: 0x00000001 no such table: Galleries\n"), k302}},
        {"image rows unreadable", QStringLiteral("DROP TABLE GalleryImages"),
         {QStringLiteral("Error: 0x00000001 no such table: GalleryImages\n"), k302}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        QFile::remove(m_database);
        makeCatalogue(m_database, 5, {QStringLiteral("Wedding")});
        storePaths();
        if (c.sabotage.isEmpty()) {
            QFile::remove(m_database);
        } else {
            QString error;
            // The connection is a temporary that goes at the end of this statement, so it is
            // closed before the program starts.
            ASSERT_TRUE(zel::db::Connection::open(m_database, &error)->exec(c.sabotage));
        }
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        EXPECT_EQ(m_boxes.texts(), c.texts);
        EXPECT_EQ(app.m_pDB, nullptr);
        EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("HALDORIN"));
        app.ExitInstance();
    }
}

// Tests run as root, whom permission bits don't stop; the probe reads them as
// the file's owner would be held to them, so SQLite never sees a file that a
// user could not write.
TEST_F(StartupTest, ReadOnlyCatalogueIsNamedAndLeavesNothingBehind)
{
    // The probe is set for the class, not for one connection, so it also applies to the
    // connections the program opens. It has to be taken away again at the end of the test.
    zel::db::Connection::setWriteProbe(
        [](const QString& path) { return QFileInfo(path).permissions().testFlag(QFile::WriteOwner); });
    storeAccount();
    // The catalogue gets a subfolder so that one case can take the write permission from its
    // folder while the test's own folder stays writable. The path is changed before the catalogue
    // is made and stored.
    const QString folder = m_dir.path() + QStringLiteral("/Catalogue");
    QDir().mkpath(folder);
    m_database = folder + QStringLiteral("/ZEL.MDB");
    makeCatalogue(m_database, 5, {QStringLiteral("Wedding")});
    storePaths();
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // A folder needs its execute bits to be entered at all. Without them the file inside could not
    // be reached, and the start would fail for another reason than the missing write permission.
    const auto folderReadOnly = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    struct Case
    {
        const char* what;
        QString path; // made read-only, then writable again
        QFile::Permissions mode;
        QString cause;
    };
    // SQLite keeps its write-ahead log in a file named after the database with this ending. One
    // left behind that can't be written stands in the way even when the database file itself is
    // writable.
    const QString wal = m_database + QStringLiteral("-wal");
    const Case cases[] = {
        {"read-only file", m_database, readOnly,
         QStringLiteral("The database file '%1' is read-only.").arg(m_database)},
        {"read-only folder", folder, folderReadOnly,
         QStringLiteral("The folder '%1' of the database file '%2' is read-only.").arg(folder, m_database)},
        {"side file left read-only", wal, readOnly,
         QStringLiteral("The side file '%1' of the database can't be written.").arg(wal)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        if (c.path == wal) {
            QFile side(wal);
            ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        }
        // Kept to be put back after the failing start, so that the second start differs from the
        // first in nothing but the removed cause.
        const auto before = QFile(c.path).permissions();
        ASSERT_TRUE(QFile(c.path).setPermissions(c.mode));
        {
            CZELApp app;
            ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
            EXPECT_EQ(app.m_pDB, nullptr);
            ASSERT_EQ(m_boxes.texts().size(), 1) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(m_boxes.texts().constFirst().contains(c.cause))
                << m_boxes.texts().constFirst().toStdString();
            app.ExitInstance();
        }
        // Nothing of SQLite's was made beside the file to outlive the cause.
        EXPECT_EQ(QFileInfo::exists(m_database + QStringLiteral("-shm")), false);
        // The side file may exist only in the case where the test itself put it there.
        EXPECT_EQ(QFileInfo::exists(wal), c.path == wal);

        ASSERT_TRUE(QFile(c.path).setPermissions(before));
        if (c.path == wal)
            QFile::remove(wal);
        m_boxes.clear();
        // The second half of each case: with the cause gone, the same catalogue opens without a
        // message, so the refused start left nothing that blocks a later one.
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        EXPECT_NE(app.m_pDB, nullptr);
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        app.ExitInstance();
    }
    zel::db::Connection::setWriteProbe({});
}

TEST_F(StartupTest, SetupAnsweredOpensTheCatalogueWithItsFirstGalleryCurrent)
{
    makeCatalogue(m_database, 5, {QStringLiteral("Wedding"), QStringLiteral("Portraits")});
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 1);
    Answers answers{m_galleries, m_database, QStringLiteral("studio"), QStringLiteral("Pa55word"), true, true, {}};
    zel::test::DialogAnswerer answerer(std::ref(answers));
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        // The order is part of the check: the paths are asked for first, then the account.
        EXPECT_EQ(answers.shown, (QStringList{QStringLiteral("365"), QStringLiteral("377")}));
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        ASSERT_NE(app.m_pDB, nullptr);
        // Wedding has SeqNumber 1 and id 100. Here 99 would mean the choice went by id, and 500
        // that the deleted gallery was counted.
        EXPECT_EQ(app.m_CurrentGalleryID, 100);
        EXPECT_EQ(app.m_FocusImageID, -1);
        EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("HALDORIN - Wedding"));
        EXPECT_EQ(app.GetDocument()->GetTitle(), QStringLiteral("ZEL"));
        EXPECT_EQ(CZELApp::GetCentralTNFolder(), m_dir.path() + QStringLiteral("/$$$_TN_STORAGE_$$$/"));
        EXPECT_TRUE(QFileInfo(m_dir.path() + QStringLiteral("/$$$_TN_STORAGE_$$$")).isDir());
        // The answers were stored; the FTP account follows the service's.
        EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("DB")), m_database);
        EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("GALLERIES")), m_galleries);
        EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("VelmoraPassword")), QStringLiteral("Pa55word"));
        // The account dialog has no field of its own for this in the answers above; the value
        // comes from the service password.
        EXPECT_EQ(app.m_Settings.Inet.Inet_FTP_pwd, QStringLiteral("Pa55word"));
        // The service object works with the same account and time-outs.
        ASSERT_NE(app.m_pServer, nullptr);
        EXPECT_EQ(app.m_pServer->Settings().user, QStringLiteral("studio"));
        EXPECT_EQ(app.m_pServer->Settings().password, QStringLiteral("Pa55word"));
        EXPECT_EQ(app.m_pServer->Settings().shortConnect, 1000);
        EXPECT_EQ(app.m_pServer->Settings().boundary, QStringLiteral("----1o7o4357030g2"));
        app.ExitInstance();
    }

    // The log beside the database tells the run from start to end, and never
    // the password.
    const QString logFile = zel::trace::logFileName();
    // Checked before the file is opened, so that the log read here is known to be the one beside
    // this test's catalogue.
    ASSERT_TRUE(logFile.startsWith(m_dir.path() + QStringLiteral("/ZELLOG.")));
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // Each text must occur somewhere in the log; the loop doesn't check their order. The log is
    // read after ExitInstance, as the last two are written by the shutdown.
    for (const QString& expected :
         {QStringLiteral("[start log] ") + m_dir.path() + QLatin1Char('/'), QStringLiteral("[StartStop] IEF403I ZEL STARTED "),
          QStringLiteral("[StartStop] ZEL build: 2.3.0.0. March 19,2004\r\n"),
          QStringLiteral("[StartStop] Source=ZEL_0, CID=\r\n"), QStringLiteral("[StartStop] OS: "),
          QStringLiteral("[StartStop] Memory: Physical "), QStringLiteral("[StartStop] WinInet: libcurl/"),
          QStringLiteral("[StartStop] IEF404I ZEL ENDED. build: 2.3.0.0. March 19,2004\r\n"),
          QStringLiteral("[stop log] \r\n")})
        EXPECT_TRUE(log.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("exit log"))); // this run started no viewer
    EXPECT_FALSE(log.contains(QStringLiteral("Pa55word")));
    // The logging mode belongs to the process and outlives the app object. It is put back so that
    // tests after this one start with logging off.
    zel::trace::setLoggingMode(0);
}

TEST_F(StartupTest, CompleteAccountAsksNothing)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    Answers answers;
    zel::test::DialogAnswerer answerer(std::ref(answers));
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    EXPECT_TRUE(answers.shown.isEmpty());
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    ASSERT_NE(app.m_pDB, nullptr);
    EXPECT_EQ(app.m_CurrentGalleryID, -1); // no galleries: none current
    // The dash with nothing after it shows that a catalogue is open without a current gallery. A
    // start without a database has the plain title instead.
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("HALDORIN - "));
    app.ExitInstance();
}

TEST_F(StartupTest, OpeningTheCataloguePutsTheProofPicturesBesideIt)
{
    const QString shipped = qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/zunt/proof");
    zel::thumbs::setProofSourceFolder(shipped);
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    // Two of the picture names are already taken by files with other content. The start must fill
    // in the missing pictures and leave these two byte for byte as they are.
    const QByteArray own = "the studio's own mark";
    for (const char* name : {"custom_proof.jpg", "zel_proof1.jpg"}) {
        QFile file(m_dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(own) == own.size());
    }
    Answers answers;
    zel::test::DialogAnswerer answerer(std::ref(answers));
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        ASSERT_NE(app.m_pDB, nullptr);
        for (const QString& name : zel::thumbs::shippedProofPictures())
            EXPECT_TRUE(QFileInfo(m_dir.file(name)).isFile()) << name.toStdString();
        for (const char* name : {"custom_proof.jpg", "zel_proof1.jpg"}) {
            QFile file(m_dir.file(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), own) << name;
        }
        QString found;
        GetProofFileName(found, 2, true, false);
        EXPECT_EQ(found, m_dir.file(QStringLiteral("zel_proof2.jpg")));
        app.ExitInstance();
    }

    // A folder that can't be written still opens (root writes anywhere).
    if (geteuid() != 0) {
        // The pictures are removed first, so that this start has something to copy into a folder
        // that refuses it; with all of them present it might have no need to write.
        for (const QString& name : zel::thumbs::shippedProofPictures())
            QFile::remove(m_dir.file(name));
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        CZELApp app;
        const bool opened = app.InitInstance({QStringLiteral("zunt")});
        // Write permission comes back before any check runs, so that the exit and the removal of
        // the temporary folder can work whatever the start returned.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(opened);
        EXPECT_NE(app.m_pDB, nullptr);
        EXPECT_TRUE(m_boxes.texts().isEmpty());
        app.ExitInstance();
    }
    zel::thumbs::setProofSourceFolder(QString());
}

TEST_F(StartupTest, DialogsTakeTheStoredBackgroundAndTextColours)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    // The lowest byte is red: 0x332211 is read as red 0x11, green 0x22 and blue 0x33, and 0xCCDDEE
    // below as red 0xEE, green 0xDD and blue 0xCC. Colours read in the opposite byte order would
    // fail both comparisons.
    WriteProfileInt(kSettings, QStringLiteral("ClrBkGround"), 0x332211);   // 0x00BBGGRR
    WriteProfileInt(kSettings, QStringLiteral("ClrSelTabText"), 0xCCDDEE);
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    CZELSetupDlg dialog;
    dialog.ensurePolished(); // as showing it does
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(dialog.palette().color(QPalette::WindowText), QColor(0xEE, 0xDD, 0xCC));
    // Other windows keep the style's colours.
    EXPECT_NE(app.GetMainWnd()->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
    app.ExitInstance();
}

TEST_F(StartupTest, RegistrationSwitchesTouchOnlyTheApplicationIdKeys)
{
    const QString idKey = QStringLiteral("AppID\\{B9F9F5F0-A32E-43d8-83AB-0A25CC24989E}");
    const QString exeKey = QStringLiteral("AppID\\ZEL.EXE");
    struct Case
    {
        QStringList args;
        bool ends;
        bool keysAfter;
    };
    // The rounds share one registry and their order counts. Each registration is followed by a
    // removal, so the two normal starts at the end begin without keys and must not create any. The
    // rows also cover both switch characters and different letter case.
    const std::vector<Case> cases = {
        {{"zunt", "-RegServer"}, true, true},
        {{"zunt", "/unregserver"}, true, false},
        {{"zunt", "/REGSERVER"}, true, true},
        {{"zunt", "-UnregServer"}, true, false},
        {{"zunt", "-RegServer", "now"}, false, false}, // not the whole rest: a normal start
        {{"zunt", "RegServer"}, false, false},
    };
    for (const Case& c : cases) {
        const QString hkcuBefore = GetProfileString(kSettings, QStringLiteral("DB"));
        CZELApp app;
        EXPECT_EQ(app.InitInstance(c.args), !c.ends) << c.args.join(QLatin1Char(' ')).toStdString();
        // A start that only registers ends before a main window is made, while a normal one has
        // it.
        EXPECT_EQ(app.GetMainWnd() != nullptr, !c.ends);
        EXPECT_EQ(Registry::keyExists(Root::ClassesRoot, idKey), c.keysAfter);
        EXPECT_EQ(Registry::keyExists(Root::ClassesRoot, exeKey), c.keysAfter);
        if (c.keysAfter) {
            EXPECT_EQ(Registry::value(Root::ClassesRoot, idKey, QString())->text, QStringLiteral("ZEL"));
            EXPECT_EQ(Registry::value(Root::ClassesRoot, exeKey, QStringLiteral("AppID"))->text,
                      QStringLiteral("{B9F9F5F0-A32E-43d8-83AB-0A25CC24989E}"));
            EXPECT_EQ(Registry::subKeys(Root::ClassesRoot, QString()), QStringList{QStringLiteral("AppID")});
        }
        if (!c.ends)
            app.ExitInstance();
    }
}

// An installer may register from a session without a display.
TEST_F(StartupTest, RegistrationSwitchesRunWithoutADisplay)
{
    const QString idKey = QStringLiteral("AppID\\{B9F9F5F0-A32E-43d8-83AB-0A25CC24989E}");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The platform variable goes as well as the two display variables, since a value such as
    // offscreen would give the child a platform that needs no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // The child writes its keys into this folder, and the checks below read them from this
    // process, so both must use the same one.
    env.insert(QStringLiteral("ZEL_REGISTRY_DIR"), zel::test::TestEnvironment::freshRegistry());
    // Its own runtime folder: this process's earlier starts still answer on theirs.
    zel::test::TempFolder runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The keys left by one row are what the next one starts from. In the last row the text is
    // split at the blank into two arguments, so it is a normal start: it fails for want of a
    // display and leaves the keys absent, as the row before left them.
    const struct
    {
        const char* argument;
        int exitCode;
        bool keysAfter;
        const char* error;
    } cases[] = {
        {"-RegServer", 0, true, ""},
        {"/UnregServer", 0, false, ""},
        {"-RegServer now", 1, false, "no graphical display"}, // a normal start needs a window
    };
    for (const auto& c : cases) {
        QProcess zunt;
        zunt.setProcessEnvironment(env);
        zunt.start(QStringLiteral(ZUNT_PROGRAM), QString::fromLatin1(c.argument).split(QLatin1Char(' ')));
        ASSERT_TRUE(zunt.waitForFinished(30000)) << c.argument;
        EXPECT_EQ(zunt.exitStatus(), QProcess::NormalExit) << c.argument;
        EXPECT_EQ(zunt.exitCode(), c.exitCode) << c.argument;
        EXPECT_TRUE(QString::fromLocal8Bit(zunt.readAllStandardError()).contains(QLatin1String(c.error))) << c.argument;
        EXPECT_EQ(Registry::keyExists(Root::ClassesRoot, idKey), c.keysAfter) << c.argument;
    }
}

// Logout sends SIGTERM: the program still ends through its own shutdown and
// closes its log.
TEST_F(StartupTest, TerminationSignalEndsTheProgramInOrder)
{
    makeCatalogue(m_database, 5, {QStringLiteral("First")});
    storePaths();
    storeAccount();
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    zel::test::TempFolder runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    // Reads the files anew on each call, because another process is writing them while the test
    // waits.
    const auto log = [&] {
        QString text;
        for (const QFileInfo& file : QDir(m_dir.path()).entryInfoList({QStringLiteral("ZELLOG.*.log")}, QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    };

    // Running, and waiting in the start-up account dialog (no password):
    // there the dialog goes and so does the program, without entering its
    // main loop.
    struct Case
    {
        int signal;
        bool inAccountDialog;
    };
    // The case in the account dialog comes last because it takes ZEL_UNATTENDED out of the shared
    // environment and nothing puts it back for a later round.
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(testing::Message() << c.signal << (c.inAccountDialog ? " in the account dialog" : ""));
        WriteProfileString(kSettings, QStringLiteral("VelmoraPassword"),
                           c.inAccountDialog ? QString() : QStringLiteral("pw"));
        if (c.inAccountDialog)
            env.remove(QStringLiteral("ZEL_UNATTENDED"));
        // The wait below looks for the start line in the log. A line left from the round before
        // would end it at once, and the signal could reach a process that is not yet ready for it.
        for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("ZELLOG.*.log")}, QDir::Files))
            QFile::remove(m_dir.file(name));
        QProcess zunt;
        zunt.setProcessEnvironment(env);
        zunt.start(QStringLiteral(ZUNT_PROGRAM), QStringList{});
        ASSERT_TRUE(zunt.waitForStarted(30000));
        QElapsedTimer waited;
        waited.start();
        while (!log().contains(QLatin1String("ZEL STARTED")) && zunt.state() == QProcess::Running &&
               waited.elapsed() < 30000)
            QThread::msleep(50);
        ASSERT_TRUE(log().contains(QLatin1String("ZEL STARTED"))) << zunt.readAllStandardError().toStdString();
        // The account dialog comes after this line; a signal before its loop
        // runs is taken by that loop as well.
        if (c.inAccountDialog)
            QThread::msleep(300);
        ::kill(pid_t(zunt.processId()), c.signal);
        const bool ended = zunt.waitForFinished(30000);
        if (!ended)
            zunt.kill();
        ASSERT_TRUE(ended) << log().toStdString();
        // A process that the signal itself had ended would be reported as a crash here. A normal
        // exit with code 0 shows that the program took the signal and went through its own
        // shutdown.
        EXPECT_EQ(zunt.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zunt.exitCode(), 0);
        EXPECT_TRUE(log().contains(QLatin1String("ZEL ENDED"))) << log().toStdString();
    }
}

TEST_F(StartupTest, ClosingTheLastDialogStartsAPendingRunOneSecondLater)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    auto* frame = dynamic_cast<MainFrameStandIn*>(app.GetMainFrame());
    ASSERT_NE(frame, nullptr);
    {
        // Counts as an open dialog for as long as it lives. The run is marked as pending inside
        // the block, so the end of the block is the moment when the last dialog closes with a run
        // waiting.
        CLockAF dialog;
        app.SetAFPending(true);
        EXPECT_EQ(app.OpenDialogCount(), 1);
    }
    EXPECT_EQ(app.OpenDialogCount(), 0);
    // Checks that a delayed start has been set; the length of the delay isn't measured here.
    EXPECT_GT(frame->DelayedAFStart(), 0);
    app.SetAFPending(false);
    app.ExitInstance();
}

TEST_F(StartupTest, RunningViewerGetsTheRunButNoExitRecord)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 2);
    QLocalServer viewer;
    // A socket file left by an earlier run would make listen fail, so it is cleared first.
    QLocalServer::removeServer(zel::ipc::logViewerSocketPath());
    ASSERT_TRUE(viewer.listen(zel::ipc::logViewerSocketPath()));
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(app.m_bViewerRunning);
        // The viewer was there before the program, so the program didn't start it. That is why the
        // last record below is the stop of the log, with no exit record after it; a viewer the
        // program started itself does get one.
        EXPECT_FALSE(app.m_bViewerStarted);
        app.ExitInstance();
    }
    // The look for a running viewer was a connection of its own.
    const QList<QByteArray> groups = receivedGroups(viewer);
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.constFirst(), QByteArray("start log"));
    EXPECT_EQ(groups.constLast(), QByteArray("stop log"));
    EXPECT_FALSE(groups.contains(QByteArray("exit log")));
    zel::trace::setLoggingMode(0);
}

namespace {

// A stand-in for quillet that writes down its arguments and whether it was
// asked to start minimised, then ends without listening.
QString writeViewerStandIn(const QString& folder)
{
    const QString path = folder + QStringLiteral("/quillet");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Each result is written under a temporary name and then renamed, so a file that exists is
    // complete. The .env file comes last, so waiting for it is enough to have .args too. The text
    // unset appears only if the variable isn't set at all, which keeps that apart from an empty
    // value.
    file.write("#!/bin/sh\n"
               "printf '%s' \"$*\" > \"$0.args.tmp\"; mv \"$0.args.tmp\" \"$0.args\"\n"
               "printf '%s' \"${ZEL_VIEWER_MINIMISED-unset}\" > \"$0.env.tmp\"; mv \"$0.env.tmp\" \"$0.env\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

QString readAll(const QString& path)
{
    // A file that can't be opened gives an empty text, which then fails the caller's comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A viewer that needs longer than a moment to listen (a busy machine) is
// waited for without a message, and gets the records start-up wrote
// meanwhile; it was started with "/Logger", minimised. One that never
// listens is reported once the wait is over, and what waited for it goes.
TEST_F(StartupTest, StartedViewerIsAwaitedAndGetsTheRecordsWrittenMeanwhile)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 2);
    zel::test::TempFolder programFolder;
    const QString standIn = writeViewerStandIn(programFolder.path());
    zel::app::setProgramFolder(programFolder.path());
    struct Restore
    {
        // Runs on every way out of the test, including an ASSERT that leaves it early. The program
        // folder and the viewer wait belong to the process and would otherwise carry over into
        // later tests.
        ~Restore()
        {
            zel::app::setProgramFolder(QString());
            zel::app::setViewerWait(zel::app::kViewerWaitMs);
        }
    } restore;
    const QString socket = zel::ipc::logViewerSocketPath();
    QLocalServer::removeServer(socket);
    // Held by pointer because it has to be destroyed in the middle of the test, to leave the
    // second half with nobody listening.
    auto viewer = std::make_unique<QLocalServer>();
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        // InitInstance returned although nothing listens yet: the viewer process was started, but
        // no connection to it exists. The two flags keep these states apart.
        EXPECT_TRUE(app.m_bViewerStarted);
        EXPECT_FALSE(app.m_bViewerRunning);
        QTest::qWait(800); // far past three looks 100 ms apart
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        // The script that was started ends without listening, so the test itself takes the
        // viewer's place on the socket, late on purpose.
        ASSERT_TRUE(viewer->listen(socket));
        // The wait runs the event loop, which the program needs in order to go on looking for the
        // viewer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.m_bViewerRunning; }, 10000));
        EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
        app.ExitInstance();
    }
    const QList<QByteArray> groups = receivedGroups(*viewer);
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.constFirst(), QByteArray("start log")) << "the records written before it listened";
    EXPECT_TRUE(groups.contains(QByteArray("StartStop")));
    // The program started this viewer, so an exit record follows the end of the log.
    EXPECT_EQ(groups.constLast(), QByteArray("exit log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(standIn + QStringLiteral(".env")); }, 10000));
    EXPECT_EQ(readAll(standIn + QStringLiteral(".args")), QStringLiteral("/Logger"));
    EXPECT_EQ(readAll(standIn + QStringLiteral(".env")), QStringLiteral("1"));
    viewer.reset(); // with its connections

    // Nobody ever listens.
    const std::uint64_t droppedBefore = zel::trace::droppedLiveRecords();
    zel::app::setViewerWait(300);
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    // The start returns before the wait for the viewer is over; the message comes later, out of
    // the event loop that the next line runs.
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_boxes.texts().isEmpty(); }, 10000));
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("Can't find ZEL Log viewer main window.")});
    EXPECT_FALSE(app.m_bViewerRunning);
    EXPECT_GT(zel::trace::droppedLiveRecords(), droppedBefore);
    app.ExitInstance();
    zel::trace::setLoggingMode(0);
}

TEST_F(StartupTest, ViewerThatCannotStartIsReported)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 2);
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("ZEL Log viewer does not started.")});
    EXPECT_FALSE(app.m_bViewerStarted);
    app.ExitInstance();
    zel::trace::setLoggingMode(0);
}

TEST_F(StartupTest, OldLogsGoEvenWithLoggingOff)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    WriteProfileInt(kSettings, QStringLiteral("OldestLog"), 1);
    // The file is created just now, so its age lies in its name alone. A clean-up that went by the
    // time of last change would leave it in place.
    const QString old = m_dir.file(QStringLiteral("ZELLOG.01012004.log"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CZELApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
    EXPECT_FALSE(QFile::exists(old));
    // Nothing logs at Logging 0: no day file appears.
    app.ExitInstance();
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files), QStringList());
}

TEST_F(StartupTest, SplashSettingShowsTheSplashAndTheSkinHostIsUp)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    for (const bool on : {true, false}) {
        WriteProfileInt(kSettings, QStringLiteral("Splash"), on ? 1 : 0);
        // A new app object in each round, so a splash found in the second could not be the one
        // from the first. The skin host must be gone again after each exit.
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        auto* splash = app.GetMainWnd()->findChild<CStartupSplash*>();
        EXPECT_EQ(splash != nullptr, on);
        if (splash) {
            EXPECT_TRUE(splash->isVisible());
            EXPECT_EQ(splash->size(), zel::ui::loadBitmapResource(IDB_SPLASH).size());
            EXPECT_EQ(splash->findChild<QTimer*>(QStringLiteral("splashTimer"))->interval(), 2000);
        }
        // No skin file beside the test program: the plain style.
        EXPECT_NE(CSkinObject::current(), nullptr);
        EXPECT_FALSE(app.m_bSkinAvailable);
        app.ExitInstance();
        EXPECT_EQ(CSkinObject::current(), nullptr);
    }
}

// The build puts the skin beside zunt: start-up there loads it and sets the
// skin-available flag.
TEST_F(StartupTest, TheSkinBesideZuntIsLoadedAtStartUp)
{
    makeCatalogue(m_database, 5, {});
    storePaths();
    storeAccount();
    // Points the start at the folder zunt was built into instead of the test program's own, which
    // has no skin.
    zel::app::setProgramFolder(QFileInfo(QStringLiteral(ZUNT_PROGRAM)).path());
    {
        CZELApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zunt")}));
        EXPECT_TRUE(app.m_bSkinAvailable);
        ASSERT_NE(CSkinObject::current(), nullptr);
        EXPECT_TRUE(CSkinObject::current()->isSkinLoaded());
        EXPECT_TRUE(qApp->styleSheet().contains(QLatin1String("status1")));
        app.ExitInstance();
    }
    zel::app::setProgramFolder(QString());
    // The skin's style sheet is set on the application object, which all tests in this process
    // share, so it is cleared by hand.
    qApp->setStyleSheet(QString());
}

// A second zunt started while the first waits in its set-up dialog is turned
// away before it reads any setting: it neither opens the catalogue nor
// starts a log, and the first keeps its dialog.
TEST_F(StartupTest, SecondStartDuringTheSetupDialogDoesNotOpenTheCatalogue)
{
    makeCatalogue(m_database, 5, {QStringLiteral("First")});
    zel::test::TempFolder runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both processes get the same runtime folder, and that is where they meet: their settings
    // folders differ, so the gate there could not turn the second one away.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("ZEL_UNATTENDED"));
    // Settings of its own, without paths, so the first waits in the set-up
    // dialog whenever it reads them: the paths stored below for the second
    // must not reach a first that has taken the gate but not yet read them.
    zel::test::TempFolder firstRegistry;
    QProcessEnvironment firstEnv = env;
    firstEnv.insert(QStringLiteral("ZEL_REGISTRY_DIR"), firstRegistry.path());
    QProcess first;
    first.setProcessEnvironment(firstEnv);
    first.start(QStringLiteral(ZUNT_PROGRAM), QStringList{});
    ASSERT_TRUE(first.waitForStarted(30000));
    // The socket the first start listens on once it holds the gate. The test builds the path
    // itself because the process has another runtime folder than this one.
    const QString gate = runtime.path() + QStringLiteral("/VelmoraNet/InstanceGateMap_ZEL 2.3");
    QElapsedTimer waited;
    waited.start();
    // A sanitised start on a busy machine can take many seconds; until the
    // first holds the gate a second start would rightly become the instance.
    while (!zel::ipc::isListening(gate) && first.state() == QProcess::Running && waited.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(zel::ipc::isListening(gate)) << "the first start never took the gate";
    // The catalogue is there for the second.
    storePaths();
    storeAccount();
    // With logging on, a second start that got as far as the catalogue would leave a log beside
    // it. The check for log files at the end depends on this setting.
    WriteProfileInt(kSettings, QStringLiteral("Logging"), 1);

    QProcess second;
    // Set after the first start took its copy of the environment, so it applies to the second
    // alone; the first has to stay in its dialog.
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZUNT_PROGRAM), QStringList{});
    ASSERT_TRUE(second.waitForStarted(30000));
    const bool ended = second.waitForFinished(30000);
    if (!ended)
        second.kill();
    second.waitForFinished(5000);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(ended) << "the second start ran on with the catalogue";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(said.contains("One instance of Haldorin is already running.")) << said.constData();
    EXPECT_TRUE(QDir(m_dir.path()).entryList({QStringLiteral("ZELLOG.*.log")}, QDir::Files).isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running) << "the first left its set-up dialog";
    // The first still waits in a dialog that nobody will answer, so it is ended by force.
    first.kill();
    first.waitForFinished(30000);
}
