/*
 * Fills a tree with drives, folders, files and network shares, reading a level from disk when it
 * is opened and freeing it when it is collapsed. walkPath finds or selects an item by path and
 * fills levels on its way only when selecting. Commands go through OnCommand to the operations on
 * disk. Watched folders report changes by posted messages, which OnFolderChanged merges into the
 * open levels. History, drag and special nodes are held as raw item pointers, so items have to be
 * removed through deleteItems or deleteAllChildren, which clear those pointers before freeing.
 */
#include "controls/tree/FolderTreeCtrl.h"

#include "controls/tree/FolderWatcher.h"
#include "core/trace/Trace.h"
#include "core/util/Monitoring.h"
#include "core/util/WaitCursor.h"
#include "platform/shell/FolderList.h"
#include "platform/shell/NetworkShares.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PostMessage.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtEndian>

// System
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using zel::shell::DriveKind;

namespace {

// The tag by which GetItemInfo recognises a FolderTreeItem before its static_cast. An item of
// another class with this type would be cast wrongly.
constexpr int kItemType = QTreeWidgetItem::UserType + 150;

// An item owns its data; it is freed with the item.
class FolderTreeItem : public QTreeWidgetItem
{
public:
    FolderTreeItem(const QString& label, std::unique_ptr<CFolderTreeCtrlItemInfo> info)
        : FolderTreeItem(label, std::move(*info))
    {
    }
    // The data lives in the item: one allocation less for each item of a
    // large folder.
    FolderTreeItem(const QString& label, CFolderTreeCtrlItemInfo&& info)
        : QTreeWidgetItem(kItemType), m_info(std::move(info))
    {
        setText(0, label);
    }
    // Gives writable data from a const item, because values such as m_attributes are filled in
    // while the tree is being drawn. The pointer is valid as long as the item lives.
    CFolderTreeCtrlItemInfo* info() const { return &m_info; }
    // Unlike the base class version this copies the item alone, without its children.
    QTreeWidgetItem* clone() const override
    {
        auto* copy = new FolderTreeItem(text(0), CFolderTreeCtrlItemInfo(m_info));
        copy->setIcon(0, icon(0));
        copy->setFlags(flags());
        copy->setChildIndicatorPolicy(childIndicatorPolicy());
        copy->setData(0, Qt::UserRole, data(0, Qt::UserRole));
        return copy;
    }

private:
    mutable CFolderTreeCtrlItemInfo m_info;
};

constexpr int kSharedRole = Qt::UserRole;

const QFileIconProvider& icons()
{
    // Built on the first call and not at program start, when no QApplication would exist yet.
    static const QFileIconProvider provider;
    return provider;
}

// The path of a name in a folder, made in one allocation: folders are read
// an entry at a time.
QString joinPath(const QString& folder, const QString& name)
{
    // "/" already ends in a separator, so "/" and "usr" give "/usr", while "/home" and "a" need
    // one in between: 5 + 1 + 1 = 7 characters. The string starts uninitialised, so the copies
    // below have to cover its whole length.
    const qsizetype slash = folder.endsWith(QLatin1Char('/')) ? 0 : 1;
    QString path(folder.size() + slash + name.size(), Qt::Uninitialized);
    QChar* out = path.data();
    std::memcpy(out, folder.constData(), size_t(folder.size()) * sizeof(QChar));
    if (slash)
        out[folder.size()] = QLatin1Char('/');
    std::memcpy(out + folder.size() + slash, name.constData(), size_t(name.size()) * sizeof(QChar));
    return path;
}

QString withoutTrailingSlash(QString path)
{
    // "/mnt/usb//" becomes "/mnt/usb". The size test keeps "/" from being cut down to an empty
    // path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Case-insensitive wildcard match of '*' and '?'.
bool matchesMask(const QString& name, const QString& mask)
{
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*") || mask.isEmpty())
        return true;
    const QString n = name.toCaseFolded();
    const QString m = mask.toCaseFolded();
    // ni and mi walk through name and mask; starM is the last '*' seen and starN the place in the
    // name where its match ends. On a mismatch the star takes one character more and matching
    // resumes behind it. For "a.jpg" against "*.jpg" the star first takes nothing, fails on 'a',
    // takes it, and the rest matches.
    qsizetype ni = 0, mi = 0, starM = -1, starN = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == QLatin1Char('?') || m[mi] == n[ni])) {
            ++ni;
            ++mi;
        } else if (mi < m.size() && m[mi] == QLatin1Char('*')) {
            starM = mi++;
            starN = ni;
        } else if (starM >= 0) {
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == QLatin1Char('*'))
        ++mi;
    // "name.*" also matches "name", as the old wildcards did.
    if (mi + 2 == m.size() && m[mi] == QLatin1Char('.') && m[mi + 1] == QLatin1Char('*'))
        return true;
    return mi == m.size();
}

// Names that differ only by case can both exist in a folder, so an exact comparison breaks the
// tie. "A.jpg" and "a.jpg" thus get the same order at each reading. nameOrder has to reproduce
// this order.
bool lessName(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// One entry of a folder being read, with the path made once for the filters
// and the item.
struct ListedEntry
{
    QString name;
    QString path;
};

// The order of the entries by lessName of their names. A large folder
// compares long shared prefixes over and over, so each plain ASCII name is
// case-folded once into a key of big-endian words, zero-padded (no name holds
// a zero byte), that compares a word at a time; any other name goes through
// lessName itself.
std::vector<quint32> nameOrder(const std::vector<ListedEntry>& entries)
{
    struct Key
    {
        quint32 offset = 0; // in words
        quint32 words = 0;
        quint32 index = 0;
        bool ascii = true;
    };
    std::vector<Key> keys(entries.size());
    // Lengths are rounded up to whole words of 8 bytes: a name of 5 characters takes (5 + 7) / 8 =
    // 1 word, one of 9 takes 2. All keys share one array, and key.offset says where a key begins.
    size_t total = 0;
    for (const ListedEntry& entry : entries)
        total += (size_t(entry.name.size()) + 7) / 8;
    std::vector<quint64> folded(total);
    size_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString& name = entries[i].name;
        Key& key = keys[i];
        key.index = quint32(i);
        key.offset = quint32(next);
        key.words = quint32((size_t(name.size()) + 7) / 8);
        next += key.words;
        auto* bytes = reinterpret_cast<unsigned char*>(folded.data() + key.offset);
        const QChar* chars = name.constData();
        for (qsizetype c = 0; c < name.size(); ++c) {
            const char16_t u = chars[c].unicode();
            if (u >= 0x80) {
                // The key stays half filled from here on, which does no harm: the sort compares
                // keys only when both names are ASCII.
                key.ascii = false;
                break;
            }
            bytes[c] = uchar(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u);
        }
        // Read as big-endian, the first character becomes the most significant byte, so comparing
        // two integers gives the same result as comparing eight characters from the left.
        for (quint32 w = 0; w < key.words; ++w)
            folded[key.offset + w] = qFromBigEndian(folded[key.offset + w]);
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.ascii && b.ascii) {
            const quint64* wa = folded.data() + a.offset;
            const quint64* wb = folded.data() + b.offset;
            const quint32 common = std::min(a.words, b.words);
            for (quint32 w = 0; w < common; ++w) {
                if (wa[w] != wb[w])
                    return wa[w] < wb[w];
            }
            // With the common words equal, the shorter name fills its last word completely and is
            // a prefix of the longer one, so it goes first: "abcdefgh" before "abcdefgh1".
            if (a.words != b.words)
                return a.words < b.words;
            // Equal keys mean names that are the same apart from case; the exact names decide, as
            // they do in lessName.
            return entries[a.index].name < entries[b.index].name;
        }
        return lessName(entries[a.index].name, entries[b.index].name);
    });
    std::vector<quint32> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

// Reads one folder with getdents64 into the caller's buffer: opendir would
// allocate a buffer and stat the folder on every call, and a tree reads one
// folder for each sub-folder it shows. The callback gets each entry but the
// two dot entries and returns false to stop.
template <typename F> bool listFolder(const QString& path, char* buffer, size_t size, F&& onEntry)
{
    // O_DIRECTORY makes the call fail on anything that is not a folder, and O_CLOEXEC keeps the
    // descriptor out of programs started later. From here on, both ways out of the function have
    // to close it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, size);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            // Records differ in length, so d_reclen leads to the next one. The step is made before
            // the entry is looked at, because the continue statements below would otherwise come
            // back to the same record for ever.
            at += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            // Entries are told apart and named as the image lister does
            // it, so the tree shows the files the views list: dangling
            // links, pipes, devices and names that can't be read again are
            // left out.
            QString name;
            if (!zel::shell::decodeEntryName(n, name))
                continue;
            const zel::shell::EntryKind kind = zel::shell::entryKind(fd, n, d->d_type);
            if (kind == zel::shell::EntryKind::Other)
                continue;
            if (!onEntry(std::move(name), kind == zel::shell::EntryKind::Folder)) {
                ::close(fd);
                return true;
            }
        }
    }
    ::close(fd);
    return true;
}

// A whole folder in few calls.
constexpr size_t kListBuffer = 64 * 1024;

// The folders and files of one folder that the tree lists, unsorted; false
// when the folder cannot be read.
bool readLevel(const CFolderTreeCtrl& tree, const QString& path, std::vector<ListedEntry>& folders,
               std::vector<ListedEntry>& files)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(kListBuffer);
    return listFolder(path, buffer.get(), kListBuffer, [&](const QString& name, bool directory) {
        CFileFindEntry entry{name, joinPath(path, name), directory};
        // The file mask is not applied to folders. HasSubItems makes the same tests and has to
        // stay in step with these, or an expand button would promise entries that this level then
        // leaves out.
        if (directory) {
            if (tree.ShowFolderEntry(entry))
                folders.push_back({std::move(entry.name), std::move(entry.path)});
        } else if (tree.ShowFileEntry(entry) && matchesMask(name, tree.m_strFileMask)) {
            files.push_back({std::move(entry.name), std::move(entry.path)});
        }
        return true;
    });
}

// The item of one listed folder or file, as a folder's level shows it.
QTreeWidgetItem* makeLevelItem(CFolderTreeCtrl& tree, ListedEntry& entry, bool folder, const QIcon& icon)
{
    CFolderTreeCtrlItemInfo info;
    // The strings are moved out of the entry, so the caller can't use its path or name after this
    // call.
    info.m_strPath = std::move(entry.path);
    info.m_strName = std::move(entry.name);
    info.m_bFolder = folder;
    bool hidden = false;
    const QString label = tree.DisplayNameOf(info.m_strPath, info.m_strName, !folder, &hidden);
    info.m_bExtensionHidden = hidden;
    // Both answers need m_strPath and so have to be worked out before info is moved into the item.
    const bool shared = folder && tree.m_bShowSharedOverlay && tree.IsShared(info.m_strPath);
    const bool children = folder && tree.HasSubItems(info.m_strPath);
    auto* item = new FolderTreeItem(label, std::move(info));
    item->setIcon(0, icon);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (shared)
        item->setData(0, kSharedRole, true);
    tree.SetChildrenFlag(item, children);
    return item;
}

// Enough for the first entries of a folder, which is all HasSubItems needs
// most of the time.
constexpr size_t kProbeBuffer = 4096;
zel::shell::DriveKind kindOfPath(const QString& path)
{
    return zel::shell::driveKindOf(path);
}

