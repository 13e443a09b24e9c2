// The multipart bodies of the uploads and the thumbnail upload against the
// service emulator.

#include "service/client/VelmoraServer.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>
#include <QImage>

// System
#include <vector>

// Test
#include <gtest/gtest.h>

using zel::test::ServiceEmulator;
using zel::test::TempFolder;

namespace {

// Spells out one expected form field by hand, so that the server's body is compared with
// independent text. The blank line ends the part's headers, and the value follows unencoded.
QByteArray textPart(const QByteArray& boundary, const char* name, const QByteArray& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The file name is the whole path in UTF-8. Nothing is escaped here, so this suits only paths
// without quotes or backslashes.
QByteArray filePart(const QByteArray& boundary, const char* name, const QString& path, const QByteArray& bytes)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + path.toUtf8() +
           "\"\r\nContent-Type: image/pjpeg\r\n\r\n" + bytes + "\r\n";
}

// The seven fields that open every body, in the order the comparisons expect. The password holds
// &, = and + to show that multipart values are not URL-encoded.
QByteArray accountParts(const QByteArray& b, const QByteArray& galleryId)
{
    return textPart(b, "cid", "C7001") + textPart(b, "errorpage", "../done.asp") +
           textPart(b, "normalpage", "../done.asp") + textPart(b, "source", "ZEL_77") +
           textPart(b, "galleryid", galleryId) + textPart(b, "userid", "studio") + textPart(b, "password", "p&w=d+1");
}

// Replaces the old contents, as WriteOnly truncates, and the data is flushed when f goes out of
// scope. A failed ASSERT leaves only this helper; the calling test is marked failed but carries
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class UploadFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VelmoraSettings s;
        s.user = "studio";
        s.password = "p&w=d+1";
        s.shopperId = "C7001";
        s.sourceName = "ZEL_77";
        s.boundary = "B0UND";
        s.largeTNSize = QSize(500, 500);
        s.silentDelay = 1;
        server.SetSettings(s);
        // The space and the accented letter make the tests cover the UTF-8 form of the path.
        photo = folder.file(QString::fromUtf8("Smith Wedding é.jpg"));
        writeFile(photo, "JPEGDATA");
        // Stands in for the real scaling: it notes each request and hands out the prepared
        // renditions in order. Once they run out it returns empty bytes, which the server has to
        // treat as a failure. It captures the fixture, so it must not be used after the fixture is
        // gone.
        server.SetThumbnailMaker([this](const QString& path, QSize size, int proof) {
            calls.append(QString("%1 %2x%3 %4").arg(path).arg(size.width()).arg(size.height()).arg(proof));
            return renditions.isEmpty() ? QByteArray() : renditions.takeFirst();
        });
    }

    TempFolder folder;
    QString photo;
    CVelmoraServer server;
    QStringList calls;
    // Consumed from the front, so a test fills it again before each upload that needs thumbnails.
    QList<QByteArray> renditions;
};

} // namespace

TEST_F(UploadFormTest, FullSizeBodyIsByteExact)
{
    QByteArray body;
    // 42 is the gallery, 3 the proof value passed on to the thumbnail maker, and 7 the image's
    // tag.
    ASSERT_TRUE(server.BuildUploadForm(42, 3, photo, 7, body));
    const QByteArray expected = accountParts("B0UND", "42") + textPart("B0UND", "image_id", "7") +
                                filePart("B0UND", "InFile1", photo, "JPEGDATA") + "--B0UND--\r\n";
    EXPECT_EQ(body, expected);
    // A full-size body takes the file's own bytes and never asks for a rendition.
    EXPECT_TRUE(calls.isEmpty());

    // No tag: no image_id part.
    ASSERT_TRUE(server.BuildUploadForm(42, 3, photo, 0, body));
    EXPECT_EQ(body, accountParts("B0UND", "42") + filePart("B0UND", "InFile1", photo, "JPEGDATA") + "--B0UND--\r\n");

    // A file that cannot be read makes no body: sent as an empty part, the
    // service would take it for the image.
    body = "untouched";
    EXPECT_FALSE(server.BuildUploadForm(42, 3, folder.file("gone.jpg"), 0, body));
    EXPECT_EQ(body, "untouched");
    CFullSizeBody stream;
    EXPECT_FALSE(server.BuildFullSizeUploadForm(42, folder.file("gone.jpg"), 0, stream));
    EXPECT_TRUE(stream.ErrorText().startsWith("Can not open file " + folder.file("gone.jpg")));
}

