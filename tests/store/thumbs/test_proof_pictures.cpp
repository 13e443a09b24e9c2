// The shipped proof pictures: placed beside a catalogue without replacing
// anything, found by the must-exist lookup, and marking an uploaded proof.

// Local
#include "core/trace/Trace.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/ProofPictures.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zel::test;
namespace imaging = zel::imaging;

namespace {

// Checks that the shipped proof pictures can be read, are copied into a catalogue folder only
// where missing, are then found by GetProofFileName and darken an upload made by Create_TN_Memory.
// Each test gets two temporary folders, one for the trace log and one playing the catalogue.
// Logging mode, database path, image settings and proof source folder are set through free
// functions outside the fixture, so a test that changes one has to see it put back. ZEL_SOURCE_DIR
// must name the source tree.
QString shippedFolder()
{
    return qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/zunt/proof");
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProofPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::thumbs::setImageSettings({});
        zel::trace::setLoggingMode(1);
        WriteTraceText('0', 0, "start log", logs.path() + QLatin1Char('/'));
    }
    // Runs after a failed ASSERT too, so the next test doesn't inherit the logging mode or
    // database path.
    void TearDown() override
    {
        zel::trace::setLoggingMode(0);
        zel::thumbs::setDatabasePath(QString());
    }
    // Joins every matching log file, so a test needn't know the exact name or how many there are.
    QString log() const
    {
        QString text;
        for (const QString& name : QDir(logs.path()).entryList({QStringLiteral("ZELLOG.*.log")}, QDir::Files))
            text += QString::fromUtf8(readAll(logs.file(name)));
        return text;
    }
    TempFolder logs;
    TempFolder catalogue;
};

} // namespace

TEST_F(ProofPictures, EveryShippedPictureIsInTheSourceTreeAndReadable)
{
    for (const QString& name : zel::thumbs::shippedProofPictures()) {
        imaging::FileInfo info;
        EXPECT_EQ(imaging::readFileInfo(shippedFolder() + QLatin1Char('/') + name, info), imaging::Success)
            << qPrintable(name);
        EXPECT_TRUE(imaging::isJpegFormat(info.format)) << qPrintable(name);
    }
}

TEST_F(ProofPictures, MissingOnesAreCopiedAndExistingFilesKept)
{
    const QByteArray own = "the user's own picture";
    ASSERT_TRUE(writeFile(catalogue.file("custom_proof.jpg"), own));
    ASSERT_TRUE(writeFile(catalogue.file("zel_proof1.jpg"), own));

    const int shipped = int(zel::thumbs::shippedProofPictures().size());
    // One less than shipped: zel_proof1.jpg is already there and is skipped, while
    // custom_proof.jpg is not among the shipped names and doesn't change the count.
    EXPECT_EQ(zel::thumbs::installProofPictures(shippedFolder(), catalogue.path()), shipped - 1);
    EXPECT_EQ(readAll(catalogue.file("custom_proof.jpg")), own);
    EXPECT_EQ(readAll(catalogue.file("zel_proof1.jpg")), own);
    for (const QString& name : zel::thumbs::shippedProofPictures()) {
        if (name != QLatin1String("zel_proof1.jpg")) {
            EXPECT_EQ(readAll(catalogue.file(name)), readAll(shippedFolder() + QLatin1Char('/') + name))
                << qPrintable(name);
        }
    }
    EXPECT_TRUE(log().contains(QStringLiteral("zel_proof2.jpg copied to ") + catalogue.path()));
    EXPECT_FALSE(log().contains(QStringLiteral("zel_proof1.jpg copied")));

    // A second opening finds them all there.
    EXPECT_EQ(zel::thumbs::installProofPictures(shippedFolder(), catalogue.path()), 0);
}

TEST_F(ProofPictures, UnwritableFolderGivesAnErrorLineOnly)
{
    // Root writes into a read-only folder, so it gets a folder that isn't there.
    QString folder = catalogue.file("gone");
    if (geteuid() != 0) {
        folder = catalogue.path();
        // Read and search rights remain, so the folder can be looked into but no file created in
        // it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    EXPECT_EQ(zel::thumbs::installProofPictures(shippedFolder(), folder), 0);
    // Write permission must come back before the fixture removes the folder's contents.
    QFile::setPermissions(catalogue.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool errorLine = false;
    for (const QString& line : log().split(QLatin1Char('\n')))
        errorLine |= line.startsWith(QLatin1String("E ")) &&
                     line.contains(QStringLiteral("can't copy proof picture to ") + folder);
    EXPECT_TRUE(errorLine) << qPrintable(log());
}

TEST_F(ProofPictures, CatalogueFolderPicturesAreFoundAndMarkTheUpload)
{
    zel::thumbs::setProofSourceFolder(shippedFolder());
    // Only the folder of this path matters here; the test creates no database file.
    const QString database = catalogue.file("ZEL.MDB");
    zel::thumbs::setDatabasePath(database);
    QString path;
    GetProofFileName(path, 1, true, false);
    EXPECT_TRUE(path.isEmpty()) << "nothing there yet";

    EXPECT_GT(zel::thumbs::installProofPicturesFor(database), 0);
    // Kind 4 is left out because it names custom_proof.jpg, which is the user's own and isn't
    // installed.
    for (int kind : {1, 2, 3, 8, 9})
        for (bool icon : {false, true}) {
            GetProofFileName(path, kind, true, icon);
            EXPECT_FALSE(path.isEmpty()) << kind << icon;
        }

    // A white image takes the mark's grey; unmarked it stays white.
    const QString image = catalogue.file("white.jpg");
    ASSERT_TRUE(writeFile(image, jpegBytes(solidImage(320, 240, Qt::white))));
    // Samples every fourth pixel both ways: a 160 x 120 result gives 40 x 30 = 1200 samples, so
    // more than 50 dark ones is about 4 percent. The limit of 200 keeps slight JPEG deviations
    // from white out of the count.
    const auto darkPixels = [](const QByteArray& bytes) {
        QImage result;
        EXPECT_EQ(imaging::decodeImage(bytes, result), imaging::Success);
        int dark = 0;
        for (int y = 0; y < result.height(); y += 4)
            for (int x = 0; x < result.width(); x += 4)
                dark += qGray(result.pixel(x, y)) < 200;
        return dark;
    };
    QSize size(160, 160);
    EXPECT_GT(darkPixels(Create_TN_Memory(image, size, 1)), 50);
    // Create_TN_Memory writes the fitted size back (320 x 240 in this box becomes 160 x 120), so
    // the request is set afresh.
    size = QSize(160, 160);
    EXPECT_EQ(darkPixels(Create_TN_Memory(image, size, -1)), 0);
    // TearDown doesn't reset this setting.
    zel::thumbs::setProofSourceFolder(QString());
}