// An unknown kind has no bit and gives 0, so no mask can hide such a drive in IsDriveShown.
quint32 hideBit(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Removable:
        return DRIVE_HIDE_REMOVABLE;
    case DriveKind::Fixed:
        return DRIVE_HIDE_FIXED;
    case DriveKind::Network:
        return DRIVE_HIDE_REMOTE;
    case DriveKind::CdRom:
        return DRIVE_HIDE_CDROM;
    case DriveKind::Ram:
        return DRIVE_HIDE_RAMDISK;
    case DriveKind::Unknown:
        break;
    }
    return 0;
}

// Mounts the user never browses: the kernel's own file systems, the system's
// run-time folders and read-only package images.
bool isPseudoMount(const zel::shell::MountEntry& entry, DriveKind kind)
{
    // A folder counts with everything below it. The separator added to the prefix keeps "/devices"
    // from being taken for a part of "/dev".
    static const QStringList systemFolders = {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi/EFI"};
    for (const QString& folder : systemFolders) {
        if (entry.mountPoint == folder || entry.mountPoint.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    if (entry.fileSystem == QLatin1String("squashfs"))
        return true;
    // Of the mounts kept in memory, tmpfs and ramfs hold ordinary files and can be browsed; the
    // others of this kind are left out.
    if (kind == DriveKind::Ram)
        return entry.fileSystem != QLatin1String("tmpfs") && entry.fileSystem != QLatin1String("ramfs");
    return false;
}

bool isReadyFolder(const QString& path)
{
    // Listing a folder needs the read right and entering it the search right, so a folder with
    // just one of them is not offered as a drive.
    return ::access(QFile::encodeName(path).constData(), R_OK | X_OK) == 0 && QFileInfo(path).isDir();
}

QString errorOrUnknown(const QString& error)
{
    return error.isEmpty() ? QStringLiteral("Unknown error") : error;
}

// Restores the tree's monitoring flag when a file operation ends.
class MonitoringOff
{
public:
    // The former state is remembered, not assumed: if monitoring was already off, it stays off
    // afterwards, and one of these inside another does not switch it on too early.
    explicit MonitoringOff(CFolderTreeCtrl& tree) : m_tree(tree), m_was(tree.IsMonitoring())
    {
        m_tree.SetMonitoring(false);
    }
    ~MonitoringOff() { m_tree.SetMonitoring(m_was); }

private:
    CFolderTreeCtrl& m_tree;
    bool m_was;
};

} // namespace

// Asks the tree's veto before the current item changes, whatever changes it.
class FolderTreeSelectionModel : public QItemSelectionModel
{
public:
    FolderTreeSelectionModel(QAbstractItemModel* model, CFolderTreeCtrl* tree)
        : QItemSelectionModel(model, tree), m_tree(tree)
    {
    }

    // An invalid index, which means no current item, and the index that is already current pass
    // without asking. m_becoming is set only for the length of the base call, so that select()
    // accepts the new item before currentIndex() reports it.
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (index.isValid() && index != currentIndex() && !allowed(index))
            return;
        // The base selects before it moves the current index.
        m_becoming = index;
        QItemSelectionModel::setCurrentIndex(index, command);
        m_becoming = QPersistentModelIndex();
    }

    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        // Only the current item may be selected; a refused change leaves the
        // view asking to select another one.
        if (command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)) {
            // The early return also skips a Clear contained in the same command, so the old
            // selection survives a refused change.
            for (const QModelIndex& index : selection.indexes()) {
                if (index != currentIndex() && index != m_becoming)
                    return;
            }
        }
        QItemSelectionModel::select(selection, command);
    }
    using QItemSelectionModel::select;

private:
    bool allowed(const QModelIndex& index)
    {
        // Set by refreshLevel while it leaves a folder that has vanished; a refusal would then
        // keep the tree on an item about to be deleted.
        if (m_tree->m_bForcedSelection)
            return true;
        QTreeWidgetItem* from = m_tree->currentItem();
        QTreeWidgetItem* to = m_tree->itemFromIndex(index);
        return m_tree->OnSelectionChanging(from, to);
    }

    CFolderTreeCtrl* m_tree;
    QPersistentModelIndex m_becoming;
};

// Colours compressed and encrypted items, marks shares, and hands a finished
// label edit to the rename instead of writing the label.
class FolderTreeDelegate : public QStyledItemDelegate
{
public:
    explicit FolderTreeDelegate(CFolderTreeCtrl* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        // The drop target is painted like a selected row, while the real selection and the current
        // item stay as they are.
        if (item && item == m_tree->m_pDropTarget)
            option->state |= QStyle::State_Selected;
        // Selected rows keep the highlight's own text colour, on which the special colours might
        // be hard to read.
        if (option->state & QStyle::State_Selected)
            return;
        if (!item)
            return;
        // An item that is both compressed and encrypted gets the colour for compressed when both
        // options are on, since that test comes first.
        if (m_tree->m_bShowCompressed && m_tree->IsCompressedItem(item))
            option->palette.setColor(QPalette::Text, zel::draw::toQColor(m_tree->m_rgbCompressed));
        else if (m_tree->m_bShowEncrypted && m_tree->IsEncryptedItem(item))
            option->palette.setColor(QPalette::Text, zel::draw::toQColor(m_tree->m_rgbEncrypted));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(kSharedRole).toBool())
            return;
        // The share overlay: a small hand-off arrow in the icon's corner.
        const QRect r(option.rect.left(), option.rect.bottom() - 7, 7, 7);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Text), 1));
        painter->setBrush(option.palette.color(QPalette::Base));
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.top() + 1);
        painter->restore();
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        if (!line || !item)
            return;
        // Copied now, because the editor may already be destroyed when the timer below fires.
        const QString text = line->text();
        // The rename may show message boxes; it runs after the editor closed.
        QTimer::singleShot(0, m_tree, [tree = m_tree, item, text] {
            // The item may have been deleted before this runs. Its pointer is therefore just
            // compared with the items of the tree, and used only once it has been found among
            // them.
            QTreeWidgetItemIterator it(tree);
            for (; *it; ++it) {
                if (*it == item) {
                    tree->OnEndLabelEdit(item, text);
                    return;
                }
            }
        });
    }

private:
    CFolderTreeCtrl* m_tree;
};

// The network resource is owned through a unique_ptr, so the copy gets its own. m_attributes is
// not taken over and has its initial value in the copy.
CFolderTreeCtrlItemInfo::CFolderTreeCtrlItemInfo(const CFolderTreeCtrlItemInfo& other)
    : m_strPath(other.m_strPath), m_strName(other.m_strName),
      m_pNetResource(other.m_pNetResource ? std::make_unique<NetworkResource>(*other.m_pNetResource) : nullptr),
      m_bNetworkItem(other.m_bNetworkItem), m_bExtensionHidden(other.m_bExtensionHidden), m_bFolder(other.m_bFolder)
{
}

CFolderTreeCtrl::CFolderTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view must not open a label editor by itself on a click or key. RenameItem opens it,
    // after checking that the item may be renamed.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The mouse handlers below run the tree's own drag, which the view's built-in one would get in
    // the way of.
    setDragEnabled(false);
    setExpandsOnDoubleClick(true);
    setUniformRowHeights(true);
    // QTreeWidget tells of current-item changes only for its first selection
    // model, so the tree listens to its own.
    auto* selection = new FolderTreeSelectionModel(model(), this);
    setSelectionModel(selection);
    connect(selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                onCurrentItemChanged(itemFromIndex(current), itemFromIndex(previous));
            });
    setItemDelegate(new FolderTreeDelegate(this));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // Code that expands or collapses an item itself sets m_bInFill around the call. Without
        // this test the item would be filled or emptied a second time from inside that call.
        if (!m_bInFill)
            OnItemexpanding(item, true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!m_bInFill)
            OnItemexpanding(item, false);
    });
}

CFolderTreeCtrl::~CFolderTreeCtrl()
{
    // The watcher posts to this window: it stops before the window goes.
    UnwatchAll();
    m_watcher.reset();
    m_backList.clear();
    m_forwardList.clear();
    m_pDragItem = m_pDropTarget = m_pPressItem = nullptr;
    // Taking the items out changes the current item. With the connections still in place,
    // onCurrentItemChanged would run in the middle of the destruction.
    disconnect(this, nullptr, this, nullptr);
    selectionModel()->disconnect(this);
    const QList<QTreeWidgetItem*> top = invisibleRootItem()->takeChildren();
    qDeleteAll(top);
}

// ---- options -------------------------------------------------------------

void CFolderTreeCtrl::ShowFileItems(bool show)
{
    m_bShowFiles = show;
    RebuildTree();
}

void CFolderTreeCtrl::ShowNetworkNode(bool show)
{
    m_bShowNetwork = show;
    RebuildTree();
}

void CFolderTreeCtrl::ShowMyComputerNode(bool show)
{
    m_bShowMyComputer = show;
    RebuildTree();
}

// ---- items ---------------------------------------------------------------

CFolderTreeCtrlItemInfo* CFolderTreeCtrl::GetItemInfo(QTreeWidgetItem* item) const
{
    // Null comes back for no item and for an item of another type, so callers can pass
    // currentItem() or a search result without testing it first.
    if (!item || item->type() != kItemType)
        return nullptr;
    return static_cast<FolderTreeItem*>(item)->info();
}

// The flag is the expand button and says nothing about loaded children: a button without children
// marks a level that has not been read yet, which is what FillOrExpand looks for.
bool CFolderTreeCtrl::HasChildrenFlag(QTreeWidgetItem* item) const
{
    return item && item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void CFolderTreeCtrl::SetChildrenFlag(QTreeWidgetItem* item, bool children)
{
    if (item)
        item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicator);
}

QString CFolderTreeCtrl::GetItemPath(QTreeWidgetItem* item) const
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    return info ? info->m_strPath : QString();
}

QString CFolderTreeCtrl::GetSelectionPath() const
{
    return GetItemPath(currentItem());
}

namespace {
// "//host..." names a network resource in this tree, never "/host".
bool isLocalPath(const QString& path)
{
    return !path.isEmpty() && !path.startsWith(QLatin1String("//"));
}
} // namespace

bool CFolderTreeCtrl::IsFile(const QString& path) const
{
    QFileInfo fi(path);
    return isLocalPath(path) && fi.exists() && !fi.isDir();
}

bool CFolderTreeCtrl::IsFileItem(QTreeWidgetItem* item) const
{
    return IsFile(GetItemPath(item));
}

bool CFolderTreeCtrl::IsFolder(const QString& path) const
{
    return isLocalPath(path) && QFileInfo(path).isDir();
}

bool CFolderTreeCtrl::IsFolderItem(QTreeWidgetItem* item) const
{
    return IsFolder(GetItemPath(item));
}

// The list is read on the first request and kept until RebuildTree resets it, as many path tests
// ask for it. A reference obtained here is valid until that reset and must not be stored beyond
// it.
QList<FolderTreeDrive>& CFolderTreeCtrl::drives() const
{
    if (!m_drives)
        m_drives = ListDrives();
    return *m_drives;
}

const QList<FolderTreeDrive>& CFolderTreeCtrl::GetDrives() const
{
    return drives();
}

