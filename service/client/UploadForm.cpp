/*
 * Builds the multipart bodies that carry an image or its thumbnails to the service, and sends the
 * thumbnail ones. A full-size body is a prefix, an open file and a suffix: BuildFullSizeUploadForm
 * leaves it to be read while sending, and BuildUploadForm reads it into one array. Image id -2
 * makes BuildUploadForm write the two thumbnails instead. Upload_TN_ToGallery asks for that form,
 * posts it through Upload_level_1 and takes the new id from the reply.
 */
#include "core/trace/Trace.h"
#include "platform/http/HttpSession.h"
#include "service/client/Reply.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "service/client/FullSizeBody.h"
#include "service/client/ServiceText.h"
#include "service/client/VelmoraServer.h"
#include "store/thumbs/Thumbnails.h"
#include "core/util/WaitCursor.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <tuple>
#include <memory>
#include <vector>

namespace {

constexpr const char* Group = "VlServer";

QByteArray u8(const QString& s) { return s.toUtf8(); }

// The body grows in steps of 1024 bytes, as the old memory file did.
class FormWriter
{
public:
    explicit FormWriter(const QByteArray& boundary) : m_boundary(boundary) {}

    // Opens a part with its delimiter and first header. More header() lines may follow;
    // startValue() must come before the value, because its empty line ends the headers.
    void begin(const QByteArray& header)
    {
        line("--" + m_boundary);
        line(header);
    }
    void header(const QByteArray& text) { line(text); }
    void startValue() { line(QByteArray()); }
    void raw(const QByteArray& bytes)
    {
        const qsizetype need = m_body.size() + bytes.size();
        // Rounds up to the next multiple of 1024 above the need: 1500 bytes reserve 2048, and
        // exactly 1024 also reserve 2048.
        if (need > m_body.capacity())
            m_body.reserve((need / 1024 + 1) * 1024);
        m_body += bytes;
    }
    // In a multipart body this line break belongs to the delimiter that follows, not to the value,
    // so a file's bytes arrive without two extra ones.
    void endValue() { raw("\r\n"); }
    void text(const QByteArray& header, const QByteArray& value)
    {
        begin(header);
        startValue();
        raw(value);
        endValue();
    }
    // The two dashes after the boundary mark the end of the whole form; without them a reader
    // would expect another part.
    void finish() { line("--" + m_boundary + "--"); }
    // Moves the buffer out, so this is the last call on a writer.
    QByteArray take() { return std::move(m_body); }

private:
    void line(const QByteArray& text)
    {
        raw(text);
        raw("\r\n");
    }