namespace {

// Collects the stream in reads of at most `piece` bytes. It stops at the end (0) and on an error
// (-1) alike, so a failed read shows up as a body that is too short in the comparison.
QByteArray readAll(CFullSizeBody& body, std::int64_t piece)
{
    QByteArray out;
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    for (;;) {
        const std::int64_t n = body.Read(buffer.data(), piece);
        if (n <= 0)
            break;
        out.append(buffer.data(), n);
    }
    return out;
}

} // namespace

TEST_F(UploadFormTest, StreamedBodyEqualsTheBuiltOneWhateverThePieces)
{
    QByteArray bytes(200000, Qt::Uninitialized);
    // The second term shifts the pattern, so that blocks in the wrong place are noticed. With i *
    // 7 alone, bytes 0 and 256 would both be 0; with it, byte 256 is 1792 + 1, which is 1 as a
    // byte.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    writeFile(photo, bytes);
    QByteArray built;
    ASSERT_TRUE(server.BuildUploadForm(42, 0, photo, 7, built));
    // Reads of 1 and 7 bytes break up headers and boundaries, while 1 << 20 is larger than the
    // whole body and takes it in one go.
    for (std::int64_t piece : {1, 7, 10000, 65536, 1 << 20}) {
        CFullSizeBody body;
        ASSERT_TRUE(server.BuildFullSizeUploadForm(42, photo, 7, body));
        EXPECT_EQ(body.Length(), built.size());
        EXPECT_EQ(body.FileSize(), bytes.size());
        EXPECT_EQ(readAll(body, piece), built) << piece;
        // A finished body keeps answering 0 and does not start again until Rewind().
        EXPECT_EQ(body.Read(built.data(), 1), 0);
        // A second pass must give the same bytes, so that the body can be sent again.
        ASSERT_TRUE(body.Rewind());
        EXPECT_EQ(readAll(body, piece), built) << piece;
    }
}

TEST_F(UploadFormTest, StreamedBodyFailsWhenTheFileChanges)
{
    writeFile(photo, QByteArray(100000, 'a'));
    struct Case
    {
        // Each size differs from the 100000 bytes present when the body is built, covering a file
        // that ends early and one that has too much.
        const char* what;
        qint64 newSize;
    } cases[] = {{"cut", 30000}, {"grown", 150000}, {"emptied", 0}};
    for (const auto& c : cases) {
        // Undoes the resize of the previous case.
        writeFile(photo, QByteArray(100000, 'a'));
        CFullSizeBody body;
        ASSERT_TRUE(server.BuildFullSizeUploadForm(42, photo, 0, body));
        std::vector<char> buffer(10000);
        ASSERT_EQ(body.Read(buffer.data(), 10000), 10000) << c.what; // the prefix and the file's start
        ASSERT_TRUE(QFile::resize(photo, c.newSize));
        std::int64_t n = 0;
        // Drains the rest. An unchanged file would end with 0, so the -1 below is what tells the
        // change apart from a normal end.
        while ((n = body.Read(buffer.data(), 10000)) > 0) {
        }
        EXPECT_EQ(n, -1) << c.what;
        EXPECT_EQ(body.ErrorText(), "File " + photo + " changed while it was being uploaded.") << c.what;
        // The error stays: neither another read nor a rewind brings the body back.
        EXPECT_EQ(body.Read(buffer.data(), 10000), -1) << c.what;
        EXPECT_FALSE(body.Rewind()) << c.what;
    }
}

