/*
 * Creates a local gallery in steps that stop at the first refusal, with windows reached only
 * through the host's callbacks. A record filled from the stored defaults goes to the profile
 * dialog, then the chosen root and name are checked, the folder is made, and only then is the
 * catalogue row inserted. The panel and the selection come last because they need the id given to
 * that row. Name checking is a separate pair of functions: one returns a code, the other turns it
 * into text.
 */
#include "ui/galleries/GalleryCreation.h"

#include "core/trace/Trace.h"
#include "core/util/Texts.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/db/FolderOverlap.h"

// Qt
#include <QDateTime>
#include <QFile>

// System
#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace zel::galleries {

namespace {

const char* const kGroup = "MiscUtility";

// Its constant false lets a caller trace, show the message and leave in one return statement.
bool failWith(const QString& text, unsigned icon)
{
    WriteTraceText('E', 0, kGroup, text);
    zel::ui::messageBox(text, QString(), zel::ui::MB_OK | icon);
    return false;
}

} // namespace

GalleryRecord NewGalleryRecord(const GalleryDefaults& defaults)
{
    GalleryRecord g;
    // The -1 ids mean not assigned yet; CreateGallery fills in RootID after the dialog and
    // GalleryID just before the insert.
    g.GalleryID = -1;
    g.ServerGalleryID = -1;
    g.RootID = -1;
    g.SeqNumber = 0;
    g.CreationType = 0;
    g.CreationTime = 0;
    g.EventDate = QDateTime::currentDateTime();
    g.UpdateOperation = 0;
    g.ImageCount = 0;
    g.Published = defaults.Published ? 1 : 0;
    g.GalleryType = defaults.GalType;
    g.Category = defaults.Category;
    g.Security = defaults.Security ? 1 : 0;
    g.Pwd = defaults.Pwd;
    g.Searchable = defaults.Searchable ? 1 : 0;
    g.ShowCaption = defaults.ShowCaption ? 1 : 0;
    g.Background = defaults.Background;
    g.ImagesPage = defaults.ImagesPage;
    g.Proof = defaults.Proof;
    return g;
}

// The trimming changes the caller's string even when the name is refused. The first failing test
// decides the code: " con " becomes "con" and gives 310, while "a:" gives 309.
int CheckGalleryName(QString& name, CZELDB& db)
{
    name = name.trimmed();
    if (name.isEmpty())
        return GalleryNameEmpty;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar c : name)
        if (forbidden.contains(c))
            return GalleryNameBadCharacter;
    static const char* const reserved[] = {".",    "..",   "com1", "com2", "com3", "com4", "lpt1",
                                           "lpt2", "lpt3", "lpt4", "aux",  "con",  "prn"};
    // Only a whole-name match counts, so "CON" is refused but "con1" passes.
    for (const char* r : reserved)
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return GalleryNameReserved;
    if (db.GetGalleryByName(name))
        return GalleryNameLoaded;
    return GalleryNameOk;
}

QString GalleryNameMessage(int code, const QString& name)
{
    switch (code) {
    case GalleryNameEmpty:
        return QStringLiteral("Please specify gallery name.");
    case GalleryNameBadCharacter:
        return QStringLiteral(
            "The gallery name can not contain any of the following characters\n\t\t\\ / : * ? \" < > |");
    case GalleryNameReserved:
        return QStringLiteral("The gallery name can not be such as\n\n\t\".\", \"..\",\"com1\" etc");
    case GalleryNameLoaded:
        return QStringLiteral("Gallery %1 already exists. Please select another name").arg(name);
    // GalleryNameOk and unknown codes give a null string.
    default:
        return {};
    }
}

bool CreateGallery(CZELDB& db, const GalleryHost& host, bool select)
{
    ZELTrace trace("CreateGallery", kGroup);
    // Preset so that every early return leaves "false" in place; only the last step replaces it.
    trace.m_returnText = QStringLiteral("false");
    if (host.canLeaveContent && !host.canLeaveContent())
        return false;

    // Kept unchanged for the comparison that decides whether the defaults need saving.
    const GalleryDefaults before = db.Defaults();
    GalleryDefaults defaults = before;
    GalleryRecord gallery = NewGalleryRecord(defaults);
    int rootId = db.GetCurrentRootID();
    // Unlike the other callbacks, a missing dialog ends the creation, just as a cancel does.
    if (!host.editProfile || !host.editProfile(gallery, rootId, defaults))
        return false;

    // The last choices become the next new gallery's defaults.
    defaults.Published = gallery.Published != 0;
    defaults.ImagesPage = gallery.ImagesPage;
    defaults.Proof = gallery.Proof;
    if (!(defaults == before))
        db.SaveGalleryDefaults(defaults);

    // The chosen root becomes current before the checks below, so it stays current even if one of
    // them refuses.
    if (rootId != db.GetCurrentRootID()) {
        db.SetCurrentRoot(rootId);
        if (host.setGalleriesFolder)
            host.setGalleriesFolder(db.GetCurrentRootPath());
    }
    gallery.RootID = rootId;

    QString stored = gallery.Name;
    int foundRoot = -1;
    if (db.FindGalleryByName(stored, foundRoot)) {
        // foundRoot still at -1 after a match selects the message asking for a synchronization;
        // another value means the plain duplicate message.
        if (foundRoot == -1)
            return failWith(
                QStringLiteral("Gallery '%1' exists on Velmora yet.\nPlease synchronize with Velmora, "
                               "and then repeat")
                    .arg(gallery.Name),
                zel::ui::MB_ICONERROR);
        return failWith(QStringLiteral("You already have gallery '%1'").arg(gallery.Name),
                        zel::ui::MB_ICONERROR);
    }

    QString root = db.GetGalleryRootPath(gallery);
    if (root.isEmpty())
        return failWith(QStringLiteral("Cannot find galleries root folder"), zel::ui::MB_ICONERROR);
    // Without the separator, root "/g" and name "Trip" would give "/gTrip", a sibling of the root.
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // Another root's or gallery's folder (a root whose folder has gone
    // included) is never taken for the new gallery.
    if (const auto clash = zel::store::findFolderClash(db, root + gallery.Name, gallery.RootID))
        return failWith(zel::store::folderClashText(root + gallery.Name, clash), zel::ui::MB_ICONERROR);
    // One level only: a root that has gone must not be made again here.
    if (::mkdir(QFile::encodeName(root + gallery.Name).constData(), 0777) != 0)
        return failWith(GetErrorText(errno), zel::ui::MB_ICONINFORMATION);

    gallery.CreationType = 0;
    gallery.CreationTime = std::time(nullptr);
    int id = 0;
    int seq = 0;
    // Asked for only once the folder exists, so a refusal above never gets this far.
    if (!db.GetNextGalleryIDs(id, seq))
        return false;
    gallery.GalleryID = id;
    gallery.SeqNumber = seq;
    if (!db.InsertGallery(gallery))
        return false;
    if (host.addToPanel)
        host.addToPanel(gallery.GalleryID);
    if (select && host.selectGallery)
        host.selectGallery(gallery.GalleryID);
    trace.m_returnText = QStringLiteral("true");
    return true;
}

} // namespace zel::galleries
