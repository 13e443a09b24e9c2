#pragma once

#include "controls/draw/Colors.h"
#include "controls/tree/LocalShareList.h"
#include "platform/shell/Mounts.h"

// Qt
#include <QBasicTimer>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTreeWidget>

// System
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderWatcher;
class QKeyEvent;

// Commands of the tree (its context menu would carry them).
enum FolderTreeCommand : int {
    ID_TREE_OPEN = 32970,
    ID_TREE_DELETE = 32971,
    ID_TREE_RENAME = 32972,
    ID_TREE_PROPERTIES = 32973,
    ID_TREE_REFRESH = 32974,
    ID_TREE_UP = 32975,
    ID_TREE_BACK = 32976,
    ID_TREE_FORWARD = 32977,
};

// Drive kinds as bits of the drive hide mask.
enum DriveHideBit : quint32 {
    DRIVE_HIDE_REMOVABLE = 1,
    DRIVE_HIDE_FIXED = 2,
    DRIVE_HIDE_REMOTE = 4,
    DRIVE_HIDE_CDROM = 16,
    DRIVE_HIDE_RAMDISK = 32,
};

// Attribute bits of the hidden attribute mask; on Linux only "hidden" (a
// leading dot) can be true of a file.
enum FileHideBit : quint32 {
    FILE_HIDE_HIDDEN = 0x2,
    FILE_HIDE_SYSTEM = 0x4,
    FILE_HIDE_TEMPORARY = 0x100,
    FILE_HIDE_OFFLINE = 0x1000,
};

// Display types of network resources.
enum ResourceDisplayType : int {
    RESOURCEDISPLAYTYPE_GENERIC = 0,
    RESOURCEDISPLAYTYPE_DOMAIN = 1,
    RESOURCEDISPLAYTYPE_SERVER = 2,
    RESOURCEDISPLAYTYPE_SHARE = 3,
    RESOURCEDISPLAYTYPE_NETWORK = 7,
};

// A network resource as the tree keeps it: a server (a host something is
// mounted from) or a share (one mounted network file system).
struct NetworkResource
{
    int displayType = RESOURCEDISPLAYTYPE_GENERIC;
    QString localName;  // mount point of a share
    QString remoteName; // "//host" or the mount source
    QString comment;
    QString provider; // file-system type
};

// The data every item owns.
class CFolderTreeCtrlItemInfo
{
public:
    CFolderTreeCtrlItemInfo() = default;
    CFolderTreeCtrlItemInfo(const CFolderTreeCtrlItemInfo& other);
    CFolderTreeCtrlItemInfo(CFolderTreeCtrlItemInfo&&) = default;
    CFolderTreeCtrlItemInfo& operator=(const CFolderTreeCtrlItemInfo&) = delete;

    QString m_strPath; // full path; "//host" for a server; empty for the special nodes
    QString m_strName; // own name; the path for a drive; server or share name
    std::unique_ptr<NetworkResource> m_pNetResource;
    bool m_bNetworkItem = false;
    bool m_bExtensionHidden = false;
    bool m_bFolder = false; // listed as a folder (drives, folders, shares)
    // Attribute bits read when the item is first drawn; -1 until then.
    mutable int m_attributes = -1;
};

// One watched folder of the tree.
struct CFolderTreeCtrlThreadInfo
{
    QString m_strPath; // with a trailing '/'
    int m_id = -1;     // stable: sent with every change, never reused
    bool m_bRootFolder = false;
};

// One entry of a folder listing, as ShowFolderEntry and ShowFileEntry see it.
struct CFileFindEntry
{
    QString name;
    QString path;
    bool isDirectory = false;
    bool isDots() const { return name == QLatin1String(".") || name == QLatin1String(".."); }
    bool isHidden() const { return name.startsWith(QLatin1Char('.')); }
};

// A drive of the tree: "/", the home folder, then every other ready,
// non-pseudo mounted volume.
struct FolderTreeDrive
{
    QString path;
    zel::shell::DriveKind kind = zel::shell::DriveKind::Unknown;
};