// The root comes first, then the home folder, then the other mounts sorted by name. Home is listed
// even when it is no mount point of its own, provided that it can be read and is not "/"; its kind
// is that of the mount it lies on.
QList<FolderTreeDrive> CFolderTreeCtrl::ListDrives()
{
    QList<FolderTreeDrive> result;
    const QList<zel::shell::MountEntry> table = zel::shell::readMountTable();
    auto kindOf = [&](const QString& path) {
        const auto entry = zel::shell::mountOf(path, table);
        return entry ? zel::shell::classifyMount(*entry) : DriveKind::Unknown;
    };
    result.append({QStringLiteral("/"), kindOf(QStringLiteral("/"))});
    const QString home = withoutTrailingSlash(QDir::homePath());
    if (home != QLatin1String("/") && isReadyFolder(home))
        result.append({home, kindOf(home)});
    QList<FolderTreeDrive> others;
    for (const zel::shell::MountEntry& entry : table) {
        // Brought into the form without a trailing slash, in which drive paths are compared
        // everywhere in this class.
        const QString point = withoutTrailingSlash(entry.mountPoint);
        if (point == QLatin1String("/") || point == home)
            continue;
        const DriveKind kind = zel::shell::classifyMount(entry);
        if (isPseudoMount(entry, kind) || !isReadyFolder(point))
            continue;
        auto same = std::find_if(others.begin(), others.end(), [&](const FolderTreeDrive& d) { return d.path == point; });
        if (same != others.end())
            same->kind = kind; // the later mount hides the earlier
        else
            others.append({point, kind});
    }
    std::sort(others.begin(), others.end(),
              [](const FolderTreeDrive& a, const FolderTreeDrive& b) { return lessName(a.path, b.path); });
    result.append(others);
    return result;
}

bool CFolderTreeCtrl::IsDriveRoot(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString p = withoutTrailingSlash(path);
    for (const FolderTreeDrive& drive : drives()) {
        if (drive.path == p)
            return true;
    }
    return false;
}

bool CFolderTreeCtrl::IsDriveRootItem(QTreeWidgetItem* item) const
{
    return IsDriveRoot(GetItemPath(item));
}

bool CFolderTreeCtrl::IsCompressed(const QString& path) const
{
    unsigned attributes = 0;
    return !IsDriveRoot(path) && zel::shell::fileAttributes(path, attributes) &&
           (attributes & zel::shell::FILE_ATTRIBUTE_COMPRESSED);
}

bool CFolderTreeCtrl::IsEncrypted(const QString& path) const
{
    unsigned attributes = 0;
    return !IsDriveRoot(path) && zel::shell::fileAttributes(path, attributes) &&
           (attributes & zel::shell::FILE_ATTRIBUTE_ENCRYPTED);
}

bool CFolderTreeCtrl::IsCompressedItem(QTreeWidgetItem* item) const
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!info || info->m_strPath.isEmpty() || info->m_pNetResource)
        return false;
    // Read once per item: drawing asks for every visible row on every paint.
    if (info->m_attributes < 0)
        info->m_attributes = (IsCompressed(info->m_strPath) ? int(zel::shell::FILE_ATTRIBUTE_COMPRESSED) : 0) |
                             (IsEncrypted(info->m_strPath) ? int(zel::shell::FILE_ATTRIBUTE_ENCRYPTED) : 0);
    return info->m_attributes & zel::shell::FILE_ATTRIBUTE_COMPRESSED;
}

bool CFolderTreeCtrl::IsEncryptedItem(QTreeWidgetItem* item) const
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!info || info->m_strPath.isEmpty() || info->m_pNetResource)
        return false;
    // Called for its side effect: it fills m_attributes with both flags if they have not been read
    // yet. After that the encrypted bit can be taken from the same value without touching the disk
    // again.
    IsCompressedItem(item);
    return info->m_attributes & zel::shell::FILE_ATTRIBUTE_ENCRYPTED;
}

bool CFolderTreeCtrl::IsShared(const QString& path) const
{
    return CLocalShareList::instance().IsShared(path);
}

bool CFolderTreeCtrl::IsRemovableDriveRoot(const QString& path) const
{
    if (!IsDriveRoot(path))
        return false;
    const QString p = withoutTrailingSlash(path);
    for (const FolderTreeDrive& drive : drives()) {
        if (drive.path == p)
            return drive.kind == DriveKind::Removable || drive.kind == DriveKind::CdRom;
    }
    return false;
}

bool CFolderTreeCtrl::GetVolumeSerial(const QString& driveRoot, quint32& serial) const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(driveRoot).constData(), &st) != 0)
        return false;
    serial = quint32(st.f_fsid);
    return true;
}

// Paths other than removable or CD-ROM drive roots count as present at once. For those roots the
// file system has to answer and the folder has to be readable; the serial number itself is not
// used here.
bool CFolderTreeCtrl::IsMediaPresent(const QString& path) const
{
    if (!IsRemovableDriveRoot(path))
        return true;
    quint32 serial = 0;
    return GetVolumeSerial(path, serial) && isReadyFolder(withoutTrailingSlash(path));
}

// A drive is hidden when the bit of its kind is set in the mask. A path that is not in the drive
// list is judged by kindOfPath instead.
bool CFolderTreeCtrl::IsDriveShown(const QString& driveRoot) const
{
    const QString p = withoutTrailingSlash(driveRoot);
    for (const FolderTreeDrive& drive : drives()) {
        if (drive.path == p)
            return !(m_dwDriveHideMask & hideBit(drive.kind));
    }
    return !(m_dwDriveHideMask & hideBit(kindOfPath(p)));
}

bool CFolderTreeCtrl::ShowNetworkItem(const CFolderTreeCtrlItemInfo&) const
{
    return true;
}

// The mask for hidden entries applies to files. ShowFolderEntry does not look at it, so hidden
// folders stay in the tree.
bool CFolderTreeCtrl::ShowFileEntry(const CFileFindEntry& entry) const
{
    if (!m_bShowFiles || entry.isDirectory)
        return false;
    return !((m_dwHiddenAttribMask & FILE_HIDE_HIDDEN) && entry.isHidden());
}

bool CFolderTreeCtrl::ShowFolderEntry(const CFileFindEntry& entry) const
{
    return entry.isDirectory && !entry.isDots();
}

// Decides whether an item gets an expand button. The callback returns false at the first entry
// that passes the filters, which ends the reading, so a large folder usually costs one small read.
// A removable drive answers true unread; FillItem looks for its medium when it is opened. A folder
// that can't be read answers false.
bool CFolderTreeCtrl::HasSubItems(const QString& path) const
{
    if (IsRemovableDriveRoot(path))
        return true; // not read in advance
    bool found = false;
    // listFolder reads the records in place through a dirent64 pointer, so the buffer needs the
    // alignment of that type.
    alignas(dirent64) char buffer[kProbeBuffer];
    listFolder(path, buffer, sizeof buffer, [&](const QString& name, bool directory) {
        CFileFindEntry entry{name, joinPath(path, name), directory};
        if (directory ? ShowFolderEntry(entry) : (ShowFileEntry(entry) && matchesMask(name, m_strFileMask)))
            found = true;
        return !found;
    });
    return found;
}

// Compares the labels as shown, which may lack an extension. FindChildItem is the one to use for
// names on disk.
bool CFolderTreeCtrl::HasChildWithText(QTreeWidgetItem* item, const QString& text) const
{
    QTreeWidgetItem* parent = item ? item : invisibleRootItem();
    for (int i = 0; i < parent->childCount(); ++i) {
        // Linux names differ by case: "A.jpg" is not "a.jpg".
        if (parent->child(i)->text(0) == text)
            return true;
    }
    return false;
}

// Goes by m_strName and not by the label, since a label can be shortened or be a drive's display
// name. For a drive m_strName is its full path. A null parent means the top level.
QTreeWidgetItem* CFolderTreeCtrl::FindChildItem(QTreeWidgetItem* parent, const QString& name) const
{
    QTreeWidgetItem* p = parent ? parent : invisibleRootItem();
    for (int i = 0; i < p->childCount(); ++i) {
        const CFolderTreeCtrlItemInfo* info = GetItemInfo(p->child(i));
        if (info && info->m_strName == name)
            return p->child(i);
    }
    return nullptr;
}

int CFolderTreeCtrl::CountChildren(QTreeWidgetItem* item) const
{
    return (item ? item : invisibleRootItem())->childCount();
}

QString CFolderTreeCtrl::DisplayNameOf(const QString& path, const QString& name, bool isFile,
                                       bool* extensionHidden) const
{
    Q_UNUSED(path);
    if (extensionHidden)
        *extensionHidden = false;
    if (!isFile || m_nNameDisplayMode != 0)
        return name; // modes 1 and 2: Linux shows names as they are stored
    // The last dot counts: "photo.jpg" is shown as "photo" and "a.tar.gz" as "a.tar". A dot at the
    // start is no extension, so ".profile" stays whole. The flag set below tells OnEndLabelEdit to
    // put the extension back after a rename.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name;
    if (extensionHidden)
        *extensionHidden = true;
    return name.left(dot);
}

// Other mounts are called by their last folder: "/media/usb" becomes "usb".
QString CFolderTreeCtrl::GetDriveDisplayName(const QString& driveRoot) const
{
    const QString p = withoutTrailingSlash(driveRoot);
    if (p == QLatin1String("/"))
        return QStringLiteral("File System");
    if (p == withoutTrailingSlash(QDir::homePath()))
        return QStringLiteral("Home");
    return QFileInfo(p).fileName();
}

QTreeWidgetItem* CFolderTreeCtrl::InsertFileItem(QTreeWidgetItem* parent,
                                                 std::unique_ptr<CFolderTreeCtrlItemInfo> info, bool shared,
                                                 const QIcon& icon, bool checkChildren)
{
    QString label;
    if (m_bShellNamesForDrives && !info->m_bNetworkItem && IsDriveRoot(info->m_strPath)) {
        label = GetDriveDisplayName(info->m_strPath);
    } else if (info->m_bNetworkItem) {
        label = info->m_strName;
    } else {
        bool hidden = false;
        label = DisplayNameOf(info->m_strPath, info->m_strName, !info->m_bFolder, &hidden);
        info->m_bExtensionHidden = hidden;
    }
    // Without the check the button is simply assumed. EnumNetwork does this for servers, whose
    // shares are looked up when they are opened. The test needs the path and so comes before info
    // is moved into the item.
    const bool children = !checkChildren || HasSubItems(info->m_strPath);
    auto* item = new FolderTreeItem(label, std::move(info));
    item->setIcon(0, icon);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (shared)
        item->setData(0, kSharedRole, true);
    SetChildrenFlag(item, children);
    (parent ? parent : invisibleRootItem())->addChild(item);
    return item;
}

// Copies one item without its children and puts it behind `after`, or at the end if that is null.
// An item of another class is copied as a plain item with just its label.
QTreeWidgetItem* CFolderTreeCtrl::CopyItem(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after)
{
    if (!item)
        return nullptr;
    QTreeWidgetItem* copy;
    if (auto* folderItem = dynamic_cast<FolderTreeItem*>(item)) {
        auto* plain = new FolderTreeItem(item->text(0), CFolderTreeCtrlItemInfo(*folderItem->info()));
        plain->setIcon(0, item->icon(0));
        plain->setFlags(item->flags());
        plain->setData(0, kSharedRole, item->data(0, kSharedRole));
        copy = plain;
    } else {
        copy = new QTreeWidgetItem(QStringList{item->text(0)});
    }
    copy->setChildIndicatorPolicy(item->childIndicatorPolicy());
    QTreeWidgetItem* parent = newParent ? newParent : invisibleRootItem();
    // An `after` that is not a child of the parent has index -1, so the position becomes 0 and the
    // copy is appended below. A sibling at index 2 gives position 3.
    const int at = after ? parent->indexOfChild(after) + 1 : parent->childCount();
    parent->insertChild(at > 0 ? at : parent->childCount(), copy);
    return copy;
}

