#pragma once

#include "service/client/FullSizeBody.h"
#include "service/client/Records.h"
#include "service/client/ServiceSettings.h"
#include "service/client/VelmoraSession.h"

// Qt
#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

// System
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The one door of zunt to the online photo service: it owns the sessions
// (one short session for the user-interface thread, a pool of long ones for
// uploads), carries out GET and form POST requests with their retries, and
// has one method per endpoint of the service.
//
// A null session handed to any method is a failed connection: GETs answer
// ABORT, POSTs false.
class CVelmoraServer
{
public:
    static constexpr int MaxLongSessions = 10;
    static constexpr const char* Agent = "Velmora ZEL";

    // Makes a JPEG of an image fitted into a size with a proof watermark kind
    // (-1 none); empty when the image cannot be made. The thumbnail upload
    // calls it for both renditions; `Create_TN_Memory` unless replaced.
    using ThumbnailMaker = std::function<QByteArray(const QString& path, QSize size, int proofKind)>;

    // The two JPEGs of a thumbnail upload: the large rendition with the proof
    // watermark and the 120x120 one; both empty when they cannot be made.
    struct ThumbnailRenditions
    {
        QByteArray large;
        QByteArray small;
    };

    // The question put when a form POST has used up its attempts, with the
    // error text, the countdown and its tick (ms): true to try again. Called
    // on the worker that posts; the answerer goes to the UI thread itself.
    using RetryQuestion = std::function<bool(const QString& errorText, int delayMs, int periodMs)>;
    // Installed once by the program (zunt: the Internet retry dialog), for
    // every client of the process. Without one nobody can answer: the
    // question is logged and answered "give up".
    static void setRetryQuestion(RetryQuestion question);

    CVelmoraServer();
    virtual ~CVelmoraServer();
    CVelmoraServer(const CVelmoraServer&) = delete;
    CVelmoraServer& operator=(const CVelmoraServer&) = delete;

    // The settings are read by workers that may outlive their dialog (one
    // given up on exit or close runs on): each read is a copy taken under a
    // lock, and setting them anew never writes under a reader.
    void SetSettings(const VelmoraSettings& settings);
    // Takes the connection block, the account and the upload values from the
    // application's settings record. The application calls it when it makes
    // the client and whenever a dialog changed those settings. UI thread.
    void LoadSettings();
    VelmoraSettings Settings() const;
    // Changes some of them in place, under the same lock.
    void ChangeSettings(const std::function<void(VelmoraSettings&)>& change);
    // The service's host (the VelmoraURL setting); the base URL is "http://" + host.
    // A worker given up by its dialog may still be reading it while the next
    // dialog sets it: each read takes a copy under a lock.
    void SetBaseUrl(const QString& host);
    QString BaseUrl() const;
    // A maker set here makes each rendition and answers CanMakeThumbnail;
    // the program's own makes both renditions from one decode and answers
    // from the wholeness check, which keeps its verdict on an unchanged file.
    void SetThumbnailMaker(ThumbnailMaker maker)
    {
        m_thumbnailMaker = std::move(maker);
        m_ownMaker = false;
    }
    // Whether a thumbnail of the file can be made (its small rendition): a
    // file without one is not a readable image and is never sent.
    bool CanMakeThumbnail(const QString& filePath) const;
    // The user's text for such a file.
    static QString NoThumbnailText();
    // The user's text for a file whose path holds CR or LF: no upload sends
    // it (NO_THUMBNAIL from the thumbnail upload; no full-size body).
    static QString UnsendableNameText();

    // -- sessions
    CVelmoraSession* GetShortSession();
    void ReleaseShortSession(CVelmoraSession* session, bool close);
    CVelmoraSession* GetLongSession(bool asynchronous);
    void ReleaseLongSession(CVelmoraSession* session, bool close);
    void SetLongSessionCount(int count);
    int LongSessionCount() const;
    // The last error text of the calling thread's endpoint calls.
    QString GetErrorText(CVelmoraSession* session) const;
    QString LastErrorText() const;

    // -- requests
    int Get_Request(CVelmoraSession* session, const QString& url);
    int Get_Request_level_1(CVelmoraSession* session, const QString& url);
    bool Post_Request(CVelmoraSession* session, const QString& url, const QString& form, const PostOperation& op);
    int PostRequest_level_1(CVelmoraSession* session, const QString& url, const QString& form);
    static bool CheckReplyStatus(const CVelmoraSession* session);