// A tree of the machine's drives, folders and, optionally, files, with a
// network node for what is mounted from the network and a computer node over
// the drives. Children are read when an item opens and dropped when it
// closes; open drives are watched for changes.
class CFolderTreeCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CFolderTreeCtrl(QWidget* parent = nullptr);
    ~CFolderTreeCtrl() override;

    // Options; these three rebuild the tree.
    void ShowFileItems(bool show);
    void ShowNetworkNode(bool show);
    void ShowMyComputerNode(bool show);

    QTreeWidgetItem* SelectPath(const QString& path, bool expand = false);
    QString GetSelectionPath() const;

    // Folder change monitoring; off, changes are ignored and the watch goes on.
    bool IsMonitoring() const { return m_bMonitoring; }
    void SetMonitoring(bool on) { m_bMonitoring = on; }

    // Item operations.
    virtual QString GetItemPath(QTreeWidgetItem* item) const;
    virtual QTreeWidgetItem* FindItemByPath(const QString& path) const;
    virtual bool IsFile(const QString& path) const;
    virtual bool IsFileItem(QTreeWidgetItem* item) const;
    virtual bool IsFolder(const QString& path) const;
    virtual bool IsFolderItem(QTreeWidgetItem* item) const;
    virtual bool IsDriveRoot(const QString& path) const;
    virtual bool IsDriveRootItem(QTreeWidgetItem* item) const;
    virtual bool IsCompressed(const QString& path) const;
    virtual bool IsCompressedItem(QTreeWidgetItem* item) const;
    virtual bool IsEncrypted(const QString& path) const;
    virtual bool IsEncryptedItem(QTreeWidgetItem* item) const;
    virtual bool IsShared(const QString& path) const;
    virtual bool RenameItem(QTreeWidgetItem* item);
    virtual bool ShowItemProperties(QTreeWidgetItem* item);
    virtual bool DeleteItemOnDisk(QTreeWidgetItem* item);
    virtual bool OpenItem(QTreeWidgetItem* item);
    virtual void UseSystemImageList();
    virtual void GoUp();
    virtual void RebuildTree();
    virtual bool GoBack();
    virtual bool CanGoBack() const;
    virtual bool GoForward();
    virtual bool CanGoForward() const;
    virtual int GetMaxHistory() const;
    virtual void SetMaxHistory(int limit);
    virtual void DisplayPath(const QString& path, QTreeWidgetItem* parent, bool redraw = true);
    virtual void DisplayDrives(QTreeWidgetItem* parent, bool redraw = true);
    virtual bool HasSubItems(const QString& path) const;
    virtual bool HasChildWithText(QTreeWidgetItem* item, const QString& text) const;
    virtual QTreeWidgetItem* InsertFileItem(QTreeWidgetItem* parent, std::unique_ptr<CFolderTreeCtrlItemInfo> info,
                                            bool shared, const QIcon& icon, bool checkChildren);
    virtual QTreeWidgetItem* FindChildItem(QTreeWidgetItem* parent, const QString& name) const;
    virtual bool IsRemovableDriveRoot(const QString& path) const;
    virtual bool CanDragItem(QTreeWidgetItem* item) const;
    virtual QTreeWidgetItem* CanDropOn(QTreeWidgetItem* item) const;
    virtual QTreeWidgetItem* CopyItem(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after);
    virtual QTreeWidgetItem* CopyBranch(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after);
    virtual bool ShowFileEntry(const CFileFindEntry& entry) const;
    virtual bool ShowFolderEntry(const CFileFindEntry& entry) const;
    virtual bool IsDriveShown(const QString& driveRoot) const;
    virtual bool ShowNetworkItem(const CFolderTreeCtrlItemInfo& info) const;
    virtual bool CanWatchPath(const QString& path) const;
    virtual void WatchFolder(const QString& path);
    virtual void UnwatchAll();
    virtual void UnwatchFolder(const QString& path);
    virtual bool GetVolumeSerial(const QString& driveRoot, quint32& serial) const;
    virtual bool IsMediaPresent(const QString& path) const;
    virtual int CountChildren(QTreeWidgetItem* item) const;
    virtual int DeleteChildren(QTreeWidgetItem* item, bool updateFlag);
    // Called last on every selection change with the new item's path.
    virtual void OnSelectionChanged(QTreeWidgetItem* item, const QString& path);
    virtual bool EnumNetwork(QTreeWidgetItem* item);
    virtual QString GetDriveDisplayName(const QString& driveRoot) const;

    // Asked before every change of the selected item, by mouse, key or
    // program; false keeps the old selection.
    virtual bool OnSelectionChanging(QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem);
    // The expanding notification: fills on expand, stops the watch and drops
    // the children on collapse. Subclasses that override call this one.
    virtual void OnItemexpanding(QTreeWidgetItem* item, bool expand);
    // The key table; returns true when the key was taken. A subclass takes
    // its own keys first and passes the rest here.
    virtual bool PreTranslateMessage(QKeyEvent* event);

    // Command handling: the update rule and the handler.
    bool IsCommandEnabled(int id) const;
    void OnCommand(int id);

    // The item's data, or none for a foreign item.
    CFolderTreeCtrlItemInfo* GetItemInfo(QTreeWidgetItem* item) const;
    bool HasChildrenFlag(QTreeWidgetItem* item) const;
    void SetChildrenFlag(QTreeWidgetItem* item, bool children);
    // The one way an item leaves the tree: frees its data and drops it and its
    // descendants from both history lists.
    void DeleteTreeItem(QTreeWidgetItem* item);
    // FillItem when the item has the children flag but no children, then
    // open it. Both return false when the item was found vanished and
    // removed.
    bool FillOrExpand(QTreeWidgetItem* item);
    bool FillItem(QTreeWidgetItem* item);
    bool EndDrag(bool cancel, Qt::KeyboardModifiers modifiers);
    bool IsDragging() const { return m_pDragItem != nullptr; }
    QTreeWidgetItem* GetDropTarget() const { return m_pDropTarget; }

    QTreeWidgetItem* GetMyComputerNode() const { return m_hMyComputer; }
    QTreeWidgetItem* GetNetworkNode() const { return m_hNetwork; }
    QTreeWidgetItem* GetRootFolderNode() const { return m_hRootFolder; }
    const QList<QTreeWidgetItem*>& GetBackList() const { return m_backList; }
    const QList<QTreeWidgetItem*>& GetForwardList() const { return m_forwardList; }
    int GetWatchCount() const { return int(m_watchList.size()); }
    const std::vector<std::unique_ptr<CFolderTreeCtrlThreadInfo>>& GetWatchList() const { return m_watchList; }
    // Distinct kernel watches of the tree's watcher.
    int GetKernelWatchCount() const;
    // The drives as the last rebuild found them.
    const QList<FolderTreeDrive>& GetDrives() const;
    // Lists the machine's drives from the mount table and the home folder.
    static QList<FolderTreeDrive> ListDrives();
    // The label a file-system item shows under the name display mode.
    QString DisplayNameOf(const QString& path, const QString& name, bool isFile, bool* extensionHidden) const;
    // Runs the rename of a finished label edit; the label changes only on
    // success.
    bool OnEndLabelEdit(QTreeWidgetItem* item, const QString& text);
    // Applies the watch list to the watcher now (normally done once the event
    // loop is idle after the tree changed).
    void SyncWatches();

    // Options the owner sets after construction.
    QString m_strRootFolder;
    bool m_bShowFiles = true;
    bool m_bShowMyComputer = true;
    bool m_bAllowDrag = false;
    bool m_bAllowRename = false;
    bool m_bAllowOpen = true;
    bool m_bAllowProperties = true;
    bool m_bAllowDelete = false;
    quint32 m_dwDriveHideMask = 0;
    quint32 m_dwHiddenAttribMask = 0x1106;
    QString m_strFileMask = QStringLiteral("*.*");
    COLORREF m_rgbCompressed = 0x00FF0000;
    bool m_bShowCompressed = true;
    COLORREF m_rgbEncrypted = 0x000000FF;
    bool m_bShowEncrypted = true;
    bool m_bShowNetwork = true;
    bool m_bShowSharedOverlay = true;
    int m_nNameDisplayMode = 2;
    bool m_bShellNamesForDrives = true;
    bool m_bShowRootFolderNode = false;