    QByteArray m_boundary;
    QByteArray m_body;
};

// The name is put in unescaped; the callers here pass fixed names without quotes.
QByteArray disposition(const char* name)
{
    return QByteArray("Content-Disposition: form-data; name=\"") + name + "\"";
}

// The path goes into a quoted string: a quote or a backslash in it is
// escaped, so the header ends where it should. Line breaks can't be
// escaped there; such a path is refused before this (nameRefused).
QByteArray fileDisposition(const char* name, const QString& path)
{
    QByteArray quoted;
    // Going byte by byte is right for UTF-8, where the bytes of a multi-byte character are all
    // above 127 and can't equal a quote or a backslash. For example, a"b\c.jpg becomes
    // a\"b\\c.jpg.
    for (const char c : path.toUtf8()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return disposition(name) + "; filename=\"" + quoted + "\"";
}

} // namespace

// Takes the settings as an argument, so that makeFullSizeBody can write prefix and suffix from one
// copy even if the settings change meanwhile.
QString CVelmoraServer::boundaryOf(const VelmoraSettings& settings)
{
    return settings.boundary.isEmpty() ? QString(DefaultHttpBoundary) : settings.boundary;
}

QString CVelmoraServer::boundary() const
{
    return boundaryOf(Settings());
}

QString CVelmoraServer::NoThumbnailText()
{
    return QStringLiteral("Not sent: no thumbnail can be made of this file, it is not a readable image.");
}

QString CVelmoraServer::UnsendableNameText()
{
    return QStringLiteral("Not sent: the file's path holds a line break, which the upload form can not carry.");
}

bool CVelmoraServer::CanMakeThumbnail(const QString& filePath) const
{
    // Asked before every try of a full-size upload: the check's kept verdict
    // answers for a file that has not changed, with no decode.
    if (m_ownMaker)
        return zel::thumbs::isWholeImage(filePath);
    // Without the own maker the test is a trial run: the same small rendition that
    // MakeThumbnailRenditions asks for is made and thrown away.
    return m_thumbnailMaker && !m_thumbnailMaker(filePath, QSize(120, 120), -1).isEmpty();
}

QString CVelmoraServer::GetUploadDllPath() const
{
    return Settings().testUpload ? "/_vti_bin/upload2b_test.dll" : "/_vti_bin/upload2basket.dll";
}

// The boundary named here has to be the one the body was written with, or the service can't find
// the parts.
QString CVelmoraServer::UploadContentTypeHeader() const
{
    return QString("Content-Type: multipart/form-data; boundary=\"%1\"\r\n\r\n").arg(boundary());
}

namespace {

bool nameRefused(const QString& filePath)
{
    // The name goes inside a quoted header value: a line break would end
    // the header and let the rest of the name add one.
    return filePath.contains('\r') || filePath.contains('\n');
}

// The body carries the account: the dump is the owner's alone. A dump that
// cannot be written is skipped.
std::unique_ptr<QFile> openDump(const QString& path)
{
    // Opening a file does not create its missing folders.
    QDir().mkpath(QFileInfo(path).path());
    auto dump = std::make_unique<QFile>(path);
    if (!dump->open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    // The permissions given to open() apply when it creates the file; one that already existed
    // keeps its old rights until this call.
    dump->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return dump;
}

// These parts open both kinds of body. User and password go in as plain text, so a body must not
// reach the log.
void writeTextParts(FormWriter& form, const VelmoraSettings& settings, int serverGalleryId)
{
    form.text(disposition("cid"), settings.shopperId.toUtf8());
    form.text(disposition("errorpage"), "../done.asp");
    form.text(disposition("normalpage"), "../done.asp");
    form.text(disposition("source"), settings.sourceName.toUtf8());
    form.text(disposition("galleryid"), QByteArray::number(serverGalleryId));
    form.text(disposition("userid"), settings.user.toUtf8());
    form.text(disposition("password"), settings.password.toUtf8());
}

} // namespace

// Prepares a body that reads the image while it is being sent. On failure the body keeps just its
// path and an error text, with a length of 0, and its Read returns -1.
bool CVelmoraServer::makeFullSizeBody(int serverGalleryId, const QString& filePath, int imageId,
                                      CFullSizeBody& body) const
{
    body = CFullSizeBody();
    body.m_path = filePath;
    if (nameRefused(filePath)) {
        body.m_error = UnsendableNameText();
        WriteTrace('E', zel::trace::level(), Group, "BuildUploadForm: file name refused: %s", u8(filePath).constData());
        return false;
    }
    // An unreadable file must fail here: sent as an empty part, the service
    // would accept it and the image would count as uploaded.
    auto file = std::make_unique<QFile>(filePath);
    // Unbuffered, because the body is read in blocks straight into the caller's memory and a
    // second buffer would add a copy.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        body.m_error = QString("Can not open file %1. %2").arg(filePath, file->errorString());
        WriteTraceText('E', zel::trace::level(), Group, "BuildUploadForm: " + body.m_error);
        return false;
    }
    const VelmoraSettings settings = Settings();
    FormWriter form(boundaryOf(settings).toUtf8());
    writeTextParts(form, settings, serverGalleryId);
    // With an id of 0 or below the form has no image_id part at all.
    if (imageId > 0)
        form.text(disposition("image_id"), QByteArray::number(imageId));
    // The prefix stops right after the empty line that ends the headers, so the first byte of the
    // file follows it directly.
    form.begin(fileDisposition("InFile1", filePath));
    form.header("Content-Type: image/pjpeg");
    form.startValue();
    body.m_prefix = form.take();
    // The suffix needs a writer of its own, as the file's bytes lie between the two. For a
    // boundary of "b" it is a line break, "--b--" and a line break: 9 bytes.
    FormWriter tail(boundaryOf(settings).toUtf8());
    tail.endValue();
    tail.finish();
    body.m_suffix = tail.take();
    // The length comes from the open file, in 64 bits.
    body.m_fileSize = file->size();
    // Moved after its size was read, since the move leaves `file` null. The body now owns the open
    // file.
    body.m_file = std::move(file);
    return true;
}

// Makes the body for a streamed upload and, when the setting asks for it, writes a copy to the
// dump first. On true the body stands at its first byte.
bool CVelmoraServer::BuildFullSizeUploadForm(int serverGalleryId, const QString& filePath, int imageId,
                                             CFullSizeBody& body)
{
    if (!makeFullSizeBody(serverGalleryId, filePath, imageId, body))
        return false;
    const VelmoraSettings settings = Settings();
    if (settings.velmoraDump && !settings.dumpPath.isEmpty()) {
        if (auto dump = openDump(settings.dumpPath)) {
            std::vector<char> block(65536);
            for (;;) {
                // The copy is made through the body's own Read, so it holds the bytes the upload
                // would send. Both the end (0) and a failure (-1) leave the loop; the failure is
                // caught by Rewind below, which refuses a body that has an error.
                const std::int64_t n = body.Read(block.data(), static_cast<std::int64_t>(block.size()));
                if (n <= 0)
                    break;
                dump->write(block.data(), n);
            }
        }
        // The dump has used up the body. Without going back, the upload would start at its end and
        // send nothing.
        if (!body.Rewind()) {
            WriteTraceText('E', zel::trace::level(), Group, "BuildUploadForm: " + body.ErrorText());
            return false;
        }
    }
    return true;
}

// Makes the large and the small thumbnail. An empty one means that it could not be made; the test
// for that is left to BuildUploadForm.
CVelmoraServer::ThumbnailRenditions CVelmoraServer::MakeThumbnailRenditions(int proofKind,
                                                                             const QString& filePath) const
{
    ThumbnailRenditions made;
    if (m_ownMaker) {
        std::tie(made.large, made.small) =
            zel::thumbs::makeRenditions(filePath, Settings().largeTNSize, proofKind, QSize(120, 120));
        return made;
    }
    if (!m_thumbnailMaker)
        return made;
    made.large = m_thumbnailMaker(filePath, Settings().largeTNSize, proofKind);
    // A form needs both thumbnails, so after a failed large one the small one is not tried.
    if (!made.large.isEmpty())
        made.small = m_thumbnailMaker(filePath, QSize(120, 120), -1);
    return made;
}

// Builds the whole form in memory. An imageId of -2 selects the thumbnail form; other values
// select the full-size one, where proofKind and renditions are not used. When renditions is null
// the thumbnails are made here.
bool CVelmoraServer::BuildUploadForm(int serverGalleryId, int proofKind, const QString& filePath, int imageId,
                                     QByteArray& body, const ThumbnailRenditions* renditions)
{
    // Tested here as well as in makeFullSizeBody, because the thumbnail branch does not pass
    // through that method.
    if (nameRefused(filePath)) {
        WriteTrace('E', zel::trace::level(), Group, "BuildUploadForm: file name refused: %s", u8(filePath).constData());
        return false;
    }
    const VelmoraSettings settings = Settings();
    QByteArray made;
    if (imageId != -2) {
        CFullSizeBody stream;
        if (!makeFullSizeBody(serverGalleryId, filePath, imageId, stream))
            return false;
        // Sized to the full announced length first; a read that gives fewer bytes, or -1, fails
        // the form, so no half-filled body gets out.
        made.resize(stream.Length());
        if (stream.Read(made.data(), made.size()) != made.size()) {
            WriteTraceText('E', zel::trace::level(), Group, "BuildUploadForm: " + stream.ErrorText());
            return false;
        }
    } else {
        FormWriter form(boundaryOf(settings).toUtf8());
        writeTextParts(form, settings, serverGalleryId);
        form.text(disposition("ThumbOnly"), "TRUE");
        const ThumbnailRenditions jpegs = renditions ? *renditions : MakeThumbnailRenditions(proofKind, filePath);
        // The entries refer to the arrays in `jpegs` and don't copy them, so `jpegs` has to
        // outlive the loop. The large thumbnail goes first, as InFile1.
        const struct
        {
            const char* name;
            const QByteArray& jpeg;
        } parts[] = {{"InFile1", jpegs.large}, {"InFile2", jpegs.small}};
        for (const auto& [name, jpeg] : parts) {
            if (jpeg.isEmpty()) {
                // An empty part would be stored as the image's thumbnail.
                WriteTrace('E', zel::trace::level(), Group, "BuildUploadForm: no thumbnail of %s",
                           u8(filePath).constData());
                return false;
            }
            form.begin(fileDisposition(name, filePath));
            form.header("Content-Type: image/pjpeg");
            form.startValue();
            form.raw(jpeg);
            form.endValue();
        }
        form.finish();
        made = form.take();
    }
    // The caller's body is replaced here and not earlier, so a failed build leaves it as it was.
    body = std::move(made);

    if (settings.velmoraDump && !settings.dumpPath.isEmpty()) {
        if (auto dump = openDump(settings.dumpPath))
            dump->write(body);
    }
    return true;
}

// Makes one attempt, without a retry, and returns SUCCESS or FAIL. The steps form a chain in which
// the first failure skips the rest. A last-error text is set here when the service answered with a
// bad status; a transfer failure stays in the session's own error.
int CVelmoraServer::Upload_level_1(CVelmoraSession* session, const QString& url, const QString& header,
                                   const QByteArray& body)
{
    ZELTrace trace("Upload_level_1", Group, "URL=%s", u8(url).constData());
    zel::util::WaitCursor wait;
    int rc = FAIL;
    zel::http::Url cracked;
    if (!session) {
        // No session: a failed connection.
    } else if (!zel::http::crackUrl(url.toStdString(), cracked)) {
        trace.Log('E', "WinHttpCrackUrl(%s) failed", u8(url).constData());
    } else {
        // A failed connection is not logged here; rc simply stays FAIL.
        if (!session->Connect(cracked)) {
        } else if (!session->OpenRequest("POST", cracked)) {
            trace.Log('E', "OpenRequest(%s) failed. %s", u8(url).constData(), u8(session->GetLastErrorText()).constData());
        } else if (!session->SendRequest(header, body, nullptr)) {
            trace.Log('E', "SendPostRequest(%s) failed. %s", u8(url).constData(),
                      u8(session->GetLastErrorText()).constData());
        } else if (!session->ReceiveResponse()) {
            trace.Log('E', "WaitReceiveResponce(%s) failed. %s", u8(url).constData(),
                      u8(session->GetLastErrorText()).constData());
        } else {
            WriteTraceText('I', zel::trace::level(), Group,
                           QString("Reply from %1:\n%2").arg(url, session->GetResponseText()));
            rc = CheckReplyStatus(session) ? SUCCESS : FAIL;
            if (rc != SUCCESS) {
                // As for the other requests: the caller's row and event
                // show this text, and the log keeps the status.
                setLastError(replyErrorText(session));
                trace.Log('E', "%s", u8(LastErrorText()).constData());
            }
        }
        // Reached after a failed step too, so the session can be used again. Upload_TN_ToGallery
        // reads the response text after this call, so closing the request must leave that text in
        // place.
        session->CloseRequest();
    }
    trace.m_returnText = rc == SUCCESS ? "SUCCESS" : "FAIL";
    return rc;
}

// Writes `tag` on SUCCESS and leaves it alone otherwise. NO_THUMBNAIL means nothing was sent, FAIL
// that there was no session or the transfer or its status failed, and ABORT that the service
// answered but gave no id.
int CVelmoraServer::Upload_TN_ToGallery(CVelmoraSession* session, int serverGalleryId, int proofKind,
                                        const QString& filePath, int& tag, const ThumbnailRenditions* made)
{
    ZELTrace trace("Upload_TN_ToGallery", Group, "server_galery_id=%d, file=%s", serverGalleryId,
                   u8(filePath).constData());
    clearLastError();
    if (nameRefused(filePath)) {
        // Nothing is sent, as for a file that is no image: the row says why
        // and the run goes on without it.
        setLastError(UnsendableNameText());
        trace.m_returnText = "NO_THUMBNAIL";
        return NO_THUMBNAIL;
    }
    if (!session) {
        // A failed connection; the thumbnails are not worth making.
        trace.m_returnText = "FAIL";
        return FAIL;
    }
    QByteArray body;
    if (!BuildUploadForm(serverGalleryId, proofKind, filePath, -2, body, made)) {
        setLastError(NoThumbnailText());
        trace.m_returnText = "NO_THUMBNAIL";
        return NO_THUMBNAIL;
    }
    const int rc = Upload_level_1(session, BaseUrl() + GetUploadDllPath(), UploadContentTypeHeader(), body);
    if (rc != SUCCESS) {
        trace.m_returnText = rc == FAIL ? "FAIL" : "ABORT";
        return rc;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    int id = 0;
    // Success is a body of exactly one line with a positive number: "<body>481</body>" sets the
    // tag to 481. A page with more lines, or with words, is taken as the service's error text.
    if (ParseReplyLines(reply, lines) && lines.size() == 1 && zel::service::ParsePositiveInt(lines.first(), id)) {
        tag = id;
        trace.m_returnText = "success";
        return SUCCESS;
    }
    setLastError("UploadTNToGallery: " + ReplyBodyText(reply));
    trace.m_returnText = "ABORT";
    return ABORT;
}