// Children are appended one after the other and so keep their order. The new parent must not lie
// inside the copied branch: the loop asks for childCount() afresh and would go on copying its own
// copies.
QTreeWidgetItem* CFolderTreeCtrl::CopyBranch(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after)
{
    QTreeWidgetItem* copy = CopyItem(item, newParent, after);
    if (!copy)
        return nullptr;
    for (int i = 0; i < item->childCount(); ++i)
        CopyBranch(item->child(i), copy, nullptr);
    return copy;
}

// ---- deletion --------------------------------------------------------------

void CFolderTreeCtrl::deleteItems(const QList<QTreeWidgetItem*>& items)
{
    if (items.isEmpty())
        return;
    // The whole branch under each item is collected, because the history and the drag may hold a
    // pointer to an item at some depth, not just to the ones named by the caller.
    QSet<QTreeWidgetItem*> gone;
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
        gone.insert(item);
        for (int i = 0; i < item->childCount(); ++i)
            collect(item->child(i));
    };
    for (QTreeWidgetItem* item : items)
        collect(item);
    // Detaching an item can move the current item, which leads to onCurrentItemChanged and from
    // there to pushHistory. m_deleting keeps items on their way out from being added to the
    // history then. The former set is put back at the end, so a deletion started inside another
    // one does not cut its protection short.
    const QSet<QTreeWidgetItem*> before = m_deleting;
    m_deleting.unite(gone);
    // The items are detached first, then forgotten, then freed. Forgetting after detaching also
    // catches pointers that were stored while the view reacted, and forgetting before freeing
    // leaves none to dead items.
    for (QTreeWidgetItem* item : items) {
        if (QTreeWidgetItem* parent = item->parent())
            parent->removeChild(item);
        else
            takeTopLevelItem(indexOfTopLevelItem(item));
    }
    forgetItems([&](const QTreeWidgetItem* i) { return gone.contains(const_cast<QTreeWidgetItem*>(i)); });
    qDeleteAll(items);
    m_deleting = before;
    scheduleWatchSync();
}

// Drops the pointers this class holds to items that are about to go. The predicate is also asked
// about fields that are null and has to answer false for them, as both callers do.
void CFolderTreeCtrl::forgetItems(const std::function<bool(const QTreeWidgetItem*)>& gone)
{
    m_backList.removeIf(gone);
    m_forwardList.removeIf(gone);
    // A drag can't go on without its source or its target, so it is cancelled; nothing is copied
    // or moved on disk.
    if (gone(m_pDragItem) || gone(m_pDropTarget))
        EndDrag(true, Qt::NoModifier);
    if (gone(m_pPressItem))
        m_pPressItem = nullptr;
    if (gone(m_hNetwork))
        m_hNetwork = nullptr;
    if (gone(m_hMyComputer))
        m_hMyComputer = nullptr;
    if (gone(m_hRootFolder))
        m_hRootFolder = nullptr;
}

void CFolderTreeCtrl::DeleteTreeItem(QTreeWidgetItem* item)
{
    if (item)
        deleteItems({item});
}

// Empties an item, or the whole tree for null, and returns how many direct children there were.
// Which of two ways is taken depends on whether the current item is among those that go.
int CFolderTreeCtrl::DeleteChildren(QTreeWidgetItem* item, bool updateFlag)
{
    QTreeWidgetItem* parent = item ? item : invisibleRootItem();
    const int count = parent->childCount();
    if (isBelow(currentItem(), item)) {
        // The current item goes: the view moves it from child to child as
        // they go, one at a time, just as when they are deleted one by one.
        QList<QTreeWidgetItem*> children;
        children.reserve(count);
        for (int i = 0; i < count; ++i)
            children.append(parent->child(i));
        deleteItems(children);
    } else if (count > 0) {
        deleteAllChildren(item);
    }
    // count is the number from before the deletion, so an item that had children keeps its button
    // and can be opened and read again.
    if (updateFlag && item)
        SetChildrenFlag(item, count > 0);
    return count;
}

// Walks up from the item, at any depth. An item is not below itself; a null ancestor or the
// invisible root stands for the whole tree, and a null item is below nothing.
bool CFolderTreeCtrl::isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) const
{
    if (!item)
        return false;
    if (!ancestor || ancestor == invisibleRootItem())
        return true;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

void CFolderTreeCtrl::deleteAllChildren(QTreeWidgetItem* item)
{
    // Taken in one step, the view hears of one removal instead of one per
    // child. No current item is among them, so the selection stays put.
    forgetItems([&](const QTreeWidgetItem* i) { return isBelow(i, item); }); // while they still hang there
    const QList<QTreeWidgetItem*> children = (item ? item : invisibleRootItem())->takeChildren();
    qDeleteAll(children);
    scheduleWatchSync();
}

void CFolderTreeCtrl::removeVanished(QTreeWidgetItem* item)
{
    // Read before the deletion, as the item is freed by the next call.
    QTreeWidgetItem* parent = item->parent();
    DeleteTreeItem(item);
    // The parent keeps its button while any child is left.
    if (parent)
        SetChildrenFlag(parent, parent->childCount() > 0);
}

// ---- reading -----------------------------------------------------------------

QTreeWidgetItem* CFolderTreeCtrl::insertSpecialNode(const QString& label, const QIcon& icon, bool network)
{
    // The path stays empty, which makes file operations such as OpenItem and DeleteItemOnDisk
    // refuse the node. Its button is set unseen; the content is read when the node is opened.
    auto info = std::make_unique<CFolderTreeCtrlItemInfo>();
    info->m_bNetworkItem = network;
    auto* item = new FolderTreeItem(label, std::move(info));
    item->setIcon(0, icon);
    SetChildrenFlag(item, true);
    addTopLevelItem(item);
    return item;
}

// Throws the whole tree away and reads it again. The path and the expanded state of the current
// item are noted before the items go, and SelectPath goes back there as far as the path can still
// be reached. Pointers to items obtained earlier are invalid after this call.
void CFolderTreeCtrl::RebuildTree()
{
    zel::util::WaitCursor wait;
    setUpdatesEnabled(false);
    QTreeWidgetItem* selected = currentItem();
    const QString oldPath = GetItemPath(selected);
    const bool wasExpanded = selected && selected->isExpanded();

    CLocalShareList::instance().Refresh();
    UnwatchAll();
    // Makes the next request read the mount table again, so drives mounted or removed since the
    // last build are taken into account below.
    m_drives.reset();
    QList<QTreeWidgetItem*> top;
    for (int i = 0; i < topLevelItemCount(); ++i)
        top.append(topLevelItem(i));
    deleteItems(top);
    m_hNetwork = m_hMyComputer = m_hRootFolder = nullptr;

    if (m_strRootFolder.isEmpty()) {
        if (m_bShowMyComputer)
            m_hMyComputer = insertSpecialNode(QStringLiteral("Computer"), icons().icon(QFileIconProvider::Computer), false);
        else
            DisplayDrives(nullptr, false);
        if (m_bShowNetwork)
            m_hNetwork = insertSpecialNode(QStringLiteral("Network"), icons().icon(QFileIconProvider::Network), true);
    } else {
        DisplayPath(m_strRootFolder, nullptr, false);
        // With a root folder, one watch entry stands for the whole tree. Without one, drives get
        // theirs when they are opened, in FillItem and FillOrExpand.
        if (CanWatchPath(m_strRootFolder))
            WatchFolder(m_strRootFolder);
    }
    if (!oldPath.isEmpty())
        SelectPath(oldPath, wasExpanded);
    setUpdatesEnabled(true);
}

void CFolderTreeCtrl::UseSystemImageList()
{
    RebuildTree();
}

void CFolderTreeCtrl::DisplayDrives(QTreeWidgetItem* parent, bool redraw)
{
    if (redraw)
        setUpdatesEnabled(false);
    for (const FolderTreeDrive& drive : drives()) {
        if (!IsDriveShown(drive.path))
            continue;
        auto info = std::make_unique<CFolderTreeCtrlItemInfo>();
        info->m_strPath = drive.path;
        // For a drive the name is the full path and not its last part. walkPath relies on this: it
        // looks for "/mnt/data" as a single name among the drives.
        info->m_strName = drive.path;
        info->m_bFolder = true;
        const bool shared = m_bShowSharedOverlay && IsShared(drive.path);
        const QIcon icon = drive.path == withoutTrailingSlash(QDir::homePath())
                               ? icons().icon(QFileIconProvider::Folder)
                               : icons().icon(QFileIconProvider::Drive);
        InsertFileItem(parent, std::move(info), shared, icon, true);
    }
    if (redraw)
        setUpdatesEnabled(true);
}

void CFolderTreeCtrl::DisplayPath(const QString& path, QTreeWidgetItem* parent, bool redraw)
{
    zel::util::WaitCursor wait;
    if (redraw)
        setUpdatesEnabled(false);
    DeleteChildren(parent, false);

    // This branch makes just the node of the root folder. FillOrExpand then leads back into this
    // method with that node as parent, and the contents are listed by the code below.
    if (m_bShowRootFolderNode && !m_strRootFolder.isEmpty() && !parent) {
        auto info = std::make_unique<CFolderTreeCtrlItemInfo>();
        info->m_strPath = withoutTrailingSlash(m_strRootFolder);
        info->m_strName = info->m_strPath;
        info->m_bFolder = true;
        m_hRootFolder = InsertFileItem(nullptr, std::move(info), false, icons().icon(QFileIconProvider::Folder), true);
        // If the root folder is a drive, InsertFileItem may have given it a display name such as
        // "Home"; this node shows its path instead.
        m_hRootFolder->setText(0, withoutTrailingSlash(m_strRootFolder));
        FillOrExpand(m_hRootFolder);
        if (redraw)
            setUpdatesEnabled(true);
        return;
    }

    std::vector<ListedEntry> folders, files;
    readLevel(*this, path, folders, files);
    const QIcon folderIcon = icons().icon(QFileIconProvider::Folder);
    const QIcon fileIcon = icons().icon(QFileIconProvider::File);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(folders.size() + files.size()));
    // Folders come first and files after them, both sorted by name. refreshLevel puts new entries
    // into an existing level in this same order.
    for (const quint32 i : nameOrder(folders))
        items.append(makeLevelItem(*this, folders[i], true, folderIcon));
    for (const quint32 i : nameOrder(files))
        items.append(makeLevelItem(*this, files[i], false, fileIcon));
    // One insertion for the whole level keeps large folders quick.
    if (parent)
        parent->addChildren(items);
    else
        addTopLevelItems(items);
    // Nothing to show, or a folder that can't be read: the button goes, and FillOrExpand will not
    // try to read the level.
    if (items.isEmpty() && parent)
        SetChildrenFlag(parent, false);
    scheduleWatchSync();
    if (redraw)
        setUpdatesEnabled(true);
}

// Decides by what the item stands for, in this order: a drive without a medium is closed and
// emptied, a folder is listed, the Computer node gets the drives, a path that is gone loses its
// item, and what remains is a network node. False can mean that the item was deleted here, so a
// caller must not use it after that.
bool CFolderTreeCtrl::FillItem(QTreeWidgetItem* item)
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!info)
        return false;
    const QString path = info->m_strPath;
    if (!IsMediaPresent(path)) {
        const bool was = m_bInFill;
        // Keeps the collapse handler out, which would otherwise empty the item and drop its watch
        // from within this call.
        m_bInFill = true;
        item->setExpanded(false);
        m_bInFill = was;
        DeleteChildren(item, true);
    } else if (IsFolder(path)) {
        // Children that are already there are kept as they are. Collapsing has removed them, so
        // opening an item by hand normally finds it empty and reads it anew.
        if (item->childCount() == 0)
            DisplayPath(path, item, true);
        if (m_bMonitoring && IsDriveRoot(path))
            WatchFolder(path);
    } else if (item == m_hMyComputer) {
        zel::util::WaitCursor wait;
        if (item->childCount() == 0)
            DisplayDrives(item, false);
    } else if (item != m_hNetwork && !info->m_bNetworkItem) {
        removeVanished(item); // a folder that no longer exists
        return false;
    } else {
        zel::util::WaitCursor wait;
        if (item->childCount() == 0)
            EnumNetwork(item);
    }
    return true;
}