    // -- endpoints
    bool RequestCID(CVelmoraSession* session);
    bool CheckUser(CVelmoraSession* session);
    bool GetServerCurrentTime(CVelmoraSession* session, QDateTime& out);
    // The local clock less the service's, in whole seconds, from the time
    // answer; `localNow` is the caller's clock. The service stamps its answer
    // somewhere within the round trip, so the local time is read once the
    // answer is in: a local moment brought to the service's clock is then
    // never later than the service read at it. A slow answer makes a pending
    // upload's reference early by the round trip, never late, and a late
    // reference misses the copy the upload stored.
    bool GetServerClockOffset(CVelmoraSession* session, const std::function<qint64()>& localNow, int& offset,
                              QDateTime& service);
    bool CheckOrder(CVelmoraSession* session, std::vector<int>& ids);
    bool GetServerStorage(CVelmoraSession* session, double& space, double& used);
    int IsGalleryExist(CVelmoraSession* session, int galleryId);
    int GetImageInfoByTag(CVelmoraSession* session, int tag, ServerImageInfo& info);
    int GetImageInfoByName(CVelmoraSession* session, int serverGalleryId, const QString& name,
                           std::vector<ServerImageInfo>& infos);
    bool GetImageModTime(CVelmoraSession* session, int tag, QDateTime& out);
    bool GetErrorsAfter302(CVelmoraSession* session, QString& text);
    int CreateGallery(CVelmoraSession* session, const QString& name);
    bool SetGalleryProfile(CVelmoraSession* session, const GalleryRecord& gallery);
    bool DeleteGallery(CVelmoraSession* session, int galleryId);
    bool DeleteGalleryImage(CVelmoraSession* session, int galleryId, int imageId);

    int SearchServerImage(CVelmoraSession* session, const ImageStatusRecord& record, int& serverImageId);
    int CheckPendingState(CVelmoraSession* session, ImageStatusRecord& record);
    int FindUploadedImageByName(CVelmoraSession* session, ImageStatusRecord& record);

    // -- multipart upload
    // Image id -2 makes the thumbnail body, any other the full-size body.
    // False when the file path cannot stand in a part header, when the
    // full-size body's file cannot be read, or when a thumbnail cannot be
    // made.
    // `renditions`, when given, are the thumbnail's, made beforehand.
    bool BuildUploadForm(int serverGalleryId, int proofKind, const QString& filePath, int imageId, QByteArray& body,
                         const ThumbnailRenditions* renditions = nullptr);
    // Makes the renditions a thumbnail upload sends (the small one only when
    // the large one could be made). Any thread, as the maker allows.
    ThumbnailRenditions MakeThumbnailRenditions(int proofKind, const QString& filePath) const;
    // The full-size body that streams its file: the same bytes as
    // BuildUploadForm's, with the file opened now and read as it is sent.
    // False, with body.ErrorText() for the user, when the path cannot be
    // sent or the file cannot be opened. The dump, when on, is written now.
    bool BuildFullSizeUploadForm(int serverGalleryId, const QString& filePath, int imageId, CFullSizeBody& body);
    int Upload_TN_ToGallery(CVelmoraSession* session, int serverGalleryId, int proofKind, const QString& filePath,
                            int& tag, const ThumbnailRenditions* made = nullptr);
    int Upload_level_1(CVelmoraSession* session, const QString& url, const QString& header, const QByteArray& body);
    QString GetUploadDllPath() const;
    QString UploadContentTypeHeader() const;

protected:
    // Puts the installed retry question; true when it chose Retry.
    virtual bool AskRetry(const QString& errorText);

private:
    // "userid=…&password=…", URL-encoded.
    QString accountForm() const;
    QString accountQuery(const char* path) const;
    void setLastError(const QString& text);
    static QString replyErrorText(const CVelmoraSession* session);
    void clearLastError();
    void sleepSilent() const;
    static QString boundaryOf(const VelmoraSettings& settings);
    QString boundary() const;
    bool makeFullSizeBody(int serverGalleryId, const QString& filePath, int imageId, CFullSizeBody& body) const;
    // The identification window in seconds.
    long long imageWindow() const;

    mutable std::mutex m_settingsLock; // guards m_settings
    VelmoraSettings m_settings;
    mutable std::mutex m_urlLock; // guards m_baseUrl
    QString m_baseUrl;
    ThumbnailMaker m_thumbnailMaker;
    bool m_ownMaker = true; // m_thumbnailMaker is Create_TN_Memory

    mutable std::mutex m_sessionLock; // guards the sessions and their states
    int m_longCount = 1;
    struct Slot
    {
        std::unique_ptr<CVelmoraSession> session;
        int state = 0; // 0 none, 1 open and free, 2 handed out
    };
    Slot m_long[MaxLongSessions];
    // Sessions that were handed out when the pool was set anew: their
    // threads (one given up by its dialog may run on) still use them, so
    // they are closed and freed when given back, never under their user.
    std::vector<std::unique_ptr<CVelmoraSession>> m_retired;
    std::unique_ptr<CVelmoraSession> m_short;
    int m_shortState = 0;

    // The last error text is kept per thread: the synchronisation uploader's
    // calls and the UI thread's run side by side, and each reads its own.
    mutable std::mutex m_errorLock; // guards m_lastErrors
    std::map<std::thread::id, QString> m_lastErrors;
};
