/*
 * Turns each service operation into an HTTP request and reads its reply. The account goes into a
 * query or a form, Get_Request or Post_Request sends it, and the look-ups split the reply into
 * lines for a parser. A reply that cannot be read leaves its body in the last error. On top of the
 * look-ups, the methods at the end decide whether an upload with an unclear end reached the
 * service: SUCCESS means found, FAIL means the service answered and it is not there, ABORT means
 * nothing was learned. Callers must keep FAIL and ABORT apart, because FAIL clears marks in the
 * record.
 */
#include "core/trace/Trace.h"
#include "service/client/Reply.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "service/client/ServiceText.h"
#include "service/client/VelmoraServer.h"

// System
#include <climits>
#include <cmath>
#include <cstdlib>

using namespace zel::service;

namespace {

constexpr const char* Group = "VlServer";

// The bytes are a temporary: constData() on them is good until the end of the full expression,
// which covers a trace call, but the pointer must not be kept.
QByteArray u8(const QString& s) { return s.toUtf8(); }

// Local time, for the trace lines; the comparisons are made on the raw seconds.
QString timeText(long long t)
{
    QString s = QDateTime::fromSecsSinceEpoch(t).toString("ddd MMM d HH:mm:ss yyyy");
    return s;
}

} // namespace

QString CVelmoraServer::accountForm() const
{
    // Joined, never passed through arg() again: an encoded password holds
    // '%' followed by digits ("%2b" for '+', "%3d" for '='), which a later
    // arg() would take for its own place marker.
    const VelmoraSettings s = Settings();
    // User "ann" with password "a+b" gives "userid=ann&password=a%2bb".
    return "userid=" + UrlEncode(s.user) + "&password=" + UrlEncode(s.password);
}

// The result contains the password, so it must pass through MaskPassword before it is traced.
// Callers append further fields with '&', and call arg() on the appended piece alone, never on the
// joined string.
QString CVelmoraServer::accountQuery(const char* path) const
{
    return BaseUrl() + QString::fromLatin1(path) + '?' + accountForm();
}

// Whole seconds, to match the epoch seconds it is compared with. The division drops the rest:
// 90500 gives 90, and 0 to 999 give a window of 0.
long long CVelmoraServer::imageWindow() const { return Settings().imageIndent / 1000; }

// A shopper id already in the settings ends the call with true and no request. Otherwise the first
// line of the reply, trimmed, becomes the id; a blank one counts as a failure, so an empty id is
// never stored.
bool CVelmoraServer::RequestCID(CVelmoraSession* session)
{
    clearLastError();
    if (!Settings().shopperId.isEmpty())
        return true;
    if (Get_Request(session, BaseUrl() + "/c_getcid.asp") != SUCCESS)
        return false;
    QStringList lines;
    const QString reply = session->GetResponseText();
    if (!ParseReplyLines(reply, lines) || lines.isEmpty() || lines.first().trimmed().isEmpty()) {
        setLastError("RequestCID: " + ReplyBodyText(reply));
        return false;
    }
    const QString id = lines.first().trimmed();
    // The callback is copied out during the change and called after ChangeSettings has returned,
    // so it does not run inside the change.
    std::function<void(const QString&)> store;
    ChangeSettings([&](VelmoraSettings& s) {
        s.shopperId = id;
        store = s.storeShopperId;
    });
    if (store)
        store(id);
    return true;
}