signals:
    // Emitted after a change notification refreshed an entry's folder.
    void folderRefreshed(const QString& path);

protected:
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class FolderTreeSelectionModel;
    friend class FolderTreeDelegate;

    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnFolderChanged(int id);
    void postCommand(int id, Qt::KeyboardModifiers modifiers);
    Qt::KeyboardModifiers currentModifiers() const;
    QTreeWidgetItem* walkPath(const QString& path, bool select, bool expand) const;
    bool selectItem(QTreeWidgetItem* item);
    void deleteItems(const QList<QTreeWidgetItem*>& items);
    void deleteAllChildren(QTreeWidgetItem* item);
    // Drops deleted items from the history lists, the drag and the node
    // handles; `gone` says which items go.
    void forgetItems(const std::function<bool(const QTreeWidgetItem*)>& gone);
    // Whether the item hangs anywhere under the ancestor (none: the tree).
    bool isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) const;
    void removeVanished(QTreeWidgetItem* item);
    // Brings an open level (none: the top) in line with its folder, keeping
    // the items still there, and their open branches, as they are.
    void refreshLevel(QTreeWidgetItem* item, const QString& path);
    void pushHistory(QList<QTreeWidgetItem*>& list, QTreeWidgetItem* item, bool trim);
    void scheduleWatchSync();
    void collectFolders(QTreeWidgetItem* item, QStringList& folders) const;
    QTreeWidgetItem* insertSpecialNode(const QString& label, const QIcon& icon, bool network);
    bool beginDrag(QTreeWidgetItem* item, const QPoint& pos);
    void dragMove(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    bool transferDropped(QTreeWidgetItem* target, bool copy, bool allowUndo);
    QList<FolderTreeDrive>& drives() const;

    QTreeWidgetItem* m_pDragItem = nullptr;
    QTreeWidgetItem* m_pDropTarget = nullptr;
    QTreeWidgetItem* m_hNetwork = nullptr;
    QTreeWidgetItem* m_hMyComputer = nullptr;
    QTreeWidgetItem* m_hRootFolder = nullptr;
    QBasicTimer m_dragTimer;
    int m_nExpandTicks = 0;
    QPoint m_pressPos;
    QTreeWidgetItem* m_pPressItem = nullptr;
    QPoint m_lastDragPos;
    Qt::KeyboardModifiers m_dragModifiers;

    QList<QTreeWidgetItem*> m_backList;
    QList<QTreeWidgetItem*> m_forwardList;
    int m_nMaxHistory = 20;
    bool m_bNavigating = false;
    // Items being deleted: a selection change they cause is not history.
    QSet<QTreeWidgetItem*> m_deleting;

    std::vector<std::unique_ptr<CFolderTreeCtrlThreadInfo>> m_watchList;
    int m_nextWatchId = 1;
    std::unique_ptr<FolderWatcher> m_watcher;
    bool m_watchSyncPending = false;
    std::atomic<bool> m_bMonitoring{true};

    std::optional<Qt::KeyboardModifiers> m_commandModifiers;
    mutable std::optional<QList<FolderTreeDrive>> m_drives;
    bool m_bInFill = false;
    // Set while a selection change may not be refused.
    bool m_bForcedSelection = false;
};

// Dialog data exchange of the selected path: on load selects the text's
// path, on save reads the selected path into it.
void DDX_FolderTreePath(bool saveAndValidate, CFolderTreeCtrl& tree, QString& path);
