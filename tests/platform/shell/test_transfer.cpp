// The verified copy and move: killed at every fault point in a child process,
// failing writes, kept times, replaced folders, and the no-replace rename
// with and without the file system's own flag.

#include "platform/imaging/Imaging.h"
#include "platform/shell/FolderList.h"
#include "platform/shell/ShellOps.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

// System
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Test
#include <gtest/gtest.h>

extern char** environ;

namespace {

using zel::shell::TransferResult;
using zel::test::TempFolder;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Bytes that differ at every offset, so a copy cut anywhere is told apart.
QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return data;
}

void removeAll(const QString& path)
{
    std::error_code ec;
    std::filesystem::remove_all(native(path).toStdString(), ec);
}

// What a path holds: relative name to content for files, "->target" for
// links and "/" for folders; "" names the path itself. Empty when absent.
using Tree = std::map<QByteArray, QByteArray>;

void snapshotInto(const QByteArray& path, const QByteArray& name, Tree& tree)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        tree[name] = "->" + QByteArray(target, n < 0 ? 0 : n);
    } else if (S_ISDIR(st.st_mode)) {
        tree[name] = "/";
        DIR* dir = ::opendir(path.constData());
        while (const dirent* e = dir ? ::readdir(dir) : nullptr) {
            const QByteArray child = e->d_name;
            if (child != "." && child != "..")
                snapshotInto(path + '/' + child, name.isEmpty() ? child : name + '/' + child, tree);
        }
        if (dir)
            ::closedir(dir);
    } else {
        tree[name] = readFile(QFile::decodeName(path));
    }
}

Tree snapshot(const QString& path)
{
    Tree tree;
    snapshotInto(native(path), QByteArray(), tree);
    return tree;
}

std::string show(const Tree& tree)
{
    if (tree.empty())
        return "<absent>";
    std::string text;
    for (const auto& [name, content] : tree) {
        text += '[';
        text += name.toStdString();
        text += ':';
        text += content.size() > 12 ? std::to_string(content.size()) + " bytes" : content.toStdString();
        text += ']';
    }
    return text;
}

