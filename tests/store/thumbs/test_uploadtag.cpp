// The upload tag record: appended, extended and recognised in place.

// Local
#include "store/thumbs/UploadTag.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFileInfo>
#include <QtEndian>

// System
#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>

using namespace zel::test;

namespace {

uint32_t u32At(const QByteArray& bytes, qsizetype at)
{
    // There is no bounds check: four bytes must exist from `at`, so the tests assert the file size
    // before calling this.
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}

QByteArray u32(uint32_t v)
{
    char le[4];
    qToLittleEndian(v, le);
    return QByteArray(le, 4);
}

QByteArray plainFile(int size)
{
    // Neighbouring bytes differ by 7 modulo 256, so content moved by a few bytes shows up in a
    // comparison, and the marker can't occur by chance.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

const QByteArray Marker = QByteArray::fromHex("ffabffab");

// Lowers the largest file this process may write, for one test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit limit = m_old;
        // Only the soft limit drops; the hard one stays, so the destructor can raise it again
        // without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so no write can meet the low limit with
        // the default action, which kills the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// A block with one tag is 64 header bytes, a 4-byte count, the 4-byte tag, the 4-byte offset where
// the block starts and the 4-byte marker: 80 in all, hence 10080. A second tag adds only its own 4
// bytes, giving 10084.
TEST(UploadTag, PlainFileGetsABlockAndASecondTagExtendsIt)
{
    TempFolder folder;
    const QString path = folder.file("image.jpg");
    ASSERT_TRUE(writeFile(path, plainFile(10000)));
    QString error = "stale";
    ASSERT_TRUE(AddTagToFile(path, 123456, error));
    EXPECT_TRUE(error.isEmpty());

    QByteArray file = readFile(path);
    ASSERT_EQ(file.size(), 10080);
    EXPECT_EQ(file.left(10000), plainFile(10000));
    const QByteArray block = file.mid(10000);
    QByteArray plainHeader = block.left(64);
    // Each header byte is stored XORed with 0x3F; undoing that yields 32 characters of
    // space-padded text and 32 zero bytes.
    for (char& c : plainHeader)
        c = char(c ^ 0x3F);
    EXPECT_EQ(plainHeader, QByteArray("VL THUMB UPLOAD V1.0.0          ") + QByteArray(32, '\0'));
    EXPECT_EQ(block.mid(32, 32), QByteArray(32, '\x3F'));
    EXPECT_EQ(u32At(block, 64), 1u);
    EXPECT_EQ(u32At(block, 68), 123456u);
    EXPECT_EQ(block.right(8), u32(10000) + Marker);

    ASSERT_TRUE(AddTagToFile(path, 77, error));
    file = readFile(path);
    ASSERT_EQ(file.size(), 10084);
    EXPECT_EQ(file.mid(10000, 64), block.left(64)); // header bytes as read
    // The count rises to 2 and the new tag takes 10072, where the trailer began; the trailer moves
    // to 10076 and still names 10000 as the start.
    EXPECT_EQ(u32At(file, 10064), 2u);
    EXPECT_EQ(u32At(file, 10068), 123456u);
    EXPECT_EQ(u32At(file, 10072), 77u);
    EXPECT_EQ(file.right(8), u32(10000) + Marker);

    const auto found = UploadTagBlock::find(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, 10000u);
    EXPECT_EQ(found->tags, (std::vector<uint32_t>{123456, 77}));
    EXPECT_EQ(found->bytes(), file.mid(10000));
}

TEST(UploadTag, WhatIsNotABlockGetsAFreshOneBehindIt)
{
    // A marker at the end is not enough: offset, size and count must agree too. In this 180-byte
    // file the count sits at 100 + 64 = 164; writing 2 there contradicts the room for one tag.
    const QByteArray tagged = [] {
        QByteArray f = plainFile(100);
        f += UploadTagBlock::create(100, 5).bytes();
        return f;
    }();
    struct Case
    {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"empty", {}},
        {"five bytes", plainFile(5)},
        {"eight bytes ending in the marker", u32(0) + Marker},
        {"marker but offset not a whole number of tags", plainFile(200) + u32(101) + Marker},
        {"marker but offset zero", plainFile(200) + u32(0) + Marker},
        {"marker but offset beyond the file", plainFile(200) + u32(5000) + Marker},
        {"sizes agree but count does not", [&] { QByteArray f = tagged; f.replace(164, 4, u32(2)); return f; }()},
        {"foreign marker", plainFile(200) + u32(100) + QByteArray::fromHex("ffabffac")},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const QString path = folder.file("x.jpg");
        ASSERT_TRUE(writeFile(path, c.file));
        QString error;
        ASSERT_TRUE(AddTagToFile(path, 9, error)) << c.what;
        const QByteArray after = readFile(path);
        ASSERT_EQ(after.size(), c.file.size() + 80) << c.what;
        EXPECT_EQ(after.left(c.file.size()), c.file) << c.what;
        EXPECT_EQ(after.right(8), u32(uint32_t(c.file.size())) + Marker) << c.what;
        EXPECT_EQ(u32At(after, c.file.size() + 64), 1u) << c.what;
    }
}

TEST(UploadTag, MissingFileIsAnErrorAndIsNotCreated)
{
    TempFolder folder;
    QString error;
    EXPECT_FALSE(AddTagToFile(folder.file("absent.jpg"), 1, error));
    EXPECT_TRUE(error.startsWith("Error: ")) << qPrintable(error);
    // The prefix alone is 7 characters, so some detail must follow it.
    EXPECT_GT(error.size(), 7);
    EXPECT_FALSE(QFileInfo::exists(folder.file("absent.jpg")));
}

// Of the 80 bytes to append at 10000, only 40 fit under a limit of 10040. Extending the 10080-byte
// file needs 10084 but may reach only 10082. Both calls must fail and leave the original bytes,
// the existing block included.
TEST(UploadTag, FailedWritePutsTheFileBackAsItWas)
{
    TempFolder folder;
    const QString plain = folder.file("plain.jpg");
    const QString tagged = folder.file("tagged.jpg");
    ASSERT_TRUE(writeFile(plain, plainFile(10000)));
    QByteArray taggedBytes = plainFile(10000) + UploadTagBlock::create(10000, 5).bytes();
    ASSERT_TRUE(writeFile(tagged, taggedBytes));
    {
        // Room for part of the write only.
        FileSizeLimit limit(10040);
        QString error;
        EXPECT_FALSE(AddTagToFile(plain, 1, error));
        EXPECT_TRUE(error.startsWith("Error: "));
    }
    EXPECT_EQ(readFile(plain), plainFile(10000));
    {
        FileSizeLimit limit(10082);
        QString error;
        EXPECT_FALSE(AddTagToFile(tagged, 6, error));
    }
    EXPECT_EQ(readFile(tagged), taggedBytes);
}

TEST(UploadTag, ReadOnlyFileIsTaggedAllTheSame)
{
    TempFolder folder;
    const QString path = folder.file("locked.jpg");
    ASSERT_TRUE(writeFile(path, plainFile(100)));
    // Even the owner has no write permission now, yet the 80 bytes must be added. Run as root this
    // proves little, since root passes mode checks.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
    QString error;
    EXPECT_TRUE(AddTagToFile(path, 3, error)) << qPrintable(error);
    EXPECT_EQ(readFile(path).size(), 180);
}

TEST(UploadTag, RefusedWhileAnotherWriterHoldsTheFile)
{
    TempFolder folder;
    const QString path = folder.file("busy.jpg");
    ASSERT_TRUE(writeFile(path, plainFile(100)));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    // A flock belongs to the open file description, so it conflicts with a separate open even
    // within one process. The call must give up rather than wait: this same thread holds the lock,
    // so waiting would hang.
    ASSERT_EQ(flock(other.handle(), LOCK_EX), 0);
    QString error;
    EXPECT_FALSE(AddTagToFile(path, 3, error));
    EXPECT_TRUE(error.startsWith("Error: "));
    EXPECT_EQ(readFile(path), plainFile(100));
    flock(other.handle(), LOCK_UN);
    EXPECT_TRUE(AddTagToFile(path, 3, error));
}