// The way for code, as opposed to the user, to open an item. A level is read only if the button
// promises content and no child is loaded. False means that the item has gone or can't be filled,
// and walkPath then gives up.
bool CFolderTreeCtrl::FillOrExpand(QTreeWidgetItem* item)
{
    if (!item)
        return false;
    if (HasChildrenFlag(item) && item->childCount() == 0 && !FillItem(item))
        return false;
    if (item->childCount() == 0 || item->isExpanded())
        return true;
    const bool was = m_bInFill;
    m_bInFill = true;
    item->setExpanded(true);
    m_bInFill = was;
    // What the expanding notification does besides filling.
    const QString path = GetItemPath(item);
    if (m_bMonitoring && IsDriveRoot(path) && IsFolder(path))
        WatchFolder(path);
    return true;
}

// Expanding fills the item; collapsing frees its children, so the next opening shows the folder as
// it is then, and memory is held only for open branches.
void CFolderTreeCtrl::OnItemexpanding(QTreeWidgetItem* item, bool expand)
{
    if (!item)
        return;
    if (expand) {
        FillItem(item);
        return;
    }
    zel::util::WaitCursor wait;
    const QString path = GetItemPath(item);
    // The watch of a drive lasts as long as the drive is open; expanding it again starts a new
    // one.
    if (IsDriveRoot(path))
        UnwatchFolder(path);
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    // The Network node and its servers, but not the shares. Their button is left as it is, while
    // for other items it is set from whether there were children to remove.
    const bool container = info && info->m_bNetworkItem &&
                           (!info->m_pNetResource || info->m_pNetResource->displayType != RESOURCEDISPLAYTYPE_SHARE);
    if (container)
        DeleteChildren(item, false);
    else
        DeleteChildren(item, true);
}

// ---- network -------------------------------------------------------------------

bool CFolderTreeCtrl::EnumNetwork(QTreeWidgetItem* item)
{
    const CFolderTreeCtrlItemInfo* parentInfo = GetItemInfo(item);
    if (!parentInfo)
        return false;
    // Nothing is searched for on the network: hosts and shares both come from the mount table, so
    // only what is already mounted appears. The Network node gets one item for each host, and a
    // server gets the shares mounted from it.
    const QList<zel::shell::NetworkShare> shares = zel::shell::networkShares(zel::shell::readMountTable());
    bool added = false;
    if (item == m_hNetwork || !parentInfo->m_pNetResource) {
        for (const QString& host : zel::shell::networkHosts(shares)) {
            auto info = std::make_unique<CFolderTreeCtrlItemInfo>();
            info->m_strPath = QStringLiteral("//") + host;
            info->m_strName = host;
            info->m_bNetworkItem = true;
            info->m_pNetResource = std::make_unique<NetworkResource>();
            info->m_pNetResource->displayType = RESOURCEDISPLAYTYPE_SERVER;
            info->m_pNetResource->remoteName = info->m_strPath;
            if (!ShowNetworkItem(*info))
                continue;
            InsertFileItem(item, std::move(info), false, icons().icon(QFileIconProvider::Network), false);
            added = true;
        }
    } else if (parentInfo->m_pNetResource->displayType == RESOURCEDISPLAYTYPE_SERVER) {
        for (const zel::shell::NetworkShare& share : shares) {
            // The path of a server item was made as "//" and the host's name, so the share's host
            // is brought into that form for the comparison.
            if (QStringLiteral("//") + share.host != parentInfo->m_strPath)
                continue;
            auto info = std::make_unique<CFolderTreeCtrlItemInfo>();
            // A share carries its local mount point as path, so it is listed and opened like an
            // ordinary folder. Being marked as a network item, it is still refused by rename and
            // delete.
            info->m_strPath = share.mountPoint;
            info->m_strName = share.name;
            info->m_bNetworkItem = true;
            info->m_bFolder = true;
            info->m_pNetResource = std::make_unique<NetworkResource>();
            info->m_pNetResource->displayType = RESOURCEDISPLAYTYPE_SHARE;
            info->m_pNetResource->remoteName = share.remote;
            info->m_pNetResource->localName = share.mountPoint;
            info->m_pNetResource->provider = share.fileSystem;
            if (!ShowNetworkItem(*info))
                continue;
            InsertFileItem(item, std::move(info), m_bShowSharedOverlay, icons().icon(QFileIconProvider::Folder), true);
            added = true;
        }
    }
    // No server or share was added, so the button goes and the node can't be opened for nothing.
    if (!added)
        SetChildrenFlag(item, false);
    return added;
}

// ---- selecting -----------------------------------------------------------------

bool CFolderTreeCtrl::selectItem(QTreeWidgetItem* item)
{
    // The selection model may refuse the change without a word, so success is read back from
    // currentItem().
    setCurrentItem(item);
    if (currentItem() != item)
        return false;
    scrollToItem(item);
    return true;
}

// Turns the path into a start item and a list of names, then goes down one name at a time. Without
// `select` nothing is read and only items already loaded are found; with it, each step is selected
// and opened, which loads the levels on the way. The const_cast serves that second mode. Null
// means that the path was not reached, though steps before the failure may have been selected.
QTreeWidgetItem* CFolderTreeCtrl::walkPath(const QString& pathIn, bool select, bool expand) const
{
    auto* self = const_cast<CFolderTreeCtrl*>(this);
    if (pathIn.isEmpty())
        return nullptr;
    QString path = pathIn;
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    QTreeWidgetItem* start = nullptr;
    QStringList parts;
    if (!m_strRootFolder.isEmpty()) {
        const QString root = withoutTrailingSlash(m_strRootFolder);
        QString remainder;
        // Inside only when a separator follows: "/a/bc" is not in "/a/b".
        if (root == QLatin1String("/"))
            remainder = path.startsWith(QLatin1Char('/')) ? path.mid(1) : QString();
        else if (path.startsWith(root + QLatin1Char('/')))
            remainder = path.mid(root.size() + 1);
        // The root folder itself ends here too, since nothing remains of it after the prefix.
        // OnFolderChanged knows this and falls back to m_hRootFolder.
        if (remainder.isEmpty())
            return nullptr;
        // Null if the contents of the root folder stand at the top without a node of their own;
        // FindChildItem then begins at the invisible root.
        start = m_hRootFolder;
        parts = remainder.split(QLatin1Char('/'));
    } else if (path.size() >= 3 && path.startsWith(QLatin1String("//")) && m_bShowNetwork && m_hNetwork) {
        if (select)
            self->FillOrExpand(m_hNetwork);
        // The first item, depth first, that has a server below it.
        std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
            for (int i = 0; i < item->childCount(); ++i) {
                const CFolderTreeCtrlItemInfo* info = GetItemInfo(item->child(i));
                if (info && info->m_pNetResource && info->m_pNetResource->displayType == RESOURCEDISPLAYTYPE_SERVER)
                    return item;
            }
            for (int i = 0; i < item->childCount(); ++i) {
                if (QTreeWidgetItem* found = find(item->child(i)))
                    return found;
            }
            return nullptr;
        };
        start = find(m_hNetwork);
        if (!start)
            return nullptr;
        // "//host/photos" is split into "host" and "photos", to be looked for below the item found
        // above.
        parts = path.mid(2).split(QLatin1Char('/'));
    } else {
        if (m_bShowMyComputer && m_hMyComputer) {
            if (select)
                self->FillOrExpand(m_hMyComputer);
            start = m_hMyComputer;
        }
        // Enter through the longest drive that holds the path.
        QTreeWidgetItem* holder = start ? start : invisibleRootItem();
        QString drive;
        for (int i = 0; i < holder->childCount(); ++i) {
            const QString candidate = GetItemPath(holder->child(i));
            if (!IsDriveRoot(candidate))
                continue;
            const bool holds = candidate == QLatin1String("/")
                                   ? path.startsWith(QLatin1Char('/'))
                                   : (path == candidate || path.startsWith(candidate + QLatin1Char('/')));
            // "/" holds "/mnt/data/x" as well, but "/mnt/data" is longer and wins. The walk thus
            // goes through the mount's own node and not down from the root.
            if (holds && candidate.size() > drive.size())
                drive = candidate;
        }
        if (drive.isEmpty())
            return nullptr;
        parts.append(drive);
        // The separator behind the drive is skipped with it: "/mnt/data/x/y" below "/mnt/data"
        // leaves "x/y". "/" is its own separator, so there only one character goes and "/etc"
        // leaves "etc".
        const QString rest = path.mid(drive.size() == 1 ? 1 : drive.size() + 1);
        if (!rest.isEmpty())
            parts.append(rest.split(QLatin1Char('/')));
    }

    QTreeWidgetItem* parent = start;
    QTreeWidgetItem* item = nullptr;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        item = FindChildItem(parent, parts[i]);
        if (!item)
            return nullptr;
        const bool last = i + 1 == parts.size();
        if (select) {
            // The steps on the way become the current item one after the other, so
            // OnSelectionChanging is asked for each change, and one refusal ends the walk.
            if (!self->selectItem(item))
                return nullptr;
            // Filling may find the folder gone.
            if ((!last || expand) && !self->FillOrExpand(item))
                return nullptr;
        }
        parent = item;
    }
    return item;
}

QTreeWidgetItem* CFolderTreeCtrl::SelectPath(const QString& path, bool expand)
{
    // The former state is put back in place of plain true, because RebuildTree calls this with
    // painting switched off and goes on working afterwards.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    QTreeWidgetItem* item = walkPath(path, true, expand);
    setUpdatesEnabled(updates);
    return item;
}

QTreeWidgetItem* CFolderTreeCtrl::FindItemByPath(const QString& path) const
{
    return walkPath(path, false, false);
}

bool CFolderTreeCtrl::OnSelectionChanging(QTreeWidgetItem*, QTreeWidgetItem*)
{
    return true;
}

void CFolderTreeCtrl::OnSelectionChanged(QTreeWidgetItem*, const QString&) {}

// Adds an item at the end, where Back and Forward take theirs from. Items being deleted are left
// out, as the list would keep a pointer to freed memory.
void CFolderTreeCtrl::pushHistory(QList<QTreeWidgetItem*>& list, QTreeWidgetItem* item, bool trim)
{
    if (!item || m_deleting.contains(item))
        return;
    if (trim) {
        // Makes room for the new entry by dropping the oldest: with a limit of 3 and three
        // entries, one goes.
        while (!list.isEmpty() && list.size() >= m_nMaxHistory)
            list.removeFirst();
    }
    list.append(item);
}

