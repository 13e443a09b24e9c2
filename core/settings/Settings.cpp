/*
 * Moves settings between the stored profile and the in-memory record. The loaders replace most
 * out-of-range values as they read; the savers do no range checks and write what the record holds.
 * Database paths and the service account have loaders of their own, which leave a member alone
 * when nothing usable is stored. The account should be loaded before the connection block, because
 * empty FTP credentials are filled from it. When the registry has moved an unreadable file aside,
 * defaults are saved in its place and a notice is held in g_resetText until it is taken.
 */
#include "core/settings/Settings.h"

// Local
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/sys/Version.h"

// System
#include <mutex>
#include <utility>

using zel::profile::GetProfileInt;
using zel::profile::GetProfileString;
using zel::profile::WriteProfileInt;
using zel::profile::WriteProfileString;

namespace zel {

AppSettings& appSettings()
{
    // Built on the first call, and the same object is returned from then on. The reference comes
    // without a lock, unlike the tile size below, which has its own mutex.
    static AppSettings settings;
    return settings;
}

namespace settings {

namespace {

int readInt(const char* name, int defaultValue)
{
    return GetProfileInt(kSection, QString::fromLatin1(name), defaultValue);
}

QString readText(const char* name, const QString& defaultValue = QString())
{
    return GetProfileString(kSection, QString::fromLatin1(name), defaultValue);
}

void writeInt(const char* name, int value)
{
    WriteProfileInt(kSection, QString::fromLatin1(name), value);
}

// The profile stores signed integers, so a value above 0x7FFFFFFF goes in as a negative number
// with the same bits: 0xFFFFFFFF is stored as -1. A loader that casts straight back, as the colour
// reads do, gets 0xFFFFFFFF again.
void writeUInt(const char* name, std::uint32_t value)
{
    WriteProfileInt(kSection, QString::fromLatin1(name), static_cast<int>(value));
}

void writeText(const char* name, const QString& value)
{
    WriteProfileString(kSection, QString::fromLatin1(name), value);
}

// "0 or below -> default": the connection values are never allowed to be 0.
std::uint32_t positiveOr(const char* name, int fallback, int absentValue = 0)
{
    // With absentValue left at 0, a missing entry takes the same path as a stored 0 or -5 and
    // comes out as the fallback; a stored 1 is kept.
    const int v = readInt(name, absentValue);
    return static_cast<std::uint32_t>(v <= 0 ? fallback : v);
}

// Unlike positiveOr, 0 is a valid result here, and a negative value becomes 0 instead of a
// default. It has to be caught before the cast, which would turn -1 into 4294967295.
std::uint32_t notNegative(const char* name, int absentValue = 0)
{
    const int v = readInt(name, absentValue);
    return static_cast<std::uint32_t>(v < 0 ? 0 : v);
}

// Guards g_tileSize, which is kept outside the settings record so that tileSize and setTileSize
// can lock it by themselves.
std::mutex g_tileMutex;
TileSize g_tileSize;

// What the user and the log are told of a settings file that could not be
// read, until it is taken. UI thread.
QString g_resetText;

// Writes the defaults (what was read from a file that is gone) in place of
// the file the registry moved aside, and words the notice of it.
void writeDefaultsFor(const zel::reg::Registry::KeptAside& kept, const AppSettings& defaults)
{
    // SaveSettings covers only its own values. The Inet and AF entries stay absent from the new
    // file, and their loaders give the defaults for them until those blocks are saved.
    SaveSettings(defaults);
    // The three-argument form of arg fills all the places in one pass, so a file name that itself
    // contains "%2" is not taken for a placeholder, as it could be with chained calls.
    g_resetText =
        QStringLiteral("The settings file %1 could not be read (%2). It is kept as %3, and the default "
                       "settings were written in its place.")
            .arg(kept.file, kept.reason, kept.copy);
    zel::reg::Registry::addNotice('E', g_resetText);
}

} // namespace

// Fills the record value by value, then the Inet and AF blocks. DB, GALLERIES and the three
// account members are not read here and keep what the caller's record holds, so their own loaders
// can run before this one. The tile size and the logging mode go to process-wide state as well as,
// or instead of, the record.
void LoadSettings(AppSettings& s)
{
    s.ClrBkGround = static_cast<std::uint32_t>(readInt("ClrBkGround", 0x9C958D));
    s.ClrSelTab = static_cast<std::uint32_t>(readInt("ClrSelTab", 0x9C958D));
    s.ClrUnselTab = static_cast<std::uint32_t>(readInt("ClrUnselTab", 0x615C56));
    s.ClrSelTabText = static_cast<std::uint32_t>(readInt("ClrSelTabText", 0xF0F0F0));
    s.ClrUnselTabText = static_cast<std::uint32_t>(readInt("ClrUnselTabText", 0xF0F0F0));
    s.TabFontFace = readText("TabFontFace", QStringLiteral("Arial"));
    s.TabFontHeight = -10 * readInt("TabFontHeight", 11);
    s.TabHeight = readInt("TabHeight", 40);
    s.ClrWaitingOrder = static_cast<std::uint32_t>(readInt("ClrWaitingOrder", 0x9EA1EF));
    s.ClrDoneOrder = static_cast<std::uint32_t>(readInt("ClrDoneOrder", 0xCBA2A7));
    s.ExternalViewer = readText("ExternalViewer");

    const int quality = readInt("LeadQuality", 32);
    // An out-of-range value goes back to the default and is not clamped to the nearest limit: 300
    // gives 32, not 255, while 0 and 255 are kept.
    s.LeadQuality = (quality < 0 || quality > 255) ? 32 : quality;
    const int resize = readInt("ResizeParam", 4);
    s.ResizeParam = (resize == 0 || resize == 2 || resize == 4) ? resize : 4;
    const int logging = readInt("Logging", 0);
    s.Logging = logging < 0 ? 0 : logging;
    // The two flags treat negatives differently: a stored -1 reads as false here, but as true for
    // Splash below, which accepts anything other than 0.
    s.LeftPanelSkin = readInt("LeftPanelSkin", 0) > 0;
    s.Splash = readInt("Splash", 0) != 0;
    s.LastFolder = readText("LastFolder");

    const int tileCx = readInt("TileSize_cx", 60);
    const int tileCy = readInt("TileSize_cy", 60);
    // The two sides are taken together or not at all: a stored 0 x 80 leaves the current tile size
    // unchanged.
    if (tileCx >= 1 && tileCy >= 1)
        setTileSize({tileCx, tileCy});

    // Only the width is read: both sides of the large thumbnail take it.
    const int large = readInt("LargeTN_cx", 500);
    // Anything under 400 goes to 500, not to 400: 399 gives 500, while 400 is kept.
    s.LargeTN_cx = s.LargeTN_cy = large < 400 ? 500 : large;

    const int interval = readInt("MonitoringInterval", 100);
    // A missing entry reads as 100, but a stored value out of range becomes 0: 998 is kept, 999
    // and -1 both give 0.
    s.MonitoringInterval = (interval < 0 || interval >= 999) ? 0 : interval;
    s.VelmoraDump = readInt("VelmoraDump", 0) == 1;
    const int oldest = readInt("OldestLog", 60);
    s.OldestLog = (oldest < 1 || oldest > 366) ? 60 : oldest;
    const int exif = readInt("ExifStampProcessing", 2);
    s.ExifStampProcessing = (exif < 0 || exif > 2) ? 2 : exif;
    const int branch = readInt("NetworkBranch", 0);
    s.NetworkBranch = (branch < 0 || branch > 1) ? 0 : branch;

    zel::trace::setLoggingMode(s.Logging);

    LoadInetSettings(s);
    LoadAFSettings(s);
    // Checked after all the reads above, since a read is what makes the registry move the file
    // aside. By now the record holds the defaults those reads returned, and they are what gets
    // written.
    if (const auto kept = zel::reg::Registry::takeKeptAside())
        writeDefaultsFor(*kept, s);
}

QString TakeSettingsReset()
{
    // A file moved aside by an earlier read (start-up reads the database
    // paths first) gets its defaults now.
    if (const auto kept = zel::reg::Registry::takeKeptAside()) {
        // A separate record, so that the caller's live settings are not overwritten with defaults.
        AppSettings defaults;
        LoadSettings(defaults); // the file is gone: every value reads as its default
        // The kept file was already taken from the registry above, so the check at the end of
        // LoadSettings does not see it again and the writing has to be done here.
        writeDefaultsFor(*kept, defaults);
    }
    // Also returns a text left by an earlier LoadSettings, and leaves an empty one behind so that
    // the next call reports nothing.
    return std::exchange(g_resetText, QString());
}

// The names must match the strings passed to the read and write helpers exactly, odd spellings
// included. A value newly stored under "Settings" has to be added here too, or the registry cannot
// tell which key it belongs to after damage. Sections with an empty list are made known by key
// alone.
void describeSettingsKeys()
{
    using zel::profile::sectionKey;
    // clang-format off
    static const char* const settingsNames[] = {
        "DB", "GALLERIES", "LastFolder", "VelmoraURL", "VelmoraUSER", "VelmoraPassword", "ExternalViewer",
        "ClrBkGround", "ClrSelTab", "ClrUnselTab", "ClrSelTabText", "ClrUnselTabText", "TabFontFace",
        "TabFontHeight", "TabHeight", "ClrWaitingOrder", "ClrDoneOrder", "LeadQuality", "ResizeParam", "Logging",
        "LeftPanelSkin", "Splash", "TileSize_cx", "TileSize_cy", "LargeTN_cx", "LargeTN_cy", "MonitoringInterval",
        "VelmoraDump", "OldestLog", "ExifStampProcessing", "NetworkBranch", "Velmra_Error_checking",
        "InetTM_LConnect", "InetTM_LSend", "InetTM_LRecv", "InetTM_SConnect", "InetTM_SSend", "InetTM_SRecv",
        "Inet_FSI_UploadDelay", "Inet_Image_Indent", "Inet_SilentDelay", "Inet_ShortUserDelay",
        "Inet_LongUserDelay", "Inet_TimerPeriod", "Inet_ChunkValue", "Inet_GenerErrGet", "Inet_GenerErrPost",
        "Inet_GenerErrSync", "Inet_GenerErrFSU", "Inet_FTP_upload", "Inet_FTP_passive_mode", "Inet_FTP_timeout",
        "Inet_FTP_host", "Inet_FTP_user", "Inet_FTP_pwd", "Inet_FTP_dir", "AF_is_on", "AF_zero_time",
        "AF_time_interval", "AF_co_only", "AF_on_startup", "Shopper_ID", "ZELbuild", "LastLogFile", "HTTP_Boundary"};
    // clang-format on
    QStringList names;
    for (const char* name : settingsNames)
        names << QString::fromLatin1(name);
    zel::reg::Registry::setKnownKeys(
        zel::reg::Root::CurrentUser,
        {{sectionKey(kSection), names},
         {sectionKey(QStringLiteral("PrivateSettings")),
          {QStringLiteral("SendChunkSleep"), QStringLiteral("N_Long_WWW_Sessions")}},
         {sectionKey(QStringLiteral("FramePosition")), {QStringLiteral("MainFramePos")}},
         {sectionKey(QStringLiteral("PrintSettings")), {}},
         {sectionKey(QStringLiteral("WorkingSettings")), {}},
         {sectionKey(QStringLiteral("BarState\\Barstate")), {}}});
}

QStringList TakeSettingsDamage()
{
    return zel::reg::Registry::takeUntold(zel::reg::Root::CurrentUser);
}

bool RecoverDatabasePaths(AppSettings& s)
{
    const QString key = zel::profile::sectionKey(kSection);
    bool recovered = false;
    const auto fromCopies = [&](const char* name, QString& member, bool (*exists)(const QString&)) {
        // A member that already holds a path is left alone, so this is of use after
        // LoadDatabasePathValues, which leaves a member untouched when its stored path is missing
        // or invalid.
        if (!member.isEmpty())
            return;
        for (const QString& text :
             zel::reg::Registry::keptTexts(zel::reg::Root::CurrentUser, key, QString::fromLatin1(name))) {
            // The first text that names something existing wins, in the order the registry returns
            // them. If the first copy names a deleted file and the second an existing one, the
            // second is taken and later ones are not looked at.
            if (text.isEmpty() || !exists(text))
                continue;
            member = text;
            writeText(name, text);
            zel::reg::Registry::addNotice(
                'W', QStringLiteral("Settings: %1 read back from the copy kept of the settings file: %2")
                         .arg(QLatin1String(name), text));
            recovered = true;
            return;
        }
    };
    fromCopies("DB", s.DB, [](const QString& p) { return IsExistingFile(p); });
    fromCopies("GALLERIES", s.GALLERIES, [](const QString& p) { return IsExistingFolder(p); });
    return recovered;
}

void logRegistryNotices()
{
    // Taking the notices removes them from the registry, so each is logged once; called before the
    // log is open, they would be used up.
    for (const auto& notice : zel::reg::Registry::takeNotices()) {
        WriteTraceText(notice.severity, zel::trace::level(), "Settings", notice.text);
        // With the settings lost the log is usually off: say it where the
        // user who started the program can see it too.
        if (notice.severity == 'E')
            qWarning("%s", qUtf8Printable(notice.text));
    }
}

void LoadInetSettings(AppSettings& s)
{
    InetSettings& n = s.Inet;
    const int checking = readInt("Velmra_Error_checking", 0);
    s.Velmra_Error_checking = checking == 1;

    n.InetTM_LConnect = positiveOr("InetTM_LConnect", 1000);
    n.InetTM_LSend = positiveOr("InetTM_LSend", 1000);
    n.InetTM_LRecv = positiveOr("InetTM_LRecv", 1000);
    // Sets the value the session uses and the stored copy from a single read, so the two cannot
    // differ after loading.
    n.ShortConnect = n.InetTM_SConnect = positiveOr("InetTM_SConnect", 1000);
    n.ShortSend = n.InetTM_SSend = positiveOr("InetTM_SSend", 1000);
    n.ShortRecv = n.InetTM_SRecv = positiveOr("InetTM_SRecv", 1000);
    n.RetryCount = 3;
    n.Inet_FSI_UploadDelay = positiveOr("Inet_FSI_UploadDelay", 600000);
    n.Inet_Image_Indent = positiveOr("Inet_Image_Indent", 600000);
    n.Inet_SilentDelay = positiveOr("Inet_SilentDelay", 10000);
    n.Inet_ShortUserDelay = positiveOr("Inet_ShortUserDelay", 60000);
    n.Inet_LongUserDelay = positiveOr("Inet_LongUserDelay", 600000);
    n.Inet_TimerPeriod = positiveOr("Inet_TimerPeriod", 1000);
    const int chunk = readInt("Inet_ChunkValue", 10000);
    // The limit itself is rejected: 100 gives 10000, while 101 is kept.
    n.Inet_ChunkValue = static_cast<std::uint32_t>(chunk <= 100 ? 10000 : chunk);
    n.Inet_GenerErrGet = notNegative("Inet_GenerErrGet");
    n.Inet_GenerErrPost = notNegative("Inet_GenerErrPost");
    n.Inet_GenerErrSync = notNegative("Inet_GenerErrSync");
    n.Inet_GenerErrFSU = notNegative("Inet_GenerErrFSU");
    // Not a stored value, so each load of this block clears what the dialog had set.
    n.TestUpload = false;
    n.Inet_FTP_upload = readInt("Inet_FTP_upload", 0) != 0;
    n.Inet_FTP_passive_mode = readInt("Inet_FTP_passive_mode", 0) != 0;
    const int ftpTimeout = readInt("Inet_FTP_timeout", 0);
    // A missing entry and a stored 0 both stay 0; only a negative value becomes 60.
    n.Inet_FTP_timeout = static_cast<std::uint32_t>(ftpTimeout < 0 ? 60 : ftpTimeout);

    n.Inet_FTP_host = readText("Inet_FTP_host");
    if (n.Inet_FTP_host.isEmpty())
        n.Inet_FTP_host = kDefaultFtpHost;
    // The account may not be loaded yet: start-up loads this block a second
    // time after the account so that these fallbacks take effect.
    n.Inet_FTP_user = readText("Inet_FTP_user");
    if (n.Inet_FTP_user.isEmpty())
        n.Inet_FTP_user = s.VelmoraUSER;
    n.Inet_FTP_pwd = readText("Inet_FTP_pwd");
    if (n.Inet_FTP_pwd.isEmpty())
        n.Inet_FTP_pwd = s.VelmoraPassword;
    n.Inet_FTP_dir = readText("Inet_FTP_dir", QStringLiteral("zoziroz"));
    // Comes last, once the fallback has settled which FTP password is in use.
    protectPasswords(s);
}

void LoadAFSettings(AppSettings& s)
{
    const int on = readInt("AF_is_on", 1);
    // A value other than 0 or 1 counts as the default, not as "non-zero is true". A stored 5
    // therefore turns this on, while the same 5 leaves AF_on_startup off, whose default is 0.
    s.AF.AF_is_on = (on < 0 || on > 1) ? true : on == 1;
    const int zero = readInt("AF_zero_time", 0);
    s.AF.AF_zero_time = static_cast<std::uint32_t>(zero < 0 ? 0 : zero);
    // Taken as stored, 0 and negatives included; the timer guards its divisor.
    s.AF.AF_time_interval = static_cast<std::uint32_t>(readInt("AF_time_interval", 21600));
    const int coOnly = readInt("AF_co_only", 1);
    s.AF.AF_co_only = (coOnly < 0 || coOnly > 1) ? true : coOnly == 1;
    const int startup = readInt("AF_on_startup", 0);
    s.AF.AF_on_startup = (startup < 0 || startup > 1) ? false : startup == 1;
}

void SaveSettings(const AppSettings& s)
{
    writeUInt("ClrBkGround", s.ClrBkGround);
    writeUInt("ClrSelTab", s.ClrSelTab);
    writeUInt("ClrUnselTab", s.ClrUnselTab);
    writeUInt("ClrSelTabText", s.ClrSelTabText);
    writeUInt("ClrUnselTabText", s.ClrUnselTabText);
    writeText("TabFontFace", s.TabFontFace);
    writeInt("TabFontHeight", s.TabFontHeight / 10);
    writeUInt("ClrWaitingOrder", s.ClrWaitingOrder);
    writeUInt("ClrDoneOrder", s.ClrDoneOrder);
    writeInt("TabHeight", s.TabHeight);
    writeInt("LeadQuality", s.LeadQuality);
    writeInt("ResizeParam", s.ResizeParam);
    writeInt("LeftPanelSkin", s.LeftPanelSkin ? 1 : 0);
    writeInt("Splash", s.Splash ? 1 : 0);
    writeInt("Logging", s.Logging);
    // The only account value written here; user and password go through SaveServiceAccount.
    // LoadSettings does not read it, so a record saved without LoadServiceAccountValues having run
    // writes whatever URL it holds, an empty one included.
    writeText("VelmoraURL", s.VelmoraURL);
    writeInt("MonitoringInterval", s.MonitoringInterval);
    writeInt("OldestLog", s.OldestLog);
    writeInt("ExifStampProcessing", s.ExifStampProcessing);
    writeInt("NetworkBranch", s.NetworkBranch);
}

void SaveInetSettings(const AppSettings& s)
{
    const InetSettings& n = s.Inet;
    writeUInt("InetTM_LConnect", n.InetTM_LConnect);
    writeUInt("InetTM_LSend", n.InetTM_LSend);
    writeUInt("InetTM_LRecv", n.InetTM_LRecv);
    // Saves the stored copies, not ShortConnect, ShortSend and ShortRecv: a change made only to
    // those is lost at the next load.
    writeUInt("InetTM_SConnect", n.InetTM_SConnect);
    writeUInt("InetTM_SSend", n.InetTM_SSend);
    writeUInt("InetTM_SRecv", n.InetTM_SRecv);
    writeUInt("Inet_SilentDelay", n.Inet_SilentDelay);
    writeUInt("Inet_ShortUserDelay", n.Inet_ShortUserDelay);
    writeUInt("Inet_LongUserDelay", n.Inet_LongUserDelay);
    writeUInt("Inet_TimerPeriod", n.Inet_TimerPeriod);
    writeUInt("Inet_GenerErrGet", n.Inet_GenerErrGet);
    writeUInt("Inet_GenerErrPost", n.Inet_GenerErrPost);
    writeUInt("Inet_GenerErrSync", n.Inet_GenerErrSync);
    writeUInt("Inet_GenerErrFSU", n.Inet_GenerErrFSU);
    writeUInt("Inet_FSI_UploadDelay", n.Inet_FSI_UploadDelay);
    writeUInt("Inet_ChunkValue", n.Inet_ChunkValue);
    writeUInt("Inet_Image_Indent", n.Inet_Image_Indent);
    writeInt("Inet_FTP_upload", n.Inet_FTP_upload ? 1 : 0);
    writeInt("Inet_FTP_passive_mode", n.Inet_FTP_passive_mode ? 1 : 0);
    writeUInt("Inet_FTP_timeout", n.Inet_FTP_timeout);
    // A value equal to its account counterpart is stored empty, so that it
    // keeps following the account.
    const auto sameAs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    writeText("Inet_FTP_host", sameAs(n.Inet_FTP_host, s.VelmoraURL) ? QString() : n.Inet_FTP_host);
    // The case-blind match means that "ann" beside the account "Ann" is stored empty and comes
    // back as "Ann" at the next load.
    writeText("Inet_FTP_user", sameAs(n.Inet_FTP_user, s.VelmoraUSER) ? QString() : n.Inet_FTP_user);
    // A password differing only in case is another password.
    writeText("Inet_FTP_pwd", n.Inet_FTP_pwd == s.VelmoraPassword ? QString() : n.Inet_FTP_pwd);
    writeText("Inet_FTP_dir", n.Inet_FTP_dir);
    writeInt("Velmra_Error_checking", s.Velmra_Error_checking ? 1 : 0);
    protectPasswords(s);
}

void SaveAFSettings(const AppSettings& s)
{
    writeInt("AF_is_on", s.AF.AF_is_on ? 1 : 0);
    writeUInt("AF_zero_time", s.AF.AF_zero_time);
    writeUInt("AF_time_interval", s.AF.AF_time_interval);
    writeInt("AF_co_only", s.AF.AF_co_only ? 1 : 0);
    writeInt("AF_on_startup", s.AF.AF_on_startup ? 1 : 0);
}

void SaveGalleriesFolder(const AppSettings& s)
{
    writeText("GALLERIES", s.GALLERIES);
}

// Judges each path by itself: with a valid DB and a missing galleries folder, DB is still taken,
// GALLERIES keeps its old value and the result is false.
bool LoadDatabasePathValues(AppSettings& s)
{
    const QString db = readText("DB");
    const QString galleries = readText("GALLERIES");
    const bool dbValid = !db.isEmpty() && IsExistingFile(db);
    const bool galleriesValid = !galleries.isEmpty() && IsExistingFolder(galleries);
    if (dbValid)
        s.DB = db;
    if (galleriesValid)
        s.GALLERIES = galleries;
    return dbValid && galleriesValid;
}

// Writes without checking, so an empty member blanks the stored path.
void SaveDatabasePaths(const AppSettings& s)
{
    writeText("DB", s.DB);
    writeText("GALLERIES", s.GALLERIES);
}

bool LoadServiceAccountValues(AppSettings& s)
{
    const QString url = readText("VelmoraURL");
    const QString user = readText("VelmoraUSER");
    const QString password = readText("VelmoraPassword");
    if (!url.isEmpty())
        s.VelmoraURL = url;
    if (!user.isEmpty())
        s.VelmoraUSER = user;
    if (!password.isEmpty())
        s.VelmoraPassword = password;
    protectPasswords(s);
    // Tests what was stored, not what the record now holds: members filled earlier do not make up
    // for a missing entry.
    return !url.isEmpty() && !user.isEmpty() && !password.isEmpty();
}

void SaveServiceAccount(const AppSettings& s)
{
    writeText("VelmoraUSER", s.VelmoraUSER);
    writeText("VelmoraPassword", s.VelmoraPassword);
    protectPasswords(s);
}

void protectPasswords(const AppSettings& s)
{
    // The FTP thread logs in with the password trimmed of blanks, and may log
    // that form: it is a secret as well.
    zel::trace::setSecrets({s.VelmoraPassword, s.Inet.Inet_FTP_pwd, s.VelmoraPassword.trimmed(),
                            s.Inet.Inet_FTP_pwd.trimmed()});
}

QString GetShopperID()
{
    return readText("Shopper_ID");
}

void SetShopperID(const QString& id)
{
    writeText("Shopper_ID", id);
}

QString GetHttpBoundary()
{
    QString boundary = readText("HTTP_Boundary");
    // The default is written back, so the stored entry and the returned text agree from the first
    // call on.
    if (boundary.isEmpty()) {
        boundary = kDefaultHttpBoundary;
        writeText("HTTP_Boundary", boundary);
    }
    return boundary;
}

QString GetSourceName()
{
    const QString build = readText("ZELbuild");
    if (!build.isEmpty())
        return QStringLiteral("ZEL_") + build;
    const auto v = zel::sys::productVersion();
    // Packs the last two version parts into one number: build 2 and revision 5 give 2 * 65536 + 5,
    // so the name is "ZEL_131077".
    const std::uint32_t low = (static_cast<std::uint32_t>(v.build) << 16) | v.revision;
    return QStringLiteral("ZEL_%1").arg(static_cast<int>(low));
}

// Returns a copy made under the lock, so a caller never sees the width of one size with the height
// of another.
TileSize tileSize()
{
    std::lock_guard guard(g_tileMutex);
    return g_tileSize;
}

// Changes only the value in memory and accepts any size; the check for sides of at least 1 is made
// in LoadSettings.
void setTileSize(TileSize size)
{
    std::lock_guard guard(g_tileMutex);
    g_tileSize = size;
}

} // namespace settings
} // namespace zel
