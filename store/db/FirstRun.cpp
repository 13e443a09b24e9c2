#include "store/db/FirstRun.h"

#include "core/settings/Settings.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QDir>
#include <QFileInfo>

namespace zel::store {

namespace {
const QString kSettings = QStringLiteral("Settings");

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}
} // namespace

QString DefaultCataloguePath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = homeFolder() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/haldorin/ZEL.MDB");
}

QString DefaultGalleriesFolder()
{
    return homeFolder() + QStringLiteral("/Pictures/Galleries");
}

bool PrepareFirstRun(QString* report)
{
    using namespace zel::profile;
    // A settings file that can't be read is left to zunt, which keeps a copy,
    // writes the defaults and tells the user: read here, it would be set
    // aside without a word and zunt would find a fresh file.
    if (!zel::reg::Registry::unreadableReason(zel::reg::Root::CurrentUser).isEmpty()) {
        if (report)
            report->clear();
        return true;
    }
    // Lines of the settings left out as damaged may have held the paths: a
    // new catalogue or folder made now would leave the studio's own unused.
    const bool damaged = zel::reg::Registry::linesLeftOut(zel::reg::Root::CurrentUser);
    QStringList done;
    auto fail = [&](const QString& why) {
        if (report)
            *report = why;
        return false;
    };
    // Paths lost with a damaged line are read back from the copy kept of the
    // file; else, while the damage is there, zunt asks for them.
    AppSettings paths;
    paths.DB = GetProfileString(kSettings, QStringLiteral("DB"));
    paths.GALLERIES = GetProfileString(kSettings, QStringLiteral("GALLERIES"));
    const bool dbMissing = paths.DB.isEmpty();
    const bool galleriesMissing = paths.GALLERIES.isEmpty();
    if ((dbMissing || galleriesMissing) && zel::settings::RecoverDatabasePaths(paths)) {
        if (dbMissing && !paths.DB.isEmpty())
            done << QStringLiteral("catalogue %1 read back from the copy kept of the settings").arg(paths.DB);
        if (galleriesMissing && !paths.GALLERIES.isEmpty())
            done << QStringLiteral("galleries folder %1 read back from the copy kept of the settings")
                        .arg(paths.GALLERIES);
    }
    const auto leftToZunt = [&](const QString& member, const QString& what) {
        if (!member.isEmpty())
            return true;
        if (!damaged)
            return false;
        done << QStringLiteral("no %1 set: the settings file has lines that can't be read, zunt asks for it")
                    .arg(what);
        return true;
    };
    if (dbMissing && !leftToZunt(paths.DB, QStringLiteral("catalogue"))) {
        const QString path = DefaultCataloguePath();
        if (QFileInfo::exists(path)) {
            done << QStringLiteral("kept the catalogue %1").arg(path);
        } else {
            QString why;
            if (!CreateCatalogueFile(path, &why))
                return fail(QStringLiteral("cannot create the catalogue %1: %2").arg(path, why));
            done << QStringLiteral("created the catalogue %1").arg(path);
        }
        if (!WriteProfileString(kSettings, QStringLiteral("DB"), path))
            return fail(QStringLiteral("cannot store the catalogue's path in the settings"));
    }
    if (galleriesMissing && !leftToZunt(paths.GALLERIES, QStringLiteral("galleries folder"))) {
        const QString folder = DefaultGalleriesFolder();
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create the galleries folder %1").arg(folder));
        if (!WriteProfileString(kSettings, QStringLiteral("GALLERIES"), folder))
            return fail(QStringLiteral("cannot store the galleries folder in the settings"));
        done << QStringLiteral("galleries folder %1").arg(folder);
    }
    // The service's time-outs (ms). Without them every wait is 1 s, too
    // short for a full-size photo on a slow line: the service may take that
    // long to store it once the last byte has left. Long sessions carry the
    // uploads; the short one the service's other calls.
    static const struct
    {
        const char* name;
        int ms;
    } timeouts[] = {
        {"InetTM_LConnect", 30000}, {"InetTM_LSend", 60000}, {"InetTM_LRecv", 120000},
        {"InetTM_SConnect", 30000}, {"InetTM_SSend", 30000}, {"InetTM_SRecv", 60000},
    };
    QStringList written;
    for (const auto& t : timeouts) {
        const QString name = QString::fromLatin1(t.name);
        if (GetProfileInt(kSettings, name, 0) > 0)
            continue;
        if (!WriteProfileInt(kSettings, name, t.ms))
            return fail(QStringLiteral("cannot store the time-out %1 in the settings").arg(name));
        written << name;
    }
    if (!written.isEmpty())
        done << QStringLiteral("time-outs %1").arg(written.join(QStringLiteral(", ")));
    if (report)
        *report = done.join(QStringLiteral("; "));
    return true;
}

} // namespace zel::store