void CFolderTreeCtrl::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (!current)
        return;
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(current);
    const bool special = current == m_hMyComputer || current == m_hNetwork;
    // The two special nodes, network items and drives are not tested, only ordinary paths.
    // exists() follows links, so a link whose target is gone is asked about separately and stays
    // in the tree.
    if (info && !special && !info->m_bNetworkItem && !IsDriveRoot(info->m_strPath) &&
        !QFileInfo::exists(info->m_strPath) && !QFileInfo(info->m_strPath).isSymLink()) {
        // Removed once the view has finished changing the selection, by path,
        // since the item may be gone by then.
        QTimer::singleShot(0, this, [this, path = info->m_strPath] {
            QTreeWidgetItem* item = FindItemByPath(path);
            if (item && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                removeVanished(item);
        });
        return;
    }
    // While Back or Forward is running, OnCommand files the previous item itself; adding it here
    // as well would make Back return to where it came from.
    if (!m_bNavigating)
        pushHistory(m_backList, previous, true);
    OnSelectionChanged(current, GetItemPath(current));
}

// ---- history -----------------------------------------------------------------

bool CFolderTreeCtrl::GoBack()
{
    if (!CanGoBack())
        return false;
    OnCommand(ID_TREE_BACK);
    return true;
}

bool CFolderTreeCtrl::CanGoBack() const
{
    return !m_backList.isEmpty();
}

bool CFolderTreeCtrl::GoForward()
{
    if (!CanGoForward())
        return false;
    OnCommand(ID_TREE_FORWARD);
    return true;
}

bool CFolderTreeCtrl::CanGoForward() const
{
    return !m_forwardList.isEmpty();
}

int CFolderTreeCtrl::GetMaxHistory() const
{
    return m_nMaxHistory;
}

void CFolderTreeCtrl::SetMaxHistory(int limit)
{
    m_nMaxHistory = limit;
    while (m_backList.size() > std::max(limit, 0))
        m_backList.removeLast();
    while (m_forwardList.size() > std::max(limit, 0))
        m_forwardList.removeLast();
}

void CFolderTreeCtrl::GoUp()
{
    OnCommand(ID_TREE_UP);
}

// ---- commands ------------------------------------------------------------------

bool CFolderTreeCtrl::IsCommandEnabled(int id) const
{
    QTreeWidgetItem* item = currentItem();
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    const bool serverOrShare = info && info->m_pNetResource &&
                               (info->m_pNetResource->displayType == RESOURCEDISPLAYTYPE_SERVER ||
                                info->m_pNetResource->displayType == RESOURCEDISPLAYTYPE_SHARE);
    // Of the network items only servers and shares can be opened, not the Network node itself.
    const bool openable = item && (!info || !info->m_bNetworkItem || serverOrShare);
    // Drives and network items can't be renamed or deleted. A mounted share counts as a network
    // item although it has a local path.
    const bool changeable = item && !IsDriveRootItem(item) && !(info && info->m_bNetworkItem);
    switch (id) {
    case ID_TREE_OPEN:
        return openable && m_bAllowOpen;
    case ID_TREE_PROPERTIES:
        return openable && m_bAllowProperties;
    case ID_TREE_DELETE:
        return changeable && m_bAllowDelete;
    case ID_TREE_RENAME:
        return changeable && m_bAllowRename;
    case ID_TREE_REFRESH:
        return true;
    case ID_TREE_UP:
        return item && item->parent();
    case ID_TREE_BACK:
        return CanGoBack();
    case ID_TREE_FORWARD:
        return CanGoForward();
    default:
        return false;
    }
}

void CFolderTreeCtrl::OnCommand(int id)
{
    switch (id) {
    case ID_TREE_OPEN:
        OpenItem(currentItem());
        break;
    case ID_TREE_DELETE:
        DeleteItemOnDisk(currentItem());
        break;
    case ID_TREE_RENAME:
        RenameItem(currentItem());
        break;
    case ID_TREE_PROPERTIES:
        ShowItemProperties(currentItem());
        break;
    case ID_TREE_REFRESH:
        RebuildTree();
        break;
    case ID_TREE_UP:
        if (QTreeWidgetItem* item = currentItem(); item && item->parent())
            selectItem(item->parent());
        break;
    case ID_TREE_BACK:
    case ID_TREE_FORWARD: {
        const bool back = id == ID_TREE_BACK;
        QList<QTreeWidgetItem*>& from = back ? m_backList : m_forwardList;
        QList<QTreeWidgetItem*>& to = back ? m_forwardList : m_backList;
        if (from.isEmpty())
            break;
        // With A and B in the back list and C current, Back takes B and makes it current; A stays
        // in the back list and C goes to the forward list. Forward does the same with the lists
        // exchanged.
        QTreeWidgetItem* target = from.takeLast();
        QTreeWidgetItem* before = currentItem();
        m_bNavigating = true;
        const bool moved = selectItem(target);
        m_bNavigating = false;
        if (moved)
            pushHistory(to, before, back);
        else
            from.append(target); // refused: the entry stays where it was
        break;
    }
    default:
        break;
    }
}

// Runs the command from the event loop, so one that opens a message box or an editor does not run
// inside the key handler. The modifiers travel along, as the keys may be up again by then;
// currentModifiers() returns them while the command runs and otherwise asks for the keyboard's
// state.
void CFolderTreeCtrl::postCommand(int id, Qt::KeyboardModifiers modifiers)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, modifiers] {
            m_commandModifiers = modifiers;
            OnCommand(id);
            m_commandModifiers.reset();
        },
        Qt::QueuedConnection);
}

Qt::KeyboardModifiers CFolderTreeCtrl::currentModifiers() const
{
    return m_commandModifiers.value_or(QGuiApplication::keyboardModifiers());
}

// ---- file operations ---------------------------------------------------------

bool CFolderTreeCtrl::OpenItem(QTreeWidgetItem* item)
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!m_bAllowOpen || !info)
        return false;
    if (info->m_pNetResource && info->m_pNetResource->displayType == RESOURCEDISPLAYTYPE_SERVER) {
        // A server opens in the file manager through the protocol of what is
        // mounted from it.
        QString scheme = QStringLiteral("smb");
        // The first mount found from this host decides: "nfs4" gives nfs, "fuse.sshfs" gives sftp,
        // and others keep smb.
        for (const auto& share : zel::shell::networkShares(zel::shell::readMountTable())) {
            if (QStringLiteral("//") + share.host != info->m_strPath)
                continue;
            if (share.fileSystem.startsWith(QLatin1String("nfs")))
                scheme = QStringLiteral("nfs");
            else if (share.fileSystem.contains(QLatin1String("sshfs")))
                scheme = QStringLiteral("sftp");
            break;
        }
        QUrl url;
        url.setScheme(scheme);
        url.setHost(info->m_strName);
        return zel::shell::openUrl(url);
    }
    if (info->m_strPath.isEmpty())
        return false;
    return zel::shell::openUrl(QUrl::fromLocalFile(info->m_strPath));
}

bool CFolderTreeCtrl::ShowItemProperties(QTreeWidgetItem* item)
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    // A path beginning with "//" names a server, for which there is no local file to show.
    if (!m_bAllowProperties || !info || info->m_strPath.isEmpty() || info->m_strPath.startsWith(QLatin1String("//")))
        return false;
    return zel::shell::showItemProperties(info->m_strPath);
}

bool CFolderTreeCtrl::DeleteItemOnDisk(QTreeWidgetItem* item)
{
    ZELTrace trace("DeleteItemOnDisk", "FolderTree");
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!m_bAllowDelete || !info || info->m_bNetworkItem || info->m_strPath.isEmpty() || IsDriveRoot(info->m_strPath))
        return false;
    const QString path = info->m_strPath;
    // Shift makes the deletion permanent. It has to be the state from the moment of the key press,
    // which postCommand has stored.
    const bool forGood = currentModifiers() & Qt::ShiftModifier;
    const QString name = QFileInfo(path).fileName();
    const QString question = forGood ? QStringLiteral("Are you sure you want to permanently delete \"%1\"?").arg(name)
                                     : QStringLiteral("Are you sure you want to move \"%1\" to the trash?").arg(name);
    if (zel::ui::messageBox(question, QStringLiteral("Confirm Delete"), zel::ui::MB_YESNO | zel::ui::MB_ICONQUESTION,
                            this) != zel::ui::IDYES)
        return false;
    QString error;
    bool done;
    {
        // Monitoring is off just for the operation itself: the tree removes the item below on its
        // own and needs no refresh for it. The block ends before an error box is shown, so foreign
        // changes are followed again by then.
        MonitoringOff off(*this);
        done = forGood ? zel::shell::deleteForGood(path, &error) : zel::shell::moveToTrash(path, &error);
    }
    if (!done) {
        trace.Log('E', "%s: %s", qUtf8Printable(path), qUtf8Printable(error));
        zel::ui::messageBox(QStringLiteral("Cannot delete %1: %2").arg(name, errorOrUnknown(error)),
                            QStringLiteral("Error Deleting File or Folder"), zel::ui::MB_OK | zel::ui::MB_ICONSTOP,
                            this);
        return false;
    }
    DeleteTreeItem(item);
    return true;
}

bool CFolderTreeCtrl::RenameItem(QTreeWidgetItem* item)
{
    const CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!m_bAllowRename || !info || info->m_bNetworkItem || info->m_strPath.isEmpty() || IsDriveRoot(info->m_strPath))
        return false;
    scrollToItem(item);
    // This merely opens the editor, and the result tells whether it opened. The rename happens
    // later, when the delegate passes the typed text to OnEndLabelEdit.
    return edit(indexFromItem(item), QAbstractItemView::AllEditTriggers, nullptr);
}

bool CFolderTreeCtrl::OnEndLabelEdit(QTreeWidgetItem* item, const QString& text)
{
    ZELTrace trace("OnEndLabelEdit", "FolderTree");
    CFolderTreeCtrlItemInfo* info = GetItemInfo(item);
    if (!info || !m_bAllowRename || info->m_bNetworkItem || IsDriveRoot(info->m_strPath))
        return false;
    // Compared with the label and not with the name, since the editor showed the label, possibly
    // without its extension.
    if (text == item->text(0))
        return false; // nothing typed
    // A name that would not stay in this folder is refused before anything
    // is renamed.
    if (text.isEmpty()) {
        zel::ui::messageBox(QStringLiteral("You must type a file name."), QStringLiteral("Rename"),
                            zel::ui::MB_OK | zel::ui::MB_ICONEXCLAMATION, this);
        return false;
    }
    if (text.contains(QLatin1Char('/')) || text == QLatin1String(".") || text == QLatin1String("..") ||
        text.contains(QChar(0))) {
        zel::ui::messageBox(QStringLiteral("A file name can not contain \"/\" and can not be \".\" or \"..\"."),
                            QStringLiteral("Rename"), zel::ui::MB_OK | zel::ui::MB_ICONEXCLAMATION, this);
        return false;
    }
    const QString oldPath = info->m_strPath;
    // The slash stays with the folder: "/data/old.txt" gives "/data/", and the new name can be put
    // straight behind it.
    const QString folder = oldPath.left(oldPath.lastIndexOf(QLatin1Char('/')) + 1);
    QString newName = text;
    if (info->m_bExtensionHidden) {
        // The extension was not in the editor, so it is taken from the old name: "photo.jpg",
        // shown as "photo" and typed over as "trip", becomes "trip.jpg". The label stays "trip".
        const QString oldName = info->m_strName;
        newName += oldName.mid(oldName.lastIndexOf(QLatin1Char('.')));
    }
    const QString newPath = folder + newName;
    QString error;
    zel::shell::TransferResult result;
    {
        MonitoringOff off(*this);
        // An existing target is reported as Exists and not overwritten; unlike a drop, a rename
        // offers no replacing.
        result = zel::shell::renameNoReplace(oldPath, newPath, &error);
    }
    if (result != zel::shell::TransferResult::Done) {
        const QString why = result == zel::shell::TransferResult::Exists
                                ? QStringLiteral("A file with the name you specified already exists. Specify a "
                                                 "different file name.")
                                : errorOrUnknown(error);
        trace.Log('E', "%s -> %s: %s", qUtf8Printable(oldPath), qUtf8Printable(newPath), qUtf8Printable(why));
        zel::ui::messageBox(QStringLiteral("Cannot rename %1: %2").arg(info->m_strName, why),
                            QStringLiteral("Error Renaming File or Folder"), zel::ui::MB_OK | zel::ui::MB_ICONSTOP,
                            this);
        return false;
    }
    // The item is changed in place and not made anew, so its branch, the selection and the history
    // entries pointing to it stay valid.
    item->setText(0, text);
    info->m_strPath = newPath;
    info->m_strName = newName;
    // A negative value makes IsCompressedItem read the attributes again at the next paint.
    info->m_attributes = -1;
    // Items below a renamed folder keep their paths in step.
    std::function<void(QTreeWidgetItem*)> follow = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (CFolderTreeCtrlItemInfo* child = GetItemInfo(parent->child(i))) {
                // Only the leading part is exchanged: when "/d/a" becomes "/d/b", "/d/a/x" becomes
                // "/d/b/x". The separator in the test makes sure that a whole folder name is
                // matched.
                if (child->m_strPath.startsWith(oldPath + QLatin1Char('/')))
                    child->m_strPath = newPath + child->m_strPath.mid(oldPath.size());
            }
            follow(parent->child(i));
        }
    };
    follow(item);
    // The watcher was given folder paths, and those of this branch have just changed.
    scheduleWatchSync();
    return true;
}