// The hidden entries directly in a folder.
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral(".*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Every file with a JPEG name below `folder` (hidden entries skipped, as
// every scan skips them) holds one of the whole contents.
void expectNoPartialJpeg(const QString& folder, const std::vector<QByteArray>& whole,
                         const std::string& where)
{
    const Tree tree = snapshot(folder);
    for (const auto& [name, content] : tree) {
        const QString path = QFile::decodeName(name);
        const QStringList parts = path.split(QLatin1Char('/'));
        const bool hidden = std::any_of(parts.begin(), parts.end(), [](const QString& part) {
            return part.startsWith(QLatin1Char('.'));
        });
        if (hidden || !path.endsWith(QLatin1String(".jpg")) || content.startsWith("->") || content == "/")
            continue;
        EXPECT_NE(std::find(whole.begin(), whole.end(), content), whole.end())
            << where << ": " << name.toStdString() << " is partial (" << content.size() << " bytes)";
    }
}

struct ChildRun
{
    bool killed = false;
    int status = -1;
};

// Runs the transfer child with ZEL_FAULT_POINT set to `fault`.
ChildRun runChild(const QStringList& args, const QByteArray& fault)
{
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZEL_FAULT_POINT=", 16) != 0)
            env.emplace_back(*e);
    }
    env.push_back("ZEL_FAULT_POINT=" + fault);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<QByteArray> argv8{QByteArray(TRANSFER_CHILD)};
    for (const QString& a : args)
        argv8.push_back(native(a));
    std::vector<char*> argv;
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildRun run;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Sets ZEL_FAULT_POINT in this process for one scope.
class FaultScope
{
public:
    explicit FaultScope(const QByteArray& fault) { qputenv("ZEL_FAULT_POINT", fault); }
    ~FaultScope() { qunsetenv("ZEL_FAULT_POINT"); }
};

class FlagsRefused
{
public:
    explicit FlagsRefused(bool refused) { zel::shell::setRenameFlagsRefusedForTest(refused); }
    ~FlagsRefused() { zel::shell::setRenameFlagsRefusedForTest(false); }
};

// A folder on the system's shared-memory tmpfs, when that is another file
// system than the test folder's.
std::unique_ptr<QTemporaryDir> otherFileSystem(const QString& beside)
{
    struct stat here, shm;
    if (::stat(native(beside).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev)
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zel-transfer-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    QByteArray bytes;
    zel::imaging::encodeImage(image, zel::imaging::FormatJfif, 2, bytes);
    return bytes;
}

enum class Op { Copy, Move, Rotate };
enum class Where { SameFs, Tmpfs, ExdevPoint };

struct Case
{
    const char* label;
    Op op;
    bool folder;
    bool replace;
    Where where;
};

const QByteArray kSource = pattern(300'001, 1);
const QByteArray kOld = pattern(120'017, 2);
const QByteArray kSub = pattern(90'011, 3);
const QByteArray kOldSub = pattern(50'003, 4);

class KilledTransfer : public ::testing::Test
{
protected:
    TempFolder tf;
    std::unique_ptr<QTemporaryDir> shm = otherFileSystem(tf.path());
    QByteArray rotated;
    QByteArray jpeg;

    QString srcDir() const { return tf.file("src"); }
    QString dstDir(const Case& c) const
    {
        return c.where == Where::Tmpfs ? shm->filePath(QStringLiteral("dst")) : tf.file("dst");
    }
    QString name(const Case& c) const
    {
        return c.folder ? QStringLiteral("gallery") : QStringLiteral("photo.jpg");
    }

    void setUpCase(const Case& c)
    {
        removeAll(srcDir());
        removeAll(dstDir(c));
        QDir().mkpath(srcDir());
        QDir().mkpath(dstDir(c));
        const QString dst = dstDir(c) + '/' + name(c);
        if (c.op == Op::Rotate) {
            writeFile(dst, jpeg);
            return;
        }
        const QString src = srcDir() + '/' + name(c);
        if (c.folder) {
            writeFile(src + "/a.jpg", kSource);
            writeFile(src + "/sub/b.jpg", kSub);
            ASSERT_EQ(::symlink("a.jpg", native(src + "/link.jpg").constData()), 0);
            if (c.replace) {
                writeFile(dst + "/old.jpg", kOld);
                writeFile(dst + "/z/y.jpg", kOldSub);
            }
        } else {
            writeFile(src, kSource);
            if (c.replace)
                writeFile(dst, kOld);
        }
    }

    QStringList childArgs(const Case& c) const
    {
        const QString dst = dstDir(c) + '/' + name(c);
        if (c.op == Op::Rotate)
            return {QStringLiteral("rotate"), dst};
        return {c.op == Op::Copy ? QStringLiteral("copy") : QStringLiteral("move"), srcDir() + '/' + name(c),
                dst, c.replace ? QStringLiteral("1") : QStringLiteral("0")};
    }

    // The faults to run the case under: every point the case passes, and
    // the write point at offsets across the first file.
    std::vector<QByteArray> faults(const Case& c) const
    {
        std::vector<QByteArray> list;
        if (c.op == Op::Rotate) {
            for (qsizetype at : {qsizetype(0), jpeg.size() / 3, jpeg.size() * 2 / 3, jpeg.size() - 1})
                list.push_back("rotate.write@" + QByteArray::number(at));
            list.push_back("rotate.rename");
            return list;
        }
        const bool across = c.op == Op::Move && c.where != Where::SameFs;
        if (c.op == Op::Copy || across) {
            for (qsizetype at :
                 {qsizetype(0), kSource.size() / 3, kSource.size() * 2 / 3, kSource.size() - 1})
                list.push_back("transfer.write@" + QByteArray::number(at));
            for (const char* point : {"transfer.fsync", "transfer.rename", "transfer.folder"})
                list.emplace_back(point);
        }
        if (c.replace) {
            for (const char* point : {"transfer.aside", "transfer.swapped", "transfer.delete"})
                list.emplace_back(point);
        }
        if (c.op == Op::Move && c.where != Where::ExdevPoint)
            list.emplace_back("move.rename");
        if (across) {
            list.emplace_back("move.verified");
            list.emplace_back("move.remove");
        }
        if (c.where == Where::ExdevPoint) {
            for (QByteArray& fault : list)
                fault = "move.rename:exdev," + fault;
        }
        return list;
    }

    void runCase(const Case& c)
    {
        if (c.where == Where::Tmpfs && !shm) {
            std::printf("%s: no tmpfs on another device; case skipped\n", c.label);
            return;
        }
        const QString src = srcDir() + '/' + name(c);
        const QString dst = dstDir(c) + '/' + name(c);
        int kills = 0;
        for (const QByteArray& fault : faults(c)) {
            const std::string where = std::string(c.label) + " at " + fault.toStdString();
            setUpCase(c);
            const Tree source = snapshot(src);
            const Tree before = snapshot(dst);
            Tree after = source;
            if (c.op == Op::Rotate)
                after = Tree{{QByteArray(), rotated}};
            const ChildRun run = runChild(childArgs(c), fault);
            ASSERT_TRUE(run.killed || run.status == 0) << where << ": status " << run.status;
            kills += run.killed ? 1 : 0;

            const Tree target = snapshot(dst);
            // A folder moved within one file system over another stands
            // aside for a moment: the next transfer puts it back.
            const bool asideWindow = c.op == Op::Move && c.folder && c.replace && c.where == Where::SameFs &&
                                     target.empty() && !hiddenEntries(dstDir(c)).isEmpty();
            EXPECT_TRUE(target == before || target == after || asideWindow) << where << ": " << show(target);
            if (!run.killed) {
                EXPECT_EQ(target, after) << where;
            }
            if (c.op == Op::Copy) {
                EXPECT_EQ(snapshot(src), source) << where;
            }
            if (c.op == Op::Move && target != after) {
                EXPECT_EQ(snapshot(src), source) << where << ": the source went before its copy was whole";
            }
            const std::vector<QByteArray> whole{kSource, kOld, kSub, kOldSub, jpeg, rotated};
            expectNoPartialJpeg(srcDir(), whole, where);
            expectNoPartialJpeg(dstDir(c), whole, where);

            // The next transfer into the folder clears what the killed one left.
            writeFile(tf.file("next.jpg"), "next");
            ASSERT_EQ(zel::shell::copyPath(tf.file("next.jpg"), dstDir(c) + "/next.jpg", true),
                      TransferResult::Done)
                << where;
            EXPECT_EQ(hiddenEntries(dstDir(c)), QStringList()) << where;
            const Tree settled = snapshot(dst);
            EXPECT_TRUE(settled == before || settled == after) << where << ": " << show(settled);
        }
        EXPECT_GT(kills, 0) << c.label << ": no fault point was reached";
    }
};

TEST_F(KilledTransfer, EveryPointAndOffsetLeavesOldOrNewAndNothingPartial)
{
    jpeg = jpegBytes(320, 240);
    ASSERT_GT(jpeg.size(), 1000);
    {
        TempFolder turn;
        writeFile(turn.file("t.jpg"), jpeg);
        ASSERT_TRUE(RotatePicture(turn.file("t.jpg"), false));
        rotated = readFile(turn.file("t.jpg"));
        ASSERT_NE(rotated, jpeg);
    }
    const Case cases[] = {
        {"copy", Op::Copy, false, false, Where::SameFs},
        {"copy to tmpfs", Op::Copy, false, false, Where::Tmpfs},
        {"replace", Op::Copy, false, true, Where::SameFs},
        {"replace on tmpfs", Op::Copy, false, true, Where::Tmpfs},
        {"move", Op::Move, false, false, Where::SameFs},
        {"move to tmpfs", Op::Move, false, false, Where::Tmpfs},
        {"move through EXDEV", Op::Move, false, false, Where::ExdevPoint},
        {"move over a file through EXDEV", Op::Move, false, true, Where::ExdevPoint},
        {"folder move", Op::Move, true, false, Where::SameFs},
        {"folder move to tmpfs", Op::Move, true, false, Where::Tmpfs},
        {"folder move through EXDEV", Op::Move, true, false, Where::ExdevPoint},
        {"folder replace", Op::Copy, true, true, Where::SameFs},
        {"folder replace on tmpfs", Op::Copy, true, true, Where::Tmpfs},
        {"folder move over a folder", Op::Move, true, true, Where::SameFs},
        {"rotate", Op::Rotate, false, false, Where::SameFs},
    };
    for (const Case& c : cases)
        runCase(c);
}

// The two roads of a batch, chosen by the type statfs names for its folder:
// one sync of a local file system that honours it, or each file synced.
struct Road
{
    const char* label;
    QByteArray fault; // stands in for statfs's answer
    bool wholeFs;
};
const Road kRoads[] = {
    {"ext4", "transfer.statfs=" + QByteArray::number(EXT4_SUPER_MAGIC), true},
    {"FUSE", "transfer.statfs=" + QByteArray::number(FUSE_SUPER_MAGIC), false},
};

// Many files copied in one batch (all written, then all synced, then all
// renamed, then the folder synced), killed at each step and part-way
// through a step, on both roads: each target is old or new, never partial;
// on a failing sync only that file stays out. The one sync of the file
// system is passed on its road alone.
TEST(KilledBatch, EachTargetOldOrNewAndFailuresStayOut)
{
    TempFolder tf;
    const QString src = tf.file("src"), dst = tf.file("dst");
    const std::map<QString, QByteArray> files{
        {"a.jpg", pattern(200'003, 11)}, {"b.jpg", pattern(150'001, 12)}, {"c.jpg", pattern(90'007, 13)}};
    const QByteArray old = pattern(70'001, 14);
    const auto setUp = [&] {
        removeAll(src);
        removeAll(dst);
        QDir().mkpath(dst);
        for (const auto& [name, data] : files)
            writeFile(src + '/' + name, data);
        writeFile(dst + "/b.jpg", old);
    };
    std::vector<QByteArray> whole{old};
    for (const auto& [name, data] : files)
        whole.push_back(data);

    for (const Road& road : kRoads) {
        for (const char* point :
             {"transfer.write@100000", "transfer.fsync", "transfer.fsync#3", "transfer.syncfs",
              "transfer.rename", "transfer.rename#2", "transfer.folder", "none"}) {
            const QByteArray fault = point + (',' + road.fault);
            const std::string where = std::string(road.label) + ", " + point;
            const bool reached =
                QByteArray(point) != "none" && (road.wholeFs || QByteArray(point) != "transfer.syncfs");
            setUp();
            const ChildRun run = runChild({QStringLiteral("copy-all"), src, dst, QStringLiteral("1")}, fault);
            ASSERT_TRUE(run.killed || run.status == 0) << where << ": status " << run.status;
            EXPECT_EQ(run.killed, reached) << where;
            for (const auto& [name, data] : files) {
                const QByteArray now = readFile(dst + '/' + name);
                const QByteArray before = name == "b.jpg" ? old : QByteArray("<none>");
                EXPECT_TRUE(now == data || (run.killed && now == before))
                    << where << ": " << name.toStdString() << " holds " << now.size() << " bytes";
            }
            expectNoPartialJpeg(dst, whole, where);
            writeFile(tf.file("next.jpg"), "next");
            ASSERT_EQ(zel::shell::copyPath(tf.file("next.jpg"), dst + "/next.jpg", true),
                      TransferResult::Done);
            EXPECT_EQ(hiddenEntries(dst), QStringList()) << where;
        }

        // The second file's sync fails: it stays out, the others go in.
        setUp();
        zel::shell::CopyBatch batch;
        {
            FaultScope scope("transfer.fsync#2:eio," + road.fault);
            for (const auto& [name, data] : files)
                batch.add(src + '/' + name, dst + '/' + name, true);
            batch.commit();
        }
        QString error;
        EXPECT_EQ(batch.result(0), TransferResult::Done) << road.label;
        EXPECT_EQ(batch.result(1, &error), TransferResult::Failed) << road.label;
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EIO))) << road.label;
        EXPECT_EQ(batch.result(2), TransferResult::Done) << road.label;
        EXPECT_EQ(readFile(dst + "/a.jpg"), files.at("a.jpg")) << road.label;
        EXPECT_EQ(readFile(dst + "/b.jpg"), old) << road.label;
        EXPECT_EQ(readFile(dst + "/c.jpg"), files.at("c.jpg")) << road.label;
        EXPECT_EQ(hiddenEntries(dst), QStringList()) << road.label;
    }
}

// A batch syncs its file system once only where statfs names a local file
// system whose sync makes the data durable; on any other (FUSE, network
// shares, FAT, tmpfs) each file is synced, and then its folder.
TEST(BatchRoad, ChosenByFileSystemType)
{
    TempFolder tf;
    const struct
    {
        const char* label;
        unsigned long type;
        bool wholeFs;
    } rows[] = {
        {"ext4", EXT4_SUPER_MAGIC, true},   {"XFS", XFS_SUPER_MAGIC, true},
        {"Btrfs", BTRFS_SUPER_MAGIC, true}, {"FUSE", FUSE_SUPER_MAGIC, false},
        {"SMB", CIFS_SUPER_MAGIC, false},   {"exFAT", EXFAT_SUPER_MAGIC, false},
        {"NFS", NFS_SUPER_MAGIC, false},    {"tmpfs", TMPFS_MAGIC, false},
    };
    const std::vector<QByteArray> data{pattern(40'009, 21), pattern(30'011, 22), pattern(20'021, 23)};
    for (const auto& row : rows) {
        removeAll(tf.file("src"));
        removeAll(tf.file("dst"));
        for (size_t i = 0; i < data.size(); ++i)
            writeFile(tf.file("src/" + QString::number(i) + ".jpg"), data[i]);
        QDir().mkpath(tf.file("dst"));
        zel::shell::takeSyncCountsForTest();
        zel::shell::CopyBatch batch;
        {
            // The sync of the file system fails wherever it is reached.
            FaultScope scope("transfer.syncfs:eio,transfer.statfs=" +
                             QByteArray::number(qulonglong(row.type)));
            for (size_t i = 0; i < data.size(); ++i)
                batch.add(tf.file("src/" + QString::number(i) + ".jpg"),
                          tf.file("dst/" + QString::number(i) + ".jpg"), false);
            batch.commit();
        }
        const zel::shell::SyncCounts counts = zel::shell::takeSyncCountsForTest();
        const int n = int(data.size());
        EXPECT_EQ(counts.files, row.wholeFs ? 0 : n) << row.label;
        EXPECT_EQ(counts.dataOnly, row.wholeFs ? n : 0) << row.label;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(batch.result(i), row.wholeFs ? TransferResult::Failed : TransferResult::Done)
                << row.label;
            EXPECT_EQ(readFile(tf.file("dst/" + QString::number(i) + ".jpg")),
                      row.wholeFs ? QByteArray("<none>") : data[size_t(i)])
                << row.label;
        }
        EXPECT_EQ(hiddenEntries(tf.file("dst")), QStringList()) << row.label;
    }
}

// A folder read while a batch waits, when the batch's staged copies can't be
// lock-tested (not to be opened, as a copy of a file without owner read; or
// a lock NFS refuses on a descriptor open for reading): the sweep leaves
// them, and the batch completes.
TEST(Leftovers, SweepLeavesWhatItCannotLockTest)
{
    TempFolder tf;
    const std::vector<QByteArray> data{pattern(50'021, 31), pattern(60'013, 32)};
    for (const char* fault : {"sweep.open:eacces", "sweep.lock:ebadf"}) {
        removeAll(tf.file("src"));
        removeAll(tf.file("dst"));
        QDir().mkpath(tf.file("dst"));
        zel::shell::CopyBatch batch;
        for (size_t i = 0; i < data.size(); ++i) {
            writeFile(tf.file("src/" + QString::number(i) + ".jpg"), data[i]);
            batch.add(tf.file("src/" + QString::number(i) + ".jpg"),
                      tf.file("dst/" + QString::number(i) + ".jpg"), false);
        }
        ASSERT_EQ(batch.waiting(), int(data.size())) << fault;
        QStringList images;
        {
            FaultScope scope(fault);
            ASSERT_TRUE(zel::shell::listImageFiles(tf.file("dst"), images)) << fault;
        }
        EXPECT_EQ(hiddenEntries(tf.file("dst")).size(), qsizetype(data.size())) << fault;
        batch.commit();
        for (size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(batch.result(int(i)), TransferResult::Done) << fault;
            EXPECT_EQ(readFile(tf.file("dst/" + QString::number(i) + ".jpg")), data[i]) << fault;
        }
        EXPECT_EQ(hiddenEntries(tf.file("dst")), QStringList()) << fault;
    }
}

// Many pictures turned in one batch, killed at each step on both roads:
// every file is old or wholly turned, and none is turned in place before
// all are synced, so a kill before the renames leaves every file old and
// one after the first rename only the first turned.
TEST(KilledBatch, RotationsSyncedBeforeAnyIsRenamedIn)
{
    TempFolder tf;
    const QString folder = tf.file("turn");
    const std::vector<std::pair<QString, QByteArray>> files{
        {"a.jpg", jpegBytes(320, 240)}, {"b.jpg", jpegBytes(200, 120)}, {"c.jpg", jpegBytes(96, 64)}};
    std::vector<QByteArray> turned;
    for (const auto& [name, data] : files) {
        writeFile(tf.file("once/" + name), data);
        ASSERT_TRUE(RotatePicture(tf.file("once/" + name), false));
        turned.push_back(readFile(tf.file("once/" + name)));
        ASSERT_NE(turned.back(), data);
    }
    std::vector<QByteArray> whole = turned;
    for (const auto& file : files)
        whole.push_back(file.second);

    const struct
    {
        const char* fault;
        int turnedFiles; // how many, in name order, are turned after the kill
    } rows[] = {
        {"rotate.write@500", 0}, {"transfer.fsync", 0},  {"transfer.fsync#3", 0}, {"transfer.syncfs", 0},
        {"rotate.rename", 0},    {"rotate.rename#2", 1}, {"transfer.folder", 3},  {"none", 3},
    };
    for (const Road& road : kRoads) {
        for (const auto& row : rows) {
            const std::string where = std::string(road.label) + ", " + row.fault;
            // Never passed: turned files are synced one by one on every
            // file system.
            const bool unreached = QByteArray(row.fault) == "transfer.syncfs";
            removeAll(folder);
            for (const auto& [name, data] : files)
                writeFile(folder + '/' + name, data);
            const ChildRun run =
                runChild({QStringLiteral("rotate-all"), folder}, row.fault + (',' + road.fault));
            ASSERT_TRUE(run.killed || run.status == 0) << where << ": status " << run.status;
            EXPECT_EQ(run.killed, QByteArray(row.fault) != "none" && !unreached) << where;
            for (size_t i = 0; i < files.size(); ++i) {
                const QByteArray now = readFile(folder + '/' + files[i].first);
                const QByteArray& want = unreached || int(i) < row.turnedFiles ? turned[i] : files[i].second;
                EXPECT_TRUE(now == want)
                    << where << ": " << files[i].first.toStdString() << " holds " << now.size() << " bytes";
            }
            expectNoPartialJpeg(folder, whole, where);
            // The next rotation in the folder clears what the killed one left.
            ASSERT_TRUE(RotatePicture(folder + "/a.jpg", true));
            EXPECT_EQ(hiddenEntries(folder), QStringList()) << where;
        }
    }
}

// A full or failing disk on any write: the target stays as it was, the
// source stays, nothing is left beside, and the system's text is returned.
TEST(FailingDisk, LeavesTargetAndSourceAndSaysWhy)
{
    TempFolder tf;
    const auto shm = otherFileSystem(tf.path());
    struct Row
    {
        const char* fault;
        bool move;
        bool folder;
        int code;
    } rows[] = {
        {"transfer.write@0:enospc", false, false, ENOSPC},
        {"transfer.write@150000:enospc", false, false, ENOSPC},
        {"transfer.write@300000:eio", false, false, EIO},
        {"transfer.fsync:eio", false, false, EIO},
        {"move.rename:exdev,transfer.write@1000:enospc", true, false, ENOSPC},
        {"move.rename:exdev,transfer.fsync:eio", true, false, EIO},
        {"transfer.write@5000:enospc", false, true, ENOSPC},
        {"move.rename:exdev,transfer.write@70000:eio", true, true, EIO},
        {"move.rename:exdev,move.verified:eio", true, true, EIO},
    };
    for (const Row& row : rows) {
        const QString name = row.folder ? QStringLiteral("gallery") : QStringLiteral("photo.jpg");
        const QString src = tf.file("src/" + name);
        const QString dstFolder = tf.file("dst");
        removeAll(tf.file("src"));
        removeAll(dstFolder);
        if (row.folder) {
            writeFile(src + "/a.jpg", kSource);
            writeFile(src + "/sub/b.jpg", kSub);
            writeFile(dstFolder + '/' + name + "/old.jpg", kOld);
        } else {
            writeFile(src, kSource);
            writeFile(dstFolder + '/' + name, kOld);
        }
        const Tree source = snapshot(src);
        const Tree before = snapshot(dstFolder + '/' + name);
        QString error;
        TransferResult result;
        {
            FaultScope fault(row.fault);
            result = row.move ? zel::shell::movePath(src, dstFolder + '/' + name, true, &error)
                              : zel::shell::copyPath(src, dstFolder + '/' + name, true, &error);
        }
        EXPECT_EQ(result, TransferResult::Failed) << row.fault;
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(row.code))) << row.fault;
        if (QByteArray(row.fault).contains("move.verified")) {
            // Verified and in place: only the source's removal was stopped.
            EXPECT_EQ(snapshot(dstFolder + '/' + name), source) << row.fault;
        } else {
            EXPECT_EQ(snapshot(dstFolder + '/' + name), before) << row.fault;
        }
        EXPECT_EQ(snapshot(src), source) << row.fault;
        EXPECT_EQ(hiddenEntries(dstFolder), QStringList()) << row.fault;
    }

    // The rotation of a picture likewise.
    const QByteArray jpeg = jpegBytes(64, 48);
    writeFile(tf.file("turn/p.jpg"), jpeg);
    for (const char* fault : {"rotate.write@100:enospc", "rotate.rename:eio"}) {
        FaultScope scope(fault);
        EXPECT_FALSE(RotatePicture(tf.file("turn/p.jpg"), true)) << fault;
        EXPECT_EQ(readFile(tf.file("turn/p.jpg")), jpeg) << fault;
        EXPECT_EQ(hiddenEntries(tf.file("turn")), QStringList()) << fault;
    }
}

// A copy keeps the source's modification time (the copy check allows two
// seconds) and permissions, and is writable by its owner; so does a folder,
// and a move across file systems.
TEST(CopyFacts, TimeAndPermissionsCarried)
{
    TempFolder tf;
    const qint64 when = 1079716032; // 2004
    const auto setTime = [&](const QString& path) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const auto mtime = [](const QString& path) {
        struct stat st
        {
        };
        ::lstat(native(path).constData(), &st);
        return qint64(st.st_mtim.tv_sec);
    };
    const auto mode = [](const QString& path) {
        struct stat st
        {
        };
        ::lstat(native(path).constData(), &st);
        return st.st_mode & 0777;
    };
    writeFile(tf.file("src/photo.jpg"), kSource);
    writeFile(tf.file("src/gallery/a.jpg"), kSub);
    setTime(tf.file("src/photo.jpg"));
    setTime(tf.file("src/gallery/a.jpg"));
    setTime(tf.file("src/gallery"));
    ::chmod(native(tf.file("src/photo.jpg")).constData(), 0444);

    ASSERT_EQ(zel::shell::copyPath(tf.file("src/photo.jpg"), tf.file("dst/photo.jpg"), false),
              TransferResult::Failed)
        << "no target folder yet";
    QDir().mkpath(tf.file("dst"));
    ASSERT_EQ(zel::shell::copyPath(tf.file("src/photo.jpg"), tf.file("dst/photo.jpg"), false),
              TransferResult::Done);
    EXPECT_EQ(mtime(tf.file("dst/photo.jpg")), when);
    EXPECT_EQ(mode(tf.file("dst/photo.jpg")), 0644u);
    ASSERT_EQ(zel::shell::copyPath(tf.file("src/gallery"), tf.file("dst/gallery"), false),
              TransferResult::Done);
    EXPECT_EQ(mtime(tf.file("dst/gallery")), when);
    EXPECT_EQ(mtime(tf.file("dst/gallery/a.jpg")), when);

    FaultScope across("move.rename:exdev");
    ASSERT_EQ(zel::shell::movePath(tf.file("src/photo.jpg"), tf.file("dst/moved.jpg"), false),
              TransferResult::Done);
    EXPECT_EQ(mtime(tf.file("dst/moved.jpg")), when);
    EXPECT_FALSE(QFileInfo::exists(tf.file("src/photo.jpg")));
    ASSERT_EQ(zel::shell::movePath(tf.file("src/gallery"), tf.file("dst/moved"), false),
              TransferResult::Done);
    EXPECT_EQ(mtime(tf.file("dst/moved/a.jpg")), when);
    EXPECT_EQ(readFile(tf.file("dst/moved/a.jpg")), kSub);
    EXPECT_FALSE(QFileInfo::exists(tf.file("src/gallery")));
}

// A folder copied into itself holds the folder as it was, once.
TEST(CopyFacts, FolderIntoItself)
{
    TempFolder tf;
    writeFile(tf.file("g/a.jpg"), "a");
    ASSERT_EQ(zel::shell::copyPath(tf.file("g"), tf.file("g/inner"), false), TransferResult::Done);
    const Tree expected{{"", "/"}, {"a.jpg", "a"}, {"inner", "/"}, {"inner/a.jpg", "a"}};
    EXPECT_EQ(snapshot(tf.file("g")), expected) << show(snapshot(tf.file("g")));
}

// Replacing a folder never loses both: the old one stays whole until the new
// one is in, and a delete of the old one that fails costs nothing but a
// leftover the next transfer clears. With and without the kernel's exchange.
TEST(FolderReplace, OldOrNewIsAlwaysWhole)
{
    TempFolder tf;
    struct Row
    {
        const char* fault;
        bool move;
        TransferResult result;
        bool becomesNew;
    } rows[] = {
        {"", false, TransferResult::Done, true},
        {"transfer.delete:eio", false, TransferResult::Done, true},
        {"transfer.rename:eio", false, TransferResult::Failed, false},
        {"transfer.aside:eio", false, TransferResult::Failed, false}, // reached only without the exchange
        {"", true, TransferResult::Done, true},
        {"transfer.delete:eio", true, TransferResult::Done, true},
        {"transfer.aside:eio", true, TransferResult::Failed, false},
        {"move.rename:exdev,transfer.delete:eio", true, TransferResult::Done, true},
    };
    for (const bool refused : {false, true}) {
        const FlagsRefused flags(refused);
        for (const Row& row : rows) {
            const std::string where = std::string(row.fault) + (row.move ? " move" : " copy") +
                                      (refused ? " without the rename flags" : "");
            removeAll(tf.file("src"));
            removeAll(tf.file("dst"));
            writeFile(tf.file("src/gallery/a.jpg"), kSource);
            writeFile(tf.file("dst/gallery/old.jpg"), kOld);
            writeFile(tf.file("dst/gallery/sub/y.jpg"), kOldSub);
            const Tree source = snapshot(tf.file("src/gallery"));
            const Tree before = snapshot(tf.file("dst/gallery"));
            TransferResult result;
            {
                FaultScope fault(row.fault);
                result = row.move
                             ? zel::shell::movePath(tf.file("src/gallery"), tf.file("dst/gallery"), true)
                             : zel::shell::copyPath(tf.file("src/gallery"), tf.file("dst/gallery"), true);
            }
            const bool exchangeSkipsAside =
                !refused && !row.move && QByteArray(row.fault) == "transfer.aside:eio";
            if (exchangeSkipsAside) {
                EXPECT_EQ(result, TransferResult::Done) << where;
                continue;
            }
            EXPECT_EQ(result, row.result) << where;
            EXPECT_EQ(snapshot(tf.file("dst/gallery")), row.becomesNew ? source : before) << where;
            if (!row.becomesNew || !row.move) {
                EXPECT_EQ(snapshot(tf.file("src/gallery")), source) << where;
            } else {
                EXPECT_FALSE(QFileInfo::exists(tf.file("src/gallery"))) << where;
            }
            writeFile(tf.file("next.jpg"), "next");
            ASSERT_EQ(zel::shell::copyPath(tf.file("next.jpg"), tf.file("dst/next.jpg"), true),
                      TransferResult::Done);
            EXPECT_EQ(hiddenEntries(tf.file("dst")), QStringList()) << where;
        }
    }
}

// A name of the shape ".<name>.<five characters><check>" whose last
// character is a one-character check of the rest: about one user's dot
// name in 31 of that shape passes such a check, so a name check alone
// proves nothing.
QString oneCharacterCheckName(const QByteArray& name, const char* five, char kind)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    quint32 h = 2166136261u;
    auto mix = [&](uchar c) {
        h ^= c;
        h *= 16777619u;
    };
    for (char c : name)
        mix(uchar(c));
    for (int i = 0; i < 5; ++i)
        mix(uchar(five[i]));
    mix(uchar(kind));
    return QString::fromLatin1('.' + name + '.' + QByteArray(five, 5) + alphabet[h % 62]);
}

// The user's own dot files and folders beside an image survive every sweep,
// whatever their names; what killed transfers left goes when the folder is
// read again (a partial copy, a copied folder half made, an old target a
// swap left behind) or goes back (an old target set aside over an empty
// place).
TEST(Leftovers, UsersDotEntriesStayAndKilledTransfersLeftoversGo)
{
    TempFolder tf;
    const QString g = tf.file("g");
    writeFile(g + "/IMG_0026.jpg", "user image");
    // The user's own: the names the sweep once took, and names of the
    // program's present form that the program did not make.
    Tree users;
    const QString userFiles[] = {
        ".IMG_0026.jpg.backup",
        ".IMG_0012.jpg.edited",
        ".IMG_0031.jpg.zel~SAbCdEfGh12345678",
        oneCharacterCheckName("IMG_0032.jpg", "backu", 'S'),
        oneCharacterCheckName("IMG_0033.jpg", "proof", 'A'),
        ".zel~",
        ".IMG_0034.jpg.zel~",
    };
    for (const QString& name : userFiles)
        writeFile(g + '/' + name, "user's " + name.toUtf8());
    const QString userFolders[] = {
        ".IMG_0027.jpg.proofs",
        oneCharacterCheckName("IMG_0035.jpg", "edits", 'A'),
        oneCharacterCheckName("album", "old00", 'S'),
        ".album.zel~AAbCdEfGh12345678",
    };
    for (const QString& name : userFolders)
        writeFile(g + '/' + name + "/kept.jpg", "user's kept " + name.toUtf8());
    for (const QString& name : hiddenEntries(g))
        snapshotInto(native(g + '/' + name), native(name), users);

    // Real leftovers, from transfers killed half-way, each in a folder of its
    // own (a transfer clears the folder it writes into) and then moved in.
    writeFile(tf.file("src/photo.jpg"), kSource);
    writeFile(tf.file("src/gallery/a.jpg"), kSource);
    writeFile(tf.file("src/gallery/sub/b.jpg"), kSub);
    writeFile(tf.file("k2/replaced/old.jpg"), kOld);
    writeFile(tf.file("k3/aside/old.jpg"), kOld);
    const struct
    {
        const char* op;
        const char* from;
        const char* to;
        const char* replace;
        const char* fault;
    } kills[] = {
        {"copy", "src/photo.jpg", "k0/photo.jpg", "0", "transfer.write@150000"},
        {"copy", "src/gallery", "k1/album", "0", "transfer.write@100000"},
        {"copy", "src/gallery", "k2/replaced", "1", "transfer.swapped"},
        {"move", "src/gallery", "k3/aside", "1", "transfer.aside"},
    };
    for (const auto& kill : kills) {
        const QString folder = QFileInfo(tf.file(kill.to)).path();
        QDir().mkpath(folder);
        ASSERT_TRUE(
            runChild({kill.op, tf.file(kill.from), tf.file(kill.to), kill.replace}, kill.fault).killed)
            << kill.fault;
        const QStringList left =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_FALSE(hiddenEntries(folder).isEmpty()) << kill.fault;
        for (const QString& name : left)
            ASSERT_EQ(::rename(native(folder + '/' + name).constData(), native(g + '/' + name).constData()),
                      0);
    }
    ASSERT_EQ(hiddenEntries(g).size(), qsizetype(std::size(userFiles) + std::size(userFolders) + 4))
        << hiddenEntries(g).join(' ').toStdString();
    const Tree copied = snapshot(tf.file("src/gallery"));

    // The gallery is read again: only images are listed, the leftovers are gone.
    QStringList images;
    ASSERT_TRUE(zel::shell::listImageFiles(g, images));
    EXPECT_EQ(images, QStringList{"IMG_0026.jpg"});
    const auto check = [&](const char* when) {
        Tree hidden;
        for (const QString& name : hiddenEntries(g))
            snapshotInto(native(g + '/' + name), native(name), hidden);
        EXPECT_EQ(hidden, users) << when << ": " << show(hidden);
        EXPECT_EQ(readFile(g + "/IMG_0026.jpg"), "user image") << when;
        EXPECT_FALSE(QFileInfo::exists(g + "/photo.jpg")) << when;
        EXPECT_FALSE(QFileInfo::exists(g + "/album")) << when;
        EXPECT_FALSE(QFileInfo::exists(g + "/IMG_0012.jpg")) << when;
        EXPECT_FALSE(QFileInfo::exists(g + "/IMG_0027.jpg")) << when;
        EXPECT_EQ(snapshot(g + "/replaced"), copied) << when;
        EXPECT_EQ(snapshot(g + "/aside"), (Tree{{"", "/"}, {"old.jpg", kOld}})) << when;
    };
    check("after the folder was read");

    // Transfers into the folder leave the user's entries too.
    writeFile(tf.file("next.jpg"), "next");
    ASSERT_EQ(zel::shell::copyPath(tf.file("next.jpg"), g + "/next.jpg", true), TransferResult::Done);
    ASSERT_EQ(zel::shell::copyPath(tf.file("src/gallery"), g + "/replaced", true), TransferResult::Done);
    ASSERT_EQ(zel::shell::movePath(g + "/next.jpg", g + "/moved.jpg", false), TransferResult::Done);
    check("after transfers into the folder");
}

// One no-replace rename: with the kernel's flag refused, an existing file or
// folder is still never replaced, and every caller answers as it does with
// the flag.
TEST(NoReplaceRename, FallbackAnswersAsTheFlagDoes)
{
    TempFolder tf;
    struct Row
    {
        const char* label;
        const char* from;
        const char* to;
        bool folder;
    } rows[] = {
        {"file, target absent", "a.jpg", "b.jpg", false},
        {"file, file target present", "a.jpg", "t.jpg", false},
        {"file, folder target present", "a.jpg", "empty", false},
        {"folder, target absent", "f", "g", true},
        {"folder, empty folder present", "f", "empty", true},
        {"folder, file target present", "f", "t.jpg", true},
        {"case-only change", "a.jpg", "A.jpg", false},
    };
    enum Call { Rename, Move, Copy, ShellRename };
    for (const Call call : {Rename, Move, Copy, ShellRename}) {
        for (const Row& row : rows) {
            if (call == ShellRename && row.folder)
                continue;
            std::vector<std::pair<QString, Tree>> answers;
            for (const bool refused : {false, true}) {
                removeAll(tf.file("w"));
                writeFile(tf.file("w/a.jpg"), "a");
                writeFile(tf.file("w/t.jpg"), "t");
                writeFile(tf.file("w/f/x.jpg"), "x");
                QDir().mkpath(tf.file("w/empty"));
                const Tree before = snapshot(tf.file("w"));
                const QString from = tf.file(QStringLiteral("w/") + row.from);
                const QString to = tf.file(QStringLiteral("w/") + row.to);
                const bool targetPresent = QFileInfo::exists(to) && QString(row.from) != QString(row.to);
                const FlagsRefused flags(refused);
                QString answer;
                switch (call) {
                case Rename:
                    answer = QString::number(int(zel::shell::renameNoReplace(from, to)));
                    break;
                case Move:
                    answer = QString::number(int(zel::shell::movePath(from, to, false)));
                    break;
                case Copy:
                    answer = QString::number(int(zel::shell::copyPath(from, to, false)));
                    break;
                case ShellRename:
                    answer = ShellRenameFile(from, to) ? QStringLiteral("true") : QStringLiteral("false");
                    break;
                }
                const Tree after = snapshot(tf.file("w"));
                if (targetPresent) {
                    EXPECT_EQ(after, before) << row.label << ", call " << call << ", refused " << refused;
                }
                answers.emplace_back(answer, after);
            }
            EXPECT_EQ(answers[0].first, answers[1].first) << row.label << ", call " << call;
            EXPECT_EQ(answers[0].second, answers[1].second) << row.label << ", call " << call;
        }
    }
}

} // namespace