TEST_F(UploadFormTest, ThumbnailBodyCarriesTwoRenditions)
{
    renditions = {"LARGE", "SMALL"};
    QByteArray body;
    // The tag -2 asks for the thumbnail body: a ThumbOnly field and two files in place of the
    // full-size one.
    ASSERT_TRUE(server.BuildUploadForm(42, 3, photo, -2, body));
    EXPECT_EQ(body, accountParts("B0UND", "42") + textPart("B0UND", "ThumbOnly", "TRUE") +
                        filePart("B0UND", "InFile1", photo, "LARGE") + filePart("B0UND", "InFile2", photo, "SMALL") +
                        "--B0UND--\r\n");
    // The large rendition uses the size from the settings and the caller's proof value. The small
    // one is 120x120 with -1 in place of the proof value.
    EXPECT_EQ(calls, QStringList({photo + " 500x500 3", photo + " 120x120 -1"}));

    // A rendition that cannot be made makes no body: an empty part would be
    // stored as the image's thumbnail.
    for (const QList<QByteArray>& made : {QList<QByteArray>{QByteArray()}, QList<QByteArray>{"LARGE", QByteArray()}}) {
        // The first round fails at the large rendition. The second fails at the small one, after
        // the large was already made, and must still leave the caller's body alone.
        renditions = made;
        body = "untouched";
        EXPECT_FALSE(server.BuildUploadForm(42, 3, photo, -2, body));
        EXPECT_EQ(body, "untouched");
    }
}

TEST_F(UploadFormTest, BoundaryAndRefusedNames)
{
    // With no boundary in the settings, a built-in one is used.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.boundary.clear(); });
    QByteArray body;
    ASSERT_TRUE(server.BuildUploadForm(1, 0, photo, 0, body));
    // Two dashes are put before the boundary wherever it separates parts, so its own four become
    // six here, while the header below keeps four.
    EXPECT_TRUE(body.startsWith("------1o7o4357030g2\r\n"));
    EXPECT_TRUE(body.endsWith("------1o7o4357030g2--\r\n"));
    EXPECT_EQ(server.UploadContentTypeHeader(), "Content-Type: multipart/form-data; boundary=\"----1o7o4357030g2\"\r\n\r\n");

    // The path stays as given inside a quoted string: a quote or backslash
    // escaped; a line break can't be, and nothing is made.
    struct Case
    {
        const char* name;
        // %1 is replaced by the test folder, as the whole path is sent.
        const char* header; // null: refused
    } cases[] = {
        {"say \"cheese\".jpg", "filename=\"%1/say \\\"cheese\\\".jpg\"\r\n"},
        {"back\\slash.jpg", "filename=\"%1/back\\\\slash.jpg\"\r\n"},
        {"two\r\nX-Added: yes.jpg", nullptr},
        {"two\nlines.jpg", nullptr},
        {"ends\r.jpg", nullptr},
    };
    for (const Case& c : cases) {
        const QString path = folder.file(QString::fromUtf8(c.name));
        writeFile(path, "JPEGDATA");
        body = "untouched";
        CFullSizeBody stream;
        EXPECT_EQ(server.BuildUploadForm(1, 0, path, 0, body), c.header != nullptr) << c.name;
        EXPECT_EQ(server.BuildFullSizeUploadForm(1, path, 0, stream), c.header != nullptr) << c.name;
        if (c.header) {
            // Looks for both header lines together, so that nothing can slip in between the file
            // name and the content type.
            EXPECT_TRUE(body.contains(QString(c.header).arg(folder.path()).toUtf8() + "Content-Type: image/pjpeg\r\n"))
                << body.toStdString();
        } else {
            EXPECT_EQ(body, "untouched");
            EXPECT_EQ(stream.ErrorText(), CVelmoraServer::UnsendableNameText());
            int tag = 0;
            // The name is refused without a session being needed, hence the null one.
            EXPECT_EQ(server.Upload_TN_ToGallery(nullptr, 1, 0, path, tag), NO_THUMBNAIL);
            EXPECT_EQ(server.LastErrorText(), CVelmoraServer::UnsendableNameText());
        }
    }
}