// ---- drag and drop -------------------------------------------------------------

bool CFolderTreeCtrl::CanDragItem(QTreeWidgetItem* item) const
{
    // Only files can be dragged; a folder stays where it is.
    return item && IsFileItem(item) && !IsDriveRootItem(item);
}

// Gives the item back if it can take the drop and null if not. Refused are items that are no
// folder, the dragged item itself, the folder it already lies in, and items below it. Null is
// accepted and gives null, so callers pass m_pDropTarget untested.
QTreeWidgetItem* CFolderTreeCtrl::CanDropOn(QTreeWidgetItem* item) const
{
    if (!item || !IsFolderItem(item) || IsFileItem(item) || item == m_pDragItem)
        return nullptr;
    if (m_pDragItem) {
        if (item == m_pDragItem->parent())
            return nullptr;
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
            if (p == m_pDragItem)
                return nullptr;
        }
    }
    return item;
}

// Starts the tree's own drag. From here on m_pDragItem sends mouse moves and the release to the
// drag code, and the 300 ms timer scrolls and opens folders while the mouse stands still. EndDrag
// is the counterpart and has to be reached however the drag ends.
bool CFolderTreeCtrl::beginDrag(QTreeWidgetItem* item, const QPoint& pos)
{
    if (!m_bAllowDrag || !CanDragItem(item))
        return false;
    m_pDropTarget = nullptr;
    m_pDragItem = item;
    m_lastDragPos = pos;
    // A held button already sends every move here; no explicit capture.
    m_dragTimer.start(300, this);
    return true;
}

void CFolderTreeCtrl::dragMove(const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    m_lastDragPos = pos;
    m_dragModifiers = modifiers;
    // Outside the viewport the last target is kept and stays marked; letting go out there cancels
    // the drag in mouseReleaseEvent.
    if (viewport()->rect().contains(pos)) {
        QTreeWidgetItem* target = itemAt(pos);
        if (target != m_pDropTarget) {
            m_pDropTarget = target;
            viewport()->update();
        }
    }
    const bool copy = modifiers & Qt::ControlModifier;
    if (CanDropOn(m_pDropTarget))
        viewport()->setCursor(copy ? Qt::DragCopyCursor : Qt::ArrowCursor);
    else
        viewport()->setCursor(Qt::ForbiddenCursor);
}

// Ends the drag with or without a drop, and does nothing if none is running. Ctrl makes the drop a
// copy, otherwise the file is moved.
bool CFolderTreeCtrl::EndDrag(bool cancel, Qt::KeyboardModifiers modifiers)
{
    if (!m_pDragItem)
        return false;
    // Stopped before the transfer: that may show message boxes, during which the timer would go on
    // scrolling and opening folders.
    m_dragTimer.stop();
    viewport()->unsetCursor();
    // Judged while m_pDragItem is still set, as CanDropOn compares the target with it, and before
    // m_pDropTarget is cleared.
    QTreeWidgetItem* target = CanDropOn(m_pDropTarget);
    m_pDropTarget = nullptr;
    viewport()->update();
    bool done = false;
    if (!cancel && target)
        done = transferDropped(target, modifiers & Qt::ControlModifier, !(modifiers & Qt::ShiftModifier));
    m_pDragItem = nullptr;
    m_pPressItem = nullptr;
    return done;
}

bool CFolderTreeCtrl::transferDropped(QTreeWidgetItem* target, bool copy, bool)
{
    ZELTrace trace("EndDrag", "DragDrop");
    QTreeWidgetItem* dragged = m_pDragItem;
    const QString from = GetItemPath(dragged);
    const QString name = QFileInfo(from).fileName();
    const QString to = joinPath(GetItemPath(target), name);
    QString error;
    zel::shell::TransferResult result;
    {
        MonitoringOff off(*this);
        // The first attempt does not replace anything. Only when it reports an existing file is
        // the user asked, and after a yes the same call is made again with replacing allowed.
        // Monitoring stays off for the question too, because the second attempt belongs to the
        // same operation.
        result = copy ? zel::shell::copyPath(from, to, false, &error) : zel::shell::movePath(from, to, false, &error);
        if (result == zel::shell::TransferResult::Exists) {
            const QString question =
                QStringLiteral("This folder already contains a file named \"%1\".\n\nWould you like to replace the "
                               "existing file?")
                    .arg(name);
            if (zel::ui::messageBox(question, QStringLiteral("Confirm File Replace"),
                                    zel::ui::MB_YESNO | zel::ui::MB_ICONQUESTION, this) != zel::ui::IDYES)
                return false;
            result = copy ? zel::shell::copyPath(from, to, true, &error) : zel::shell::movePath(from, to, true, &error);
        }
    }
    if (result != zel::shell::TransferResult::Done) {
        trace.Log('E', "%s -> %s: %s", qUtf8Printable(from), qUtf8Printable(to), qUtf8Printable(error));
        zel::ui::messageBox(QStringLiteral("Cannot %1 %2: %3")
                                .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"), name, errorOrUnknown(error)),
                            copy ? QStringLiteral("Error Copying File") : QStringLiteral("Error Moving File"),
                            zel::ui::MB_OK | zel::ui::MB_ICONSTOP, this);
        return false;
    }
    if (!HasChildWithText(target, dragged->text(0))) {
        // The next expansion reads the target afresh.
        const bool was = m_bInFill;
        m_bInFill = true;
        target->setExpanded(false);
        m_bInFill = was;
        DeleteChildren(target, false);
        selectItem(target);
        SetChildrenFlag(target, true);
    }
    if (!copy) {
        QTreeWidgetItem* oldParent = dragged->parent();
        DeleteTreeItem(dragged);
        if (oldParent && oldParent->childCount() == 0)
            SetChildrenFlag(oldParent, false);
    }
    return true;
}

// ---- input ---------------------------------------------------------------------

bool CFolderTreeCtrl::PreTranslateMessage(QKeyEvent* event)
{
    const int key = event->key();
    // The keypad flag is taken out, as it would make the exact comparison with Shift below fail
    // for keys of the numeric block.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods & Qt::AltModifier;
    // Escape is used up only during a drag; otherwise it goes on to the view.
    if (key == Qt::Key_Escape && IsDragging()) {
        EndDrag(true, mods);
        return true;
    }
    if (key == Qt::Key_F10 && mods == Qt::ShiftModifier)
        return true; // the context menu: the program has none
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        postCommand(alt ? ID_TREE_PROPERTIES : ID_TREE_OPEN, mods);
        return true;
    case Qt::Key_Delete:
        postCommand(ID_TREE_DELETE, mods);
        return true;
    case Qt::Key_Backspace:
        GoUp();
        return true;
    case Qt::Key_F2:
        postCommand(ID_TREE_RENAME, mods);
        return true;
    case Qt::Key_F5:
        postCommand(ID_TREE_REFRESH, mods);
        return true;
    case Qt::Key_Left:
        // Without Alt, Left and Right are left to the view, which closes and opens branches with
        // them.
        if (alt) {
            postCommand(ID_TREE_BACK, mods);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (alt) {
            postCommand(ID_TREE_FORWARD, mods);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void CFolderTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (PreTranslateMessage(event)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CFolderTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // Without a context menu a right click only selects.
        if (QTreeWidgetItem* item = itemAt(pos))
            selectItem(item);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Position and item are noted here, but a drag begins only in mouseMoveEvent, once the
        // mouse has gone far enough with the button held.
        m_pressPos = pos;
        m_pPressItem = itemAt(pos);
    }
    QTreeWidget::mousePressEvent(event);
}

void CFolderTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (IsDragging()) {
        dragMove(pos, event->modifiers());
        event->accept();
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        // manhattanLength adds both directions: 6 pixels right and 5 down make 11, enough for a
        // start distance of 10. beginDrag may still refuse, for example for a folder.
        if (m_pPressItem && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance() &&
            beginDrag(m_pPressItem, pos))
            dragMove(pos, event->modifiers());
        // A held button never drags the selection along.
        event->accept();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CFolderTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (IsDragging() && event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        // A last move brings the target up to the point of release before EndDrag uses it. A
        // release outside the viewport cancels.
        dragMove(pos, event->modifiers());
        EndDrag(!viewport()->rect().contains(pos), event->modifiers());
        event->accept();
        return;
    }
    m_pPressItem = nullptr;
    QTreeWidget::mouseReleaseEvent(event);
}

void CFolderTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CFolderTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // the program carries no context menu for the tree
}

void CFolderTreeCtrl::timerEvent(QTimerEvent* event)
{
    // The view runs timers of its own, for example for scrolling, so foreign ids have to reach the
    // base class.
    if (event->timerId() != m_dragTimer.timerId()) {
        QTreeWidget::timerEvent(event);
        return;
    }
    QTreeWidgetItem* first = itemAt(0, 0);
    if (!first)
        return;
    const int h = visualItemRect(first).height();
    const int bottom = viewport()->height();
    // Within two row heights of the upper or lower edge the view scrolls by one step at each tick.
    // The rows move under a mouse that stands still, so the target is set again to the row at that
    // edge.
    if (m_lastDragPos.y() >= 0 && m_lastDragPos.y() < 2 * h) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        m_pDropTarget = itemAt(0, 0);
    } else if (m_lastDragPos.y() > bottom - 2 * h && m_lastDragPos.y() <= bottom) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // With rows 20 pixels high and a viewport of 400 there are 20 visible rows, and the last
        // one is looked up at (20 - 1) * 20 = 380.
        const int visible = h > 0 ? bottom / h : 1;
        m_pDropTarget = itemAt(0, std::max(0, (visible - 1) * h));
    }
    // The counter goes up on ticks where the target is a closed item with a button. The tick that
    // finds it at 3 opens the target and starts counting from 0.
    if (m_nExpandTicks == 3) {
        m_nExpandTicks = 0;
        // Filling may find the folder gone and delete its item. forgetItems then ends the drag and
        // clears m_pDropTarget, which is why it is tested for null again below.
        FillOrExpand(m_pDropTarget);
    }
    if (m_pDropTarget && HasChildrenFlag(m_pDropTarget) && !m_pDropTarget->isExpanded())
        ++m_nExpandTicks;
    viewport()->update();
}

