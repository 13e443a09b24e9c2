#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <cstdint>

// The settings record of zunt: every value of the profile section "Settings"
// that the program keeps in memory, with the service connection block and
// the auto-fulfilment values. Field names are the registry value names.
//
// The record is process-wide (`zel::appSettings()`); the application object
// fills it at start-up and the settings dialogs copy it in and out on the UI
// thread. A worker thread copies what it needs before it starts.

// The service connection block. Times are milliseconds unless said.
struct InetSettings
{
    // Long sessions (uploads).
    std::uint32_t InetTM_LConnect = 0;
    std::uint32_t InetTM_LSend = 0;
    std::uint32_t InetTM_LRecv = 0;
    // Short session: the values the session uses ...
    std::uint32_t ShortConnect = 0;
    std::uint32_t ShortSend = 0;
    std::uint32_t ShortRecv = 0;
    // ... and the copy that is stored; both are equal after loading, and the
    // time-outs dialog writes both.
    std::uint32_t InetTM_SConnect = 0;
    std::uint32_t InetTM_SSend = 0;
    std::uint32_t InetTM_SRecv = 0;
    std::uint32_t RetryCount = 3; // GET retries, always 3, not stored
    std::uint32_t Inet_SilentDelay = 0;
    std::uint32_t Inet_ShortUserDelay = 0;
    std::uint32_t Inet_LongUserDelay = 0;
    std::uint32_t Inet_TimerPeriod = 0;
    // Error injection counters (test aids).
    std::uint32_t Inet_GenerErrGet = 0;
    std::uint32_t Inet_GenerErrPost = 0;
    std::uint32_t Inet_GenerErrSync = 0;
    std::uint32_t Inet_GenerErrFSU = 0;
    std::uint32_t Inet_FSI_UploadDelay = 0;
    std::uint32_t Inet_ChunkValue = 0; // bytes
    std::uint32_t Inet_Image_Indent = 0;
    bool Inet_FTP_upload = false;
    bool Inet_FTP_passive_mode = false;
    std::uint32_t Inet_FTP_timeout = 0; // seconds
    bool TestUpload = false;            // set by the time-outs dialog only; never stored
    QString Inet_FTP_host;
    QString Inet_FTP_user;
    QString Inet_FTP_pwd;
    QString Inet_FTP_dir;

    bool operator==(const InetSettings&) const = default;
};

struct AFSettings
{
    std::uint32_t AF_zero_time = 0;         // seconds since 1970
    std::uint32_t AF_time_interval = 21600; // seconds; taken as stored
    bool AF_is_on = false;
    bool AF_co_only = false;
    bool AF_on_startup = false;

    bool operator==(const AFSettings&) const = default;
};

struct AppSettings
{
    QString DB;        // database file path
    QString GALLERIES; // galleries folder
    QString LastFolder;
    QString VelmoraURL;
    QString VelmoraUSER;
    QString VelmoraPassword;
    QString ExternalViewer;

    // Colours as 0x00BBGGRR.
    std::uint32_t ClrBkGround = 0;
    std::uint32_t ClrSelTab = 0;
    std::uint32_t ClrUnselTab = 0;
    std::uint32_t ClrSelTabText = 0;
    std::uint32_t ClrUnselTabText = 0;
    std::uint32_t ClrWaitingOrder = 0;
    std::uint32_t ClrDoneOrder = 0;

    QString TabFontFace;
    int TabFontHeight = 0; // minus ten times the stored value
    int TabHeight = 0;

    int LeadQuality = 0;    // 0..255
    int ResizeParam = 0;    // 0, 2 or 4
    int LargeTN_cx = 0;
    int LargeTN_cy = 0;

    bool LeftPanelSkin = false;
    bool Splash = false;
    int Logging = 0; // 0 off, 1 file only, 2 and above file and viewer
    int MonitoringInterval = 0;
    bool VelmoraDump = false;
    int NetworkBranch = 0;
    bool Velmra_Error_checking = false;
    int OldestLog = 0; // days
    int ExifStampProcessing = 0;

    InetSettings Inet;
    AFSettings AF;

    bool operator==(const AppSettings&) const = default;
};

namespace zel {

// The record the application object owns for the whole run.
AppSettings& appSettings();

namespace settings {

// The profile section of almost every value.
inline const QString kSection = QStringLiteral("Settings");

// The FTP host used when none is stored.
inline const QString kDefaultFtpHost = QStringLiteral("ftp.velmora.net");
inline const QString kDefaultHttpBoundary = QStringLiteral("----1o7o4357030g2");

// Loaders and savers over a record. `LoadSettings` also loads the Inet and
// AF blocks and hands the logging mode to the log writer.
// Reads the record; when the settings file could not be read (it has been
// kept aside by the registry), writes the defaults it read in its place.
void LoadSettings(AppSettings& s);
// Writes what the registry had to say while the settings were read (a file
// kept aside, values of the wrong type) to the log, once it is open.
void logRegistryNotices();
// When the settings file could not be read and the registry moved it aside
// (at any read since the last call), makes sure the defaults are written in
// its place and returns the notice that says so, with where the copy is
// kept; the same text waits for the log among the registry's notices. Empty
// when nothing was moved aside; taking it empties it, so it is told once.
QString TakeSettingsReset();
// Tells the registry the keys of this program's profile and the names of the
// values it files under "Settings", so that values after a header damage made
// unreadable keep their key. Called once the profile's application is set,
// before the settings are first read.
void describeSettingsKeys();
// The notices of settings left out of a damaged settings file, with where
// the file as it was is kept, that the user has not been told of (whichever
// program read the damage first); the same texts wait for the log among the
// registry's notices. Empty when there are none; taking them empties them.
QStringList TakeSettingsDamage();
// "DB" and "GALLERIES" as the copies kept of a damaged settings file hold
// them, for each member that is empty: a path is taken when it names an
// existing file (folder) and written back; true when one was.
bool RecoverDatabasePaths(AppSettings& s);
void LoadInetSettings(AppSettings& s);
void LoadAFSettings(AppSettings& s);
void SaveSettings(const AppSettings& s);
void SaveInetSettings(const AppSettings& s);
void SaveAFSettings(const AppSettings& s);
void SaveGalleriesFolder(const AppSettings& s);

// "DB" and "GALLERIES": each value is taken only when it names an existing
// file (folder). Returns true when both were valid.
bool LoadDatabasePathValues(AppSettings& s);
void SaveDatabasePaths(const AppSettings& s);

// "VelmoraURL", "VelmoraUSER", "VelmoraPassword": non-empty values are taken.
// Returns true when all three were present and non-empty.
bool LoadServiceAccountValues(AppSettings& s);
void SaveServiceAccount(const AppSettings& s);

// Tells the log writer which texts are passwords, so that no log line or
// live record carries them. Called by every loader and saver that touches
// the account or FTP password; a dialog that changes them calls it too.
void protectPasswords(const AppSettings& s);

QString GetShopperID();
void SetShopperID(const QString& id);
// The multipart boundary; an empty stored value is replaced by the default.
QString GetHttpBoundary();
// "ZEL_" and the registry's build text, or the program's product version.
QString GetSourceName();

// The tile size of the tile view ("TileSize_cx", "TileSize_cy"): 60 x 60
// unless both stored values are 1 or more.
struct TileSize
{
    int cx = 60;
    int cy = 60;
};
TileSize tileSize();
void setTileSize(TileSize size);

} // namespace settings
} // namespace zel