TEST_F(UploadFormTest, DumpKeepsTheLastBody)
{
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.velmoraDump = true; });
    // The dump is written while a body is built, so both settings have to be in place before the
    // first build.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.dumpPath = folder.file("velmoradump.dmp"); });
    QByteArray body;
    ASSERT_TRUE(server.BuildUploadForm(42, 0, photo, 9, body));
    QFile dump(server.Settings().dumpPath);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), body);
    // It carries the account: only its owner may read it.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(dump.permissions() & others);

    // The streamed body writes the same dump, and is still whole to send.
    QFile::remove(server.Settings().dumpPath);
    CFullSizeBody stream;
    ASSERT_TRUE(server.BuildFullSizeUploadForm(42, photo, 9, stream));
    ASSERT_TRUE(dump.seek(0));
    // The old handle belongs to the file removed above. Opening the path again is what reaches the
    // new dump.
    dump.close();
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), body);
    EXPECT_FALSE(dump.permissions() & others);
    // Writing the dump reads the stream through once, so it must be back at its start before it is
    // sent.
    EXPECT_EQ(readAll(stream, 3), body);

    // A dump that cannot be written is skipped.
    QFile blocker(folder.file("blocker"));
    // A plain file where the dump path needs a folder, so the dump can't be created whatever
    // rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.dumpPath = folder.file("blocker/dump.dmp"); });
    EXPECT_TRUE(server.BuildUploadForm(42, 0, photo, 9, body));
}

class ThumbnailUploadTest : public UploadFormTest
{
protected:
    void SetUp() override
    {
        // Comes first, because it fills in the settings that the session below is opened with.
        UploadFormTest::SetUp();
        ASSERT_TRUE(emu.isRunning());
        // The emulator gets the same password as the settings, along with gallery 42, which the
        // uploads name.
        emu.set({{"password", "p&w=d+1"}, {"galleries", QJsonObject{{"42", QJsonObject{{"name", "Smith"}}}}}});
        // Must come before the session is opened, which would otherwise go to another address.
        server.SetBaseUrl(emu.host());
        session = server.GetLongSession(false);
        ASSERT_NE(session, nullptr);
    }

    ServiceEmulator emu;
    CVelmoraSession* session = nullptr;
};

TEST_F(ThumbnailUploadTest, UploadReturnsTheTag)
{
    // Different lengths, so that the sizes checked below show which rendition went into which
    // part.
    renditions = {QByteArray(3000, 'L'), QByteArray(700, 'S')};
    int tag = 0;
    ASSERT_EQ(server.Upload_TN_ToGallery(session, 42, 1, photo, tag), SUCCESS) << server.GetErrorText(session).toStdString();
    // The emulator gives out 5000 as its first tag; the second upload below gets 5001.
    EXPECT_EQ(tag, 5000);

    const auto requests = emu.requestsTo("/_vti_bin/upload2basket.dll");
    ASSERT_EQ(requests.size(), 1);
    const auto rec = requests[0].toObject();
    EXPECT_EQ(rec["headers"].toObject()["content-type"].toString(), "multipart/form-data; boundary=\"B0UND\"");
    QStringList names;
    for (const auto& p : rec["parts"].toArray())
        names << p.toObject()["name"].toString();
    EXPECT_EQ(names, QStringList({"cid", "errorpage", "normalpage", "source", "galleryid", "userid", "password",
                                  "ThumbOnly", "InFile1", "InFile2"}));
    const auto parts = rec["parts"].toArray();
    // Parts 0 to 6 are the account fields with the password last, 7 is ThumbOnly, and 8 and 9 are
    // the two renditions.
    EXPECT_EQ(parts[6].toObject()["value"].toString(), "p&w=d+1");
    EXPECT_EQ(parts[8].toObject()["filename"].toString(), photo);
    EXPECT_EQ(parts[8].toObject()["size"].toInt(), 3000);
    EXPECT_EQ(parts[9].toObject()["size"].toInt(), 700);
    const auto image = emu.state()["images"].toObject()["5000"].toObject();
    // The whole path is sent, but the image is stored under the bare file name.
    EXPECT_EQ(image["name"].toString(), QString::fromUtf8("Smith Wedding é.jpg"));

    // The test switch sends to the test handler.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.testUpload = true; });
    renditions = {"L", "S"};
    ASSERT_EQ(server.Upload_TN_ToGallery(session, 42, 1, photo, tag), SUCCESS);
    EXPECT_EQ(tag, 5001);
    EXPECT_EQ(emu.requestsTo("/_vti_bin/upload2b_test.dll").size(), 1);
}