// ---- monitoring -------------------------------------------------------------------

bool CFolderTreeCtrl::CanWatchPath(const QString& path) const
{
    const DriveKind kind = kindOfPath(path);
    return kind != DriveKind::Removable && kind != DriveKind::CdRom;
}

void CFolderTreeCtrl::WatchFolder(const QString& pathIn)
{
    // Entries are kept with a trailing slash. UnwatchFolder brings its path into the same form, or
    // it would not find them.
    QString path = pathIn;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // One watch per folder, however often the drive is opened again.
    for (const auto& entry : m_watchList) {
        if (entry->m_strPath == path)
            return;
    }
    if (!m_watcher) {
        // Made with the first watch and kept until the tree is destroyed. The function passed in
        // tells the watcher whether changes are wanted at the moment.
        m_watcher = std::make_unique<FolderWatcher>(this, [this] {
            return m_bMonitoring.load() && zel::util::folderMonitoringActive();
        });
        m_watcher->setWatchFiles(m_bShowFiles);
        if (!m_watcher->start())
            WriteTrace('W', zel::trace::level(), "FolderTree", "Changes of %s are not watched", qUtf8Printable(path));
    }
    auto entry = std::make_unique<CFolderTreeCtrlThreadInfo>();
    entry->m_strPath = path;
    entry->m_id = m_nextWatchId++;
    // Marked because the root folder can't be found by its path: walkPath gives null for it.
    // SyncWatches and OnFolderChanged take m_hRootFolder for this entry instead.
    entry->m_bRootFolder = !m_strRootFolder.isEmpty() &&
                           path == withoutTrailingSlash(m_strRootFolder) + QLatin1Char('/');
    m_watchList.push_back(std::move(entry));
    // The new entry has no folders yet; SyncWatches gathers them once the level has been filled
    // and hands them to the watcher.
    scheduleWatchSync();
}

void CFolderTreeCtrl::UnwatchFolder(const QString& pathIn)
{
    QString path = pathIn;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    auto it = std::find_if(m_watchList.begin(), m_watchList.end(),
                           [&](const auto& entry) { return entry->m_strPath == path; });
    // Collapsing a drive that was not watched ends here.
    if (it == m_watchList.end())
        return;
    if (m_watcher)
        m_watcher->removeEntry((*it)->m_id);
    m_watchList.erase(it);
}

void CFolderTreeCtrl::UnwatchAll()
{
    if (m_watchList.empty())
        return;
    if (m_watcher)
        m_watcher->removeAll();
    m_watchList.clear();
}

int CFolderTreeCtrl::GetKernelWatchCount() const
{
    return m_watcher ? m_watcher->watchCount() : 0;
}

// However many levels change in one go, the flag lets just one SyncWatches wait in the event loop.
// It runs after the current work is finished and sees the tree in its final state. Without an
// entry in the list there is nothing to bring up to date.
void CFolderTreeCtrl::scheduleWatchSync()
{
    if (m_watchSyncPending || m_watchList.empty())
        return;
    m_watchSyncPending = true;
    QTimer::singleShot(0, this, [this] { SyncWatches(); });
}

// Goes through loaded items only. A closed folder adds its own path and nothing below it, since
// its children were freed when it was closed; the number of watches thus follows what is open and
// not the size of the disk.
void CFolderTreeCtrl::collectFolders(QTreeWidgetItem* item, QStringList& folders) const
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const CFolderTreeCtrlItemInfo* info = GetItemInfo(child);
        if (!info || !info->m_bFolder || info->m_strPath.isEmpty())
            continue;
        folders.append(info->m_strPath);
        collectFolders(child, folders);
    }
}

void CFolderTreeCtrl::SyncWatches()
{
    // Cleared first, so that a change made from here on can schedule another run.
    m_watchSyncPending = false;
    if (!m_watcher)
        return;
    // Set again at each run, since the option may have changed after the watcher was made.
    m_watcher->setWatchFiles(m_bShowFiles);
    for (const auto& entry : m_watchList) {
        const QString path = withoutTrailingSlash(entry->m_strPath);
        // The watched folder itself comes first, so it stays covered even when no item is found
        // for it.
        QStringList folders{path};
        if (entry->m_bRootFolder) {
            collectFolders(m_hRootFolder ? m_hRootFolder : invisibleRootItem(), folders);
        } else if (QTreeWidgetItem* item = FindItemByPath(path)) {
            collectFolders(item, folders);
        }
        m_watcher->setEntryFolders(entry->m_id, folders);
    }
}

void CFolderTreeCtrl::customEvent(QEvent* event)
{
    if (event->type() == zel::ui::WindowMessageEvent::eventType()) {
        auto* message = static_cast<zel::ui::WindowMessageEvent*>(event);
        // wParam is the id of the watch entry and not a path; OnFolderChanged looks the entry up
        // and ignores an id it does not know.
        if (message->message() == zel::ui::WM_USER)
            OnFolderChanged(int(message->wParam()));
        return;
    }
    QTreeWidget::customEvent(event);
}

// Brings an open level in line with the disk without rebuilding it. Items whose entry is gone are
// removed first, then the sorted listing is walked and missing entries are put in between. Loaded
// sub-folders are handled the same way by recursion, while closed ones just get their button
// checked. A null item means the top level.
void CFolderTreeCtrl::refreshLevel(QTreeWidgetItem* item, const QString& path)
{
    QTreeWidgetItem* parent = item ? item : invisibleRootItem();
    std::vector<ListedEntry> folders, files;
    // Unreadable for now: the level stays; its parent's listing tells whether
    // it is gone.
    if (!readLevel(*this, path, folders, files))
        return;
    QHash<QString, bool> listed; // name -> is a folder
    listed.reserve(qsizetype(folders.size() + files.size()));
    for (const ListedEntry& entry : folders)
        listed.insert(entry.name, true);
    for (const ListedEntry& entry : files)
        listed.insert(entry.name, false);

    QList<QTreeWidgetItem*> gone;
    for (int i = 0; i < parent->childCount(); ++i) {
        const CFolderTreeCtrlItemInfo* info = GetItemInfo(parent->child(i));
        if (!info)
            continue;
        const auto it = listed.constFind(info->m_strName);
        // A name that changed from file to folder or back counts as gone as well; it is then added
        // again as a new item of the right sort.
        if (it == listed.cend() || *it != info->m_bFolder)
            gone.append(parent->child(i));
    }
    if (!gone.isEmpty()) {
        QTreeWidgetItem* current = currentItem();
        // The current item may be deep inside a branch that goes, so not just the vanished items
        // themselves are compared.
        const bool shownGoes = std::any_of(gone.begin(), gone.end(), [&](QTreeWidgetItem* g) {
            return current == g || isBelow(current, g);
        });
        // The shown folder is gone: its parent is shown instead, whatever the
        // owner's veto, since nothing is left to show where it was.
        if (shownGoes && item) {
            m_bForcedSelection = true;
            selectItem(item);
            m_bForcedSelection = false;
        }
        deleteItems(gone);
    }

    // Every item still there keeps its place, its branch and its state; new
    // entries go in between in the order a fresh reading gives them.
    QHash<QString, QTreeWidgetItem*> kept;
    // Built after the deletion, so it holds no freed items, and a name that changed its sort is
    // not found here.
    for (int i = 0; i < parent->childCount(); ++i) {
        if (const CFolderTreeCtrlItemInfo* info = GetItemInfo(parent->child(i)))
            kept.insert(info->m_strName, parent->child(i));
    }
    const QIcon folderIcon = icons().icon(QFileIconProvider::Folder);
    const QIcon fileIcon = icons().icon(QFileIconProvider::File);
    // pos is the index at which the next listed entry belongs, and run collects neighbouring new
    // entries to insert together. With a and d in the tree and a, b, c, d listed, a moves pos to
    // 1, b and c wait in run, and on reaching d they are inserted at 1 and 2. pos is then 3, where
    // d now stands.
    int pos = 0;
    QList<QTreeWidgetItem*> run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        parent->insertChildren(pos, run);
        pos += int(run.size());
        run.clear();
    };
    const auto merge = [&](std::vector<ListedEntry>& entries, bool folder) {
        for (const quint32 i : nameOrder(entries)) {
            ListedEntry& entry = entries[i];
            QTreeWidgetItem* existing = kept.value(entry.name);
            if (!existing) {
                run.append(makeLevelItem(*this, entry, folder, folder ? folderIcon : fileIcon));
                continue;
            }
            flush();
            // An item that stands elsewhere, for example after a rename in the tree, is left
            // there, and pos does not move for it.
            if (pos < parent->childCount() && parent->child(pos) == existing)
                ++pos;
            if (!folder)
                continue;
            // Only an open level is compared in depth. For a closed folder it is enough to know
            // whether there is something to open.
            if (existing->childCount() > 0)
                refreshLevel(existing, entry.path);
            else
                SetChildrenFlag(existing, HasSubItems(entry.path));
        }
    };
    merge(folders, true);
    merge(files, false);
    flush();
    if (item)
        SetChildrenFlag(item, parent->childCount() > 0);
    scheduleWatchSync();
}

void CFolderTreeCtrl::OnFolderChanged(int id)
{
    if (!m_bMonitoring || !zel::util::folderMonitoringActive())
        return;
    // Ids are never reused: a change of an entry that is gone is dropped.
    auto it = std::find_if(m_watchList.begin(), m_watchList.end(),
                           [id](const auto& entry) { return entry->m_id == id; });
    if (it == m_watchList.end())
        return;
    // Copied out of the entry together with the root flag, so the rest of the method does not
    // depend on the watch list staying unchanged.
    const QString path = withoutTrailingSlash((*it)->m_strPath);
    const bool rootFolder = (*it)->m_bRootFolder;
    QTreeWidgetItem* item = FindItemByPath(path);
    if (!item && rootFolder)
        item = m_hRootFolder; // none: the root folder's contents stand at the top
    else if (!item)
        return;

    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    QTreeWidgetItem* selected = currentItem();
    // The first row shown stays the first row, whatever comes or goes above it.
    const QPersistentModelIndex top = indexAt(QPoint(0, 0));
    // A persistent index follows its row when others are inserted or removed above it, and turns
    // invalid if the row itself goes. These plain scroll values are the fallback for that case.
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();

    // The open levels are read again and brought in line item by item: what
    // is still there stays, with its branch, its selection and its place on
    // the screen.
    if (item && item->childCount() == 0 && !item->isExpanded())
        SetChildrenFlag(item, HasSubItems(path)); // a closed level holds no items
    else
        refreshLevel(item, path);

    // If the current item changed, its folder has vanished and the view has already scrolled to
    // the one shown instead; going back to the old place would move that out of sight.
    if (currentItem() == selected) {
        if (top.isValid())
            scrollTo(top, QAbstractItemView::PositionAtTop);
        else
            verticalScrollBar()->setValue(vertical);
        horizontalScrollBar()->setValue(horizontal);
    }
    setUpdatesEnabled(updates);
    emit folderRefreshed(path);
}

// With saveAndValidate the selection is copied into the variable, which becomes empty if nothing
// is selected. Otherwise the variable's path is selected in the tree, without telling whether it
// was reached.
void DDX_FolderTreePath(bool saveAndValidate, CFolderTreeCtrl& tree, QString& path)
{
    if (saveAndValidate)
        path = tree.GetSelectionPath();
    else
        tree.SelectPath(path);
}