bool CVelmoraServer::CheckUser(CVelmoraSession* session)
{
    ZELTrace trace("CheckUser", Group, "%s", u8(Settings().user).constData());
    // A missing shopper id does not stop the account check: the result is ignored, and the error
    // it may have left is cleared so that it is not taken for this check's own.
    RequestCID(session);
    clearLastError();
    if (Get_Request(session, accountQuery("/c_GetUserInfo.asp")) != SUCCESS) {
        trace.Log('E', "GetRequest failed");
        trace.m_returnText = "false";
        return false;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    if (!ParseReplyLines(reply, lines)) {
        setLastError("CheckUser: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "false";
        return false;
    }
    // The first "user_exist" line decides and later ones are not looked at. A readable reply
    // without such a line means false, with no last error set.
    for (const QString& line : lines) {
        QString name, value;
        if (SplitNameValue(line, name, value) && name.compare("user_exist", Qt::CaseInsensitive) == 0) {
            const bool exists = value.compare("true", Qt::CaseInsensitive) == 0;
            trace.m_returnText = exists ? "true" : "false";
            return exists;
        }
    }
    trace.m_returnText = "false";
    return false;
}

// `out` is written only on success; the parser fills a local value first, so a half-read time
// never reaches the caller.
bool CVelmoraServer::GetServerCurrentTime(CVelmoraSession* session, QDateTime& out)
{
    clearLastError();
    if (Get_Request(session, BaseUrl() + "/c_GetGWDTime.asp") != SUCCESS)
        return false;
    QStringList lines;
    const QString reply = session->GetResponseText();
    QDateTime parsed;
    if (ParseReplyLines(reply, lines) && ParseServerTimeLines(lines, parsed)) {
        out = parsed;
        return true;
    }
    setLastError("GetServerCurrentTime: " + ReplyBodyText(reply));
    return false;
}

bool CVelmoraServer::GetServerClockOffset(CVelmoraSession* session, const std::function<qint64()>& localNow,
                                          int& offset, QDateTime& service)
{
    if (!GetServerCurrentTime(session, service))
        return false;
    // Positive when the local clock is ahead: local 1000 and service 940 give 60. The local clock
    // is read after the reply has come, so the time the reply took on its way is part of the
    // offset.
    offset = static_cast<int>(localNow() - service.toSecsSinceEpoch());
    return true;
}

// Callers must go by the result and not by an empty `ids`, which is also what a failure leaves.
// The list is parsed into a local vector and moved over only when the whole reply was readable.
bool CVelmoraServer::CheckOrder(CVelmoraSession* session, std::vector<int>& ids)
{
    ZELTrace trace("CheckOrder", Group);
    clearLastError();
    ids.clear();
    const QString url = accountQuery("/c_GetOrderMissingImages.asp");
    if (Get_Request(session, url) != SUCCESS) {
        trace.Log('E', "GetRequest(%s) failed", u8(MaskPassword(url)).constData());
        trace.m_returnText = "false";
        return false;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    std::vector<int> found;
    const bool ok = ParseReplyLines(reply, lines) && ParseOrderList(lines, found);
    if (!ok) {
        setLastError("CheckOrder: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "false";
        return false;
    }
    ids = std::move(found);
    trace.m_returnText = "true";
    return true;
}

bool CVelmoraServer::GetServerStorage(CVelmoraSession* session, double& space, double& used)
{
    ZELTrace trace("GetServerStorage", Group);
    clearLastError();
    if (Get_Request(session, accountQuery("/c_GetStorageInfo.asp")) != SUCCESS) {
        trace.m_returnText = "FAIL";
        return false;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    double a = 0, b = 0;
    // Exactly one line is accepted; a reply of any other length is an error, and `space` and
    // `used` keep their old values.
    const bool ok = ParseReplyLines(reply, lines) && lines.size() == 1 && ParseStorageLine(lines[0], a, b);
    if (!ok) {
        setLastError("GetServerStorage: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "ERROR";
        return false;
    }
    // Scaled by 1024 x 1024: 1.5 in the reply becomes 1572864.
    space = a * 1048576.0;
    used = b * 1048576.0;
    trace.m_returnText = "true";
    return true;
}

// Answers 0 for no gallery, 1 for an existing one and 2 when the service could not be asked or its
// reply not read. As 2 is not zero, the result must not be tested as a bool.
int CVelmoraServer::IsGalleryExist(CVelmoraSession* session, int galleryId)
{
    ZELTrace trace("IsGalleryExist", Group, "%d", galleryId);
    clearLastError();
    if (Get_Request(session, accountQuery("/c_GetGalleryProfile.asp") + QString("&gallery_id=%1").arg(galleryId)) !=
        SUCCESS) {
        trace.m_returnText = "RC_FAIL";
        return 2;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    if (!ParseReplyLines(reply, lines) || lines.isEmpty()) {
        setLastError("IsGalleryExist: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "RC_FAIL";
        return 2;
    }
    if (lines.first().compare("no gallery found.", Qt::CaseInsensitive) == 0) {
        trace.m_returnText = "NotExist";
        return 0;
    }
    trace.m_returnText = "Exist";
    return 1;
}

// FAIL is the service's own answer that the image is not there; a failed request or an unreadable
// reply is ABORT. `info` is meaningful only after SUCCESS.
int CVelmoraServer::GetImageInfoByTag(CVelmoraSession* session, int tag, ServerImageInfo& info)
{
    ZELTrace trace("GetImageInfoByTag", Group, "%d", tag);
    clearLastError();
    if (Get_Request(session, accountQuery("/c_GetImageInfo.asp") + QString("&image_id=%1").arg(tag)) != SUCCESS) {
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    if (ParseReplyLines(reply, lines) && !lines.isEmpty()) {
        const QString first = lines.first();
        if (first.compare("No image found.", Qt::CaseInsensitive) == 0 || first.isEmpty()) {
            trace.m_returnText = "FAIL";
            return FAIL;
        }
        // "No member found." speaks of the account and says nothing about the image, so it ends as
        // ABORT. As FAIL it would let CheckPendingState drop the mark of an upload that may have
        // arrived.
        if (first.compare("No member found.", Qt::CaseInsensitive) != 0 && ParseImageInfoLine(first, info)) {
            trace.m_returnText = "SUCCESS";
            return SUCCESS;
        }
    }
    setLastError("GetImageInfoByTag: " + ReplyBodyText(reply));
    trace.Log('E', "%s", u8(LastErrorText()).constData());
    trace.m_returnText = "ABORT";
    return ABORT;
}

// Several images of a gallery can share a name, so all matches are returned and the caller picks
// one by time.
int CVelmoraServer::GetImageInfoByName(CVelmoraSession* session, int serverGalleryId, const QString& name,
                                       std::vector<ServerImageInfo>& infos)
{
    ZELTrace trace("GetImageInfoByName", Group, "%s", u8(name).constData());
    clearLastError();
    infos.clear();
    // The name is put in last: its encoded form can hold '%' followed by digits, which a later
    // arg() would take for a place marker. The gallery number before it cannot.
    const QString url = accountQuery("/c_GetGalleryImages.asp") +
                        QString("&gallery_id=%1&image_name=%2").arg(serverGalleryId).arg(UrlEncode(name));
    if (Get_Request(session, url) != SUCCESS) {
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    bool ok = ParseReplyLines(reply, lines);
    // An empty line or "No image found." ends the list. One unreadable line throws away the
    // entries already read, since a partial list could lack the very image being looked for and
    // pass for FAIL.
    for (int i = 0; ok && i < lines.size(); ++i) {
        if (lines[i].isEmpty() || lines[i].compare("No image found.", Qt::CaseInsensitive) == 0)
            break;
        ServerImageInfo info;
        ok = ParseImageInfoLine(lines[i], info);
        if (ok)
            infos.push_back(info);
    }
    if (!ok) {
        infos.clear();
        setLastError("GetImageInfoByName: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    trace.m_returnText = infos.empty() ? "FAIL" : "SUCCESS";
    return infos.empty() ? FAIL : SUCCESS;
}

bool CVelmoraServer::GetImageModTime(CVelmoraSession* session, int tag, QDateTime& out)
{
    ZELTrace trace("GetImageModTime", Group, "%d", tag);
    clearLastError();
    if (Get_Request(session, accountQuery("/c_GetModificationTime.asp") + QString("&image_id=%1").arg(tag)) != SUCCESS) {
        trace.m_returnText = "false";
        return false;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    // Only the first line is read. A false result does not tell a failed request from a bad reply;
    // SearchServerImage treats both as ABORT.
    if (ParseReplyLines(reply, lines) && !lines.isEmpty() && ParseModificationTimes(lines.first(), out)) {
        trace.m_returnText = "true";
        return true;
    }
    setLastError("GetImageModTime: " + ReplyBodyText(reply));
    trace.m_returnText = "false";
    return false;
}

bool CVelmoraServer::GetErrorsAfter302(CVelmoraSession* session, QString& text)
{
    ZELTrace trace("GetErrorsAfter302", Group);
    clearLastError();
    text.clear();
    // The two-argument arg() fills both markers in one pass, so a '%' in the base address or in
    // the encoded id is not replaced again.
    if (Get_Request(session, QString("%1/c_GetErrors.asp?shopperid=%2").arg(BaseUrl(), UrlEncode(Settings().shopperId))) !=
        SUCCESS) {
        trace.m_returnText = "false";
        return false;
    }
    const QString reply = session->GetResponseText();
    // An empty reply is still a success: true with an empty `text` means the service had nothing
    // to tell. A reply that does not parse is handed over as its body text, also with true.
    if (!reply.isEmpty()) {
        QStringList lines;
        if (ParseReplyLines(reply, lines)) {
            // Blank lines are dropped and the others trimmed: "A", "", "B" become "A\nB".
            for (int i = 0; i < lines.size(); ++i) {
                const QString line = lines[i].trimmed();
                if (line.isEmpty())
                    continue;
                text += line;
                if (i + 1 < lines.size())
                    text += '\n';
            }
        } else {
            text = ReplyBodyText(reply).trimmed();
        }
    }
    trace.m_returnText = "true";
    return true;
}

// Returns the new gallery's id, or -1. The reply must be a single line with a positive number, so
// a valid id can never be confused with the failure value.
int CVelmoraServer::CreateGallery(CVelmoraSession* session, const QString& name)
{
    ZELTrace trace("CreateGallery", Group, "%s", u8(name).constData());
    clearLastError();
    // The operation goes to Post_Request in two shapes, encoded in the form and as plain values in
    // `op`. A field added to one has to be considered for the other; the other posting methods
    // work the same way.
    PostOperation op;
    op.kind = PostOperation::CreateGallery;
    op.galleryName = name;
    const QString form = accountForm() + "&gallery_name=" + UrlEncode(name);
    if (!Post_Request(session, BaseUrl() + "/c_CreateGallery.asp", form, op)) {
        trace.m_returnText = "-1";
        return -1;
    }
    QStringList lines;
    const QString reply = session->GetResponseText();
    int id = 0;
    if (!ParseReplyLines(reply, lines) || lines.size() != 1 || !ParsePositiveInt(lines.first(), id)) {
        setLastError("CreateGallery: " + ReplyBodyText(reply));
        trace.Log('E', "%s", u8(LastErrorText()).constData());
        trace.m_returnText = "-1";
        return -1;
    }
    trace.m_returnText = QString::number(id);
    return id;
}

// Sends the whole profile each time, not just what changed, so the record must be complete before
// the call. The result is Post_Request's own; the reply is not parsed here.
bool CVelmoraServer::SetGalleryProfile(CVelmoraSession* session, const GalleryRecord& gallery)
{
    ZELTrace trace("SetGalleryProfile", Group, "%d", gallery.ServerGalleryID);
    clearLastError();
    PostOperation op;
    op.kind = PostOperation::UpdateProfile;
    op.profile = gallery;
    QString form = accountForm() + QString("&gallery_id=%1").arg(gallery.ServerGalleryID);
    // The pattern is fixed and independent of the user's locale: 9 March 2004 is sent as
    // 03/09/2004 before encoding. An invalid date gives an empty field.
    form += "&event_date=" + UrlEncode(gallery.EventDate.toString("MM/dd/yyyy"));
    form += "&gallery_name=" + UrlEncode(gallery.Name);
    form += QString("&gallery_type=") + (gallery.Security ? "Protected" : "Public");
    form += "&gallery_password=" + UrlEncode(gallery.Pwd);
    // These values hold spaces and an apostrophe, hence the encoding that the plain words "yes"
    // and "Public" can do without.
    form += "&caption=" + UrlEncode(gallery.ShowCaption ? "Display caption" : "Don't display caption");
    form += QString("&searchable=") + (gallery.Searchable ? "yes" : "no");
    form += "&description=" + UrlEncode(gallery.Description);
    form += QString("&background=%1").arg(gallery.Background);
    form += QString("&published=") + (gallery.Published ? "yes" : "no");
    const bool done = Post_Request(session, BaseUrl() + "/c_SetGalleryProfile.asp", form, op);
    trace.m_returnText = done ? "true" : "false";
    return done;
}

bool CVelmoraServer::DeleteGallery(CVelmoraSession* session, int galleryId)
{
    ZELTrace trace("DeleteGallery", Group, "%d", galleryId);
    clearLastError();
    PostOperation op;
    op.kind = PostOperation::DeleteGallery;
    op.galleryId = galleryId;
    const QString form = accountForm() + QString("&gallery_id=%1").arg(galleryId);
    // As with the profile, the result is what Post_Request reports; no line of the reply is read
    // here.
    const bool done = Post_Request(session, BaseUrl() + "/c_DeleteGallery.asp", form, op);
    trace.m_returnText = done ? "true" : "false";
    return done;
}

bool CVelmoraServer::DeleteGalleryImage(CVelmoraSession* session, int galleryId, int imageId)
{
    ZELTrace trace("DeleteGalleryImage", Group, "%d, %d", galleryId, imageId);
    clearLastError();
    PostOperation op;
    op.kind = PostOperation::DeleteImage;
    op.galleryId = galleryId;
    op.imageId = imageId;
    const QString form = accountForm() + QString("&gallery_id=%1&image_id=%2").arg(galleryId).arg(imageId);
    const bool done = Post_Request(session, BaseUrl() + "/c_DeleteGalleryImage.asp", form, op);
    trace.m_returnText = done ? "true" : "false";
    return done;
}

// -- finding an image whose upload ended without a clear answer ---------------------

int CVelmoraServer::SearchServerImage(CVelmoraSession* session, const ImageStatusRecord& record, int& serverImageId)
{
    const QString name = ExtractFileName(record.FullPath);
    ZELTrace trace("SearchServerImage", Group);
    trace.Log('I', "%s: sync_state=%d, fsu_state=%d, tag=%d, server_galery_id=%d", u8(name).constData(),
              record.syncState(), record.fullSizeState(), record.ServerImageID, record.ServerGalleryID);
    // Stays 0 unless SUCCESS is returned.
    serverImageId = 0;
    const long long window = imageWindow();

    // A record that knows its server image asks about that one alone. When it does not fit, the
    // answer is FAIL, with no second try by name.
    if (record.ServerImageID != 0) {
        ServerImageInfo info;
        const int rc = GetImageInfoByTag(session, record.ServerImageID, info);
        trace.Log('I', "GetImageInfoByTag(%s): rc=%d", u8(name).constData(), rc);
        if (rc != SUCCESS) {
            trace.m_returnText = rc == FAIL ? "FAIL" : "ABORT";
            return rc;
        }
        if (!info.flag) {
            trace.m_returnText = "FAIL";
            return FAIL;
        }
        // Only the image's own time says a body was stored: the service
        // lists an image with the time its file was last stored. The
        // record's modification times move for anything else done to it
        // (a caption, another workstation, the service's own work), and a
        // record touched in the window holds no full size for that.
        // The upload time is whole local seconds less a truncated clock
        // offset: a copy stored in the second its upload began shows 0, or
        // -1 with the local clock a fraction ahead. Missing it would send
        // the photo twice.
        const long long d = info.time.toSecsSinceEpoch() - record.UploadTime;
        // Both ends count: with an upload time of 1000 and a window of 600, a stored time from 999
        // to 1600 is accepted, while 998 and 1601 are not.
        if (d >= -1 && d <= window) {
            serverImageId = info.id;
            trace.m_returnText = "TRUE";
            return SUCCESS;
        }
        trace.m_returnText = "FAIL";
        return FAIL;
    }

    // Without a server id, the name gives the candidates and the time picks among them.
    std::vector<ServerImageInfo> infos;
    const int rc = GetImageInfoByName(session, record.ServerGalleryID, name, infos);
    trace.Log('I', "GetImageInfoByName(%s): rc=%d, info.size()=%d", u8(name).constData(), rc,
              static_cast<int>(infos.size()));
    if (rc == ABORT) {
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    if (infos.empty()) {
        trace.m_returnText = "FAIL";
        return FAIL;
    }
    // A full-size check measures from the upload's own start, as the search
    // after an upload does: an image never synchronised has no sync time,
    // and a copy of the full size is stored long after the sync.
    const bool syncFailed = record.syncState() == ImageState_SyncFailed;
    // A failed sync goes before a failed full size when both are marked. CheckPendingState makes
    // the same choice, and the two must stay in step, or it would settle one mark with the answer
    // for the other.
    const bool fullSize = !syncFailed && record.fullSizeState() == ImageState_FullSizeFailed;
    const long long reference = fullSize ? record.UploadTime : record.SyncTime;
    int winner = -1;
    long long best = 0;
    for (int i = 0; i < static_cast<int>(infos.size()); ++i) {
        long long serverTime = 0;
        if (fullSize) {
            // A full size shows in the image's own time alone, as above.
            if (!infos[i].flag)
                continue;
            serverTime = infos[i].time.toSecsSinceEpoch();
        } else if (!syncFailed) {
            if (!infos[i].flag)
                continue;
            QDateTime modified;
            // This case costs one more request for each flagged candidate. A single failure ends
            // the search, because the image left untested might be the right one.
            if (!GetImageModTime(session, infos[i].id, modified)) {
                trace.m_returnText = "ABORT";
                return ABORT;
            }
            serverTime = modified.toSecsSinceEpoch();
        } else {
            serverTime = infos[i].time.toSecsSinceEpoch();
        }
        const long long d = serverTime - reference;
        trace.Log('I', "image_info[%d]: server_time=%lld [%s], image_time=%lld [%s]", i, serverTime,
                  u8(timeText(serverTime)).constData(), reference, u8(timeText(reference)).constData());
        // A pending upload's reference is whole local seconds less a truncated
        // offset, so a copy stored in the second it began shows 0, or -1 with
        // the local clock a fraction ahead; missing it would upload twice.
        const long long least = syncFailed || fullSize ? -1 : 1;
        // Takes the closest time that is not too early; on a tie the first stays. With reference
        // 5000 and times 4990, 5040 and 5012 the differences are -10, 40 and 12: the first is
        // refused and the third wins with 12.
        if (d >= least && (winner < 0 || d < best)) {
            winner = i;
            best = d;
        }
    }
    if (winner < 0) {
        trace.Log('I', "Image among server images not found");
        trace.m_returnText = "FAIL";
        return FAIL;
    }
    // Only the winner is held against the window, as the other candidates lie no closer. The limit
    // itself is outside: with a window of 600, a difference of 599 is found and 600 is not.
    if (best < window) {
        serverImageId = infos[winner].id;
        trace.m_returnText = "SUCCESS";
        return SUCCESS;
    }
    trace.m_returnText = "FAIL";
    return FAIL;
}

// Settles a record whose upload is in doubt. SUCCESS turns the failed mark into a done one, FAIL
// clears mark and time as if nothing had been sent, and ABORT changes nothing, so the question can
// be asked again. Only the record passed in is changed. It should carry one of the two failed
// marks: with neither, the full-size branch is taken and FAIL clears those bits.
int CVelmoraServer::CheckPendingState(CVelmoraSession* session, ImageStatusRecord& record)
{
    ZELTrace trace("CheckPendingState", Group);
    trace.Log('I', "%s: sync_state=%d, fsu_state=%d, tag=%d, server_galery_id=%d",
              u8(ExtractFileName(record.FullPath)).constData(), record.syncState(), record.fullSizeState(),
              record.ServerImageID, record.ServerGalleryID);
    int found = 0;
    const int rc = SearchServerImage(session, record, found);
    const bool syncFailed = record.syncState() == ImageState_SyncFailed;
    if (rc == FAIL) {
        // One call settles one mark. With both set, the sync is settled here and the full size
        // keeps its mark for another call.
        if (syncFailed) {
            record.ImageState &= ~ImageState_SyncMask;
            record.SyncTime = 0;
        } else {
            record.ImageState &= ~ImageState_FullSizeMask;
            record.UploadTime = 0;
        }
    } else if (rc == SUCCESS) {
        if (syncFailed)
            record.ImageState = (record.ImageState & ~ImageState_SyncMask) | ImageState_Synced;
        else
            record.ImageState = (record.ImageState & ~ImageState_FullSizeFailed) | ImageState_FullSize;
        // The id found by name is kept, so the next search can ask for the image directly; an id
        // already known is not replaced.
        if (record.ServerImageID == 0)
            record.ServerImageID = found;
    }
    trace.m_returnText = rc == SUCCESS ? "SUCCESS" : rc == FAIL ? "FAIL" : "ABORT";
    return rc;
}

// Links a record to the image of the same name stored nearest to its upload time, and changes the
// record only on SUCCESS. The state bits are left to the caller.
int CVelmoraServer::FindUploadedImageByName(CVelmoraSession* session, ImageStatusRecord& record)
{
    ZELTrace trace("FindUploadedImageByName", Group);
    std::vector<ServerImageInfo> infos;
    const int rc = GetImageInfoByName(session, record.ServerGalleryID, ExtractFileName(record.FullPath), infos);
    if (rc == ABORT) {
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    int nearest = -1;
    long long best = 0;
    for (int i = 0; i < static_cast<int>(infos.size()); ++i) {
        // The distance counts in both directions, unlike in SearchServerImage, where a time well
        // before the reference is refused. With an upload time of 2000, images at 1990 and 2030
        // are 10 and 30 away, and the first is taken.
        const long long d = std::llabs(infos[i].time.toSecsSinceEpoch() - record.UploadTime);
        if (nearest < 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    // `nearest` is still -1 when no image has the name, which makes an empty list a FAIL.
    if (nearest < 0 || best >= imageWindow()) {
        trace.m_returnText = "FAIL";
        return FAIL;
    }
    record.ServerImageID = infos[nearest].id;
    // The service's own time replaces the local one, so a later search by id measures from the
    // stored time and finds a difference of 0 while the image is unchanged.
    record.UploadTime = static_cast<std::int32_t>(infos[nearest].time.toSecsSinceEpoch());
    trace.m_returnText = "SUCCESS";
    return SUCCESS;
}