TEST_F(ThumbnailUploadTest, AnswerThatIsNotOnePositiveNumberAborts)
{
    // Zero is not positive, the second is no number, the third has two lines and the last has
    // none.
    for (const auto& body : {QJsonArray{"0"}, QJsonArray{"Upload failed"}, QJsonArray{"12", "13"}, QJsonArray{}}) {
        emu.script("/_vti_bin/upload2basket.dll", QJsonArray{QJsonObject{{"lines", body}}});
        renditions = {"L", "S"};
        // An impossible tag, to show that a rejected answer leaves the caller's variable
        // untouched.
        int tag = -7;
        EXPECT_EQ(server.Upload_TN_ToGallery(session, 42, 1, photo, tag), ABORT);
        EXPECT_EQ(tag, -7);
        EXPECT_TRUE(server.LastErrorText().startsWith("UploadTNToGallery: "));
    }
    // A failed attempt is FAIL and is not retried here.
    emu.clear();
    emu.script("/_vti_bin/upload2basket.dll", QJsonArray{QJsonObject{{"status", 500}}});
    renditions = {"L", "S"};
    int tag = 0;
    EXPECT_EQ(server.Upload_TN_ToGallery(session, 42, 1, photo, tag), FAIL);
    EXPECT_EQ(emu.requestsTo("/_vti_bin/upload2basket.dll").size(), 1);
    // The caller's text names the status, as for the other requests.
    EXPECT_TRUE(server.GetErrorText(session).startsWith("The service answered with HTTP status 500."))
        << server.GetErrorText(session).toStdString();
}

TEST_F(ThumbnailUploadTest, FullSizeBodyIsAnsweredWithTheDonePage)
{
    QByteArray body;
    ASSERT_TRUE(server.BuildUploadForm(42, 0, photo, 0, body));
    EXPECT_EQ(server.Upload_level_1(session, server.BaseUrl() + server.GetUploadDllPath(),
                                    server.UploadContentTypeHeader(), body),
              SUCCESS);
    // The redirect to the done page counts as success in itself, and the status stays that of the
    // upload's own answer.
    EXPECT_EQ(session->StatusCode(), 302u);
    const auto image = emu.state()["images"].toObject()["5000"].toObject();
    EXPECT_TRUE(image["fullsize"].toBool());
    // The length of "JPEGDATA", so the file arrived whole.
    EXPECT_EQ(image["fullsize_size"].toInt(), 8);
}

TEST_F(ThumbnailUploadTest, StoreMakesTheRenditionsByDefault)
{
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString jpeg = folder.file("real.jpg");
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));

    // A server with no thumbnail maker set, so its own one has to scale a real picture.
    CVelmoraServer plain;
    plain.SetSettings(server.Settings());
    plain.SetBaseUrl(emu.host());
    CVelmoraSession* s = plain.GetLongSession(false);
    int tag = 0;
    ASSERT_EQ(plain.Upload_TN_ToGallery(s, 42, -1, jpeg, tag), SUCCESS);
    const auto parts = emu.requestsTo("/_vti_bin/upload2basket.dll")[0].toObject()["parts"].toArray();
    // Seven account fields, ThumbOnly and two renditions.
    ASSERT_EQ(parts.size(), 10);
    EXPECT_GT(parts[8].toObject()["size"].toInt(), 0);
    EXPECT_GT(parts[9].toObject()["size"].toInt(), 0);
    EXPECT_TRUE(plain.CanMakeThumbnail(jpeg));

    // Files that are no readable image: nothing is sent.
    const QString empty = folder.file("bad0.jpg");
    const QString text = folder.file("text.jpg");
    for (const auto& [path, bytes] : {std::pair{empty, QByteArray()}, std::pair{text, QByteArray("just some words\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed first, so that the bytes are on disk when the server reads the file.
        f.close();
        EXPECT_FALSE(plain.CanMakeThumbnail(path));
        EXPECT_EQ(plain.Upload_TN_ToGallery(s, 42, -1, path, tag), NO_THUMBNAIL);
        EXPECT_EQ(plain.GetErrorText(s), CVelmoraServer::NoThumbnailText());
    }
    // Still only the upload of the real picture: both bad files were turned down before a request
    // was made.
    EXPECT_EQ(emu.requestsTo("/_vti_bin/upload2basket.dll").size(), 1);
    plain.ReleaseLongSession(s, false);
}
