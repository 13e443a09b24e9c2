/*
 * Checks how the folder tree presents mounted network file systems and how it marks folders that
 * this machine shares itself. The fixture adds network entries to a mount table whose mount points
 * are plain temporary folders, so tree paths can be compared with real directories and no server
 * is needed. One test follows these entries from the parsed table through the server and share
 * nodes to lookups by UNC path. Another writes Samba and NFS configuration files, points the
 * process-wide share list at them and compares its answers with the marks in the tree; it must
 * drop those sources again at the end.
 */
#include "tests/controls/tree/TreeFixture.h"

#include "platform/shell/NetworkShares.h"

namespace {

class NetworkTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        // The mount points are made ahead of the base set-up, so that a tree built from the mount
        // table finds them on disk. Only net1 has folders inside, which the expand button and the
        // deep UNC lookup rely on.
        for (const char* folder : {"net1/sub/inner", "net2", "net3", "net4", "net5"})
            QDir().mkpath(tf.file(folder));
        TreeFixture::SetUp();
    }
    QString mountTable() const override
    {
        // The arg() call belongs to the literal alone, so a percent sign in the base table is left
        // as it is. The tmpfs entry has a mount point but no server, and must not turn up among
        // the shares.
        return TreeFixture::mountTable() +
               QStringLiteral("//fileserver/photos %1 cifs rw 0 0\n"
                              "//fileserver/scans %2 smb3 rw 0 0\n"
                              "nas:/export/archive %3 nfs4 rw 0 0\n"
                              "me@box: %4 fuse.sshfs rw 0 0\n"
                              "//tmp/drop %5 cifs rw 0 0\n"
                              "tmpfs /run/user tmpfs rw 0 0\n")
                   .arg(tf.file("net1"), tf.file("net2"), tf.file("net3"), tf.file("net4"), tf.file("net5"));
    }
};

TEST(NetworkSources, HostAndRemotePath)
{
    // A remote path loses its slashes at both ends and a user name before the host is dropped:
    // "user@host:/home/user" gives "host" and "home/user". The brackets keep the colons of an IPv6
    // address apart from the colon that ends the host.
    struct Row { const char* source; bool ok; const char* host; const char* path; } rows[] = {
        {"//server/share", true, "server", "share"},
        {"//server/share/sub/", true, "server", "share/sub"},
        {"\\\\server\\share", true, "server", "share"},
        {"host:/export/photos", true, "host", "export/photos"},
        {"user@host:/home/user", true, "host", "home/user"},
        {"user@host:", true, "host", ""},
        {"[fe80::1]:/data", true, "fe80::1", "data"},
        {"/dev/sda1", false, "", ""},
        {"tmpfs", false, "", ""},
    };
    for (const auto& row : rows) {
        QString host, path;
        EXPECT_EQ(zel::shell::splitNetworkSource(row.source, host, path), row.ok) << row.source;
        // For a refused source the contents of host and path are left open, so they are not
        // compared.
        if (row.ok) {
            EXPECT_EQ(host, row.host) << row.source;
            EXPECT_EQ(path, row.path) << row.source;
        }
    }
}

TEST_F(NetworkTest, ServersAndSharesComeFromTheMountedNetworkFileSystems)
{
    const auto shares = zel::shell::networkShares(zel::shell::readMountTable());
    QStringList names;
    for (const auto& s : shares)
        names << s.host + "/" + s.name;
    // The order is that of the mount table. A share is named after the last part of its remote
    // path, so "nas:/export/archive" becomes "archive", and an empty remote path, as in "me@box:",
    // becomes "~".
    EXPECT_EQ(names, QStringList({"fileserver/photos", "fileserver/scans", "nas/archive", "box/~", "tmp/drop"}));

    CFolderTreeCtrl tree;
    tree.m_bShowFiles = false;
    tree.RebuildTree();
    QTreeWidgetItem* network = tree.GetNetworkNode();
    ASSERT_TRUE(network);
    // A node has to be filled before its children can be compared. Five shares give four servers,
    // because both fileserver entries end up under one node.
    tree.FillOrExpand(network);
    EXPECT_EQ(childNames(network), QStringList({"fileserver", "nas", "box", "tmp"}));
    QTreeWidgetItem* server = tree.FindChildItem(network, "fileserver");
    tree.FillOrExpand(server);
    EXPECT_EQ(childNames(server), QStringList({"photos", "scans"}));
    // Taking the first child relies on the order checked just above.
    QTreeWidgetItem* photos = server->child(0);
    // A share's path is its local mount point and not its UNC name, which lets the levels below be
    // read as ordinary folders.
    EXPECT_EQ(tree.GetItemPath(photos), tf.file("net1"));
    EXPECT_TRUE(tree.HasChildrenFlag(photos));
    EXPECT_TRUE(photos->data(0, Qt::UserRole).toBool()); // share overlay

    // A UNC path walks from the network node into the share's folders.
    QTreeWidgetItem* inner = tree.SelectPath("//fileserver/photos/sub/inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(tree.GetItemPath(inner), tf.file("net1/sub/inner"));
    // An unknown share gives no item at all, not the nearest parent that does exist.
    EXPECT_EQ(tree.SelectPath("//fileserver/missing/sub"), nullptr);
    // A host named like a local folder ("/tmp") is still a server.
    QTreeWidgetItem* drop = tree.SelectPath("//tmp/drop");
    ASSERT_TRUE(drop);
    EXPECT_EQ(tree.GetItemPath(drop), tf.file("net5"));

    // Servers offer open and properties, never rename or delete; collapsing
    // a server keeps its button.
    tree.m_bAllowDelete = tree.m_bAllowRename = true;
    // IsCommandEnabled answers for the current item, so the server has to be selected before the
    // questions.
    tree.setCurrentItem(server);
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREE_OPEN));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREE_PROPERTIES));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_DELETE));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_RENAME));
    // Collapsing removes the items below the server, so photos and inner must not be used from
    // here on.
    server->setExpanded(false);
    EXPECT_EQ(server->childCount(), 0);
    EXPECT_TRUE(tree.HasChildrenFlag(server));
    tree.setCurrentItem(network);
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_OPEN));
}

// The function returns void because ASSERT_TRUE needs that. A failed open leaves this helper but
// not the test that called it.
void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text.toUtf8());
}

TEST_F(NetworkTest, OwnSharesComeFromSambaAndNfsAndMarkTheirFolders)
{
    const QString etc = tf.file("etc");
    QDir().mkpath(etc + "/usershares");
    // Each section stands for one rule: printers, [print$], [homes] and [global] have paths that
    // must not count as shares, while "directory" has to be read like "path". Key names come in
    // mixed case on purpose.
    writeText(etc + "/smb.conf", QStringLiteral("# the studio's server\n"
                                                "[global]\n   workgroup = STUDIO\n   path = %1/Gamma.txt\n"
                                                "[photos]\n   path = %1/Alpha\n   read only = no\n"
                                                "[Printers]\n   path = %1/.dotdir\n   printable = yes\n"
                                                "[print$]\n   path = %1/Alpha/deep\n"
                                                "[homes]\n   path = %1/alpha2\n"
                                                "[Scanner]\n   Path = %1/beta\n   Print OK = Yes\n"
                                                "; [old]\n;   path = %1/Alpha/deep/deeper\n"
                                                "[Archive]\n   directory = %2/inner/\n")
                                     .arg(mnt, tf.file("mnt2")));
    // The path is written as MNT2 although the folder is mnt2, so this share is found only if
    // letter case is ignored.
    writeText(etc + "/usershares/proofs",
              QStringLiteral("#VERSION 2\npath=%1\ncomment=Proofs\nusershare_acl=S-1-1-0:F,\nguest_ok=n\n")
                  .arg(tf.file("MNT2")));
    QDir().mkpath(tf.file("exp/with space"));
    // The first export goes on after a backslash at the line's end, and the second is quoted
    // because its path holds a space.
    writeText(etc + "/exports",
              QStringLiteral("# exported to the studio's network\n"
                             "%1   192.168.1.0/24(rw,sync,no_subtree_check) \\\n      10.0.0.1(ro)\n"
                             "\"%2\" *(ro)\n")
                  .arg(tf.file("ram"), tf.file("exp/with space")));
    LocalShareSources sources{etc + "/smb.conf", etc + "/usershares", etc + "/exports", etc + "/exports.d"};
    CLocalShareList::setSources(sources); // exports.d is missing: nothing from it, no word
    auto& list = CLocalShareList::instance();

    struct Row
    {
        QString path;
        bool shared;
    } rows[] = {
        {mnt + "/Alpha", true},              // a Samba share
        {mnt + "/ALPHA/", true},             // letter case and a trailing slash don't count
        {tf.file("mnt2/inner"), true},       // "directory", the other name of "path"
        {tf.file("mnt2"), true},             // a user share, named in other letters
        {tf.file("ram"), true},              // an export with options over two lines
        {tf.file("exp/with space"), true},   // a quoted export
        {mnt + "/.dotdir", false},           // a printer
        {mnt + "/beta", false},              // "print ok" is "printable"
        {mnt + "/Alpha/deep", false},        // [print$]
        {mnt + "/alpha2", false},            // [homes]
        {mnt + "/Gamma.txt", false},         // [global]
        {mnt + "/Alpha/deep/deeper", false}, // commented out
        {mnt, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(list.IsShared(row.path), row.shared) << row.path.toStdString();
    // Six rows are shared but the list has five entries, since "/Alpha" and "/ALPHA/" are the same
    // share.
    EXPECT_EQ(list.count(), 5);

    // The tree marks the shared folder and drive, and nothing else.
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    // The drive itself is not shared; a shared folder inside must not mark its parent.
    EXPECT_FALSE(drive->data(0, Qt::UserRole).toBool());
    QStringList marked;
    for (int i = 0; i < drive->childCount(); ++i)
        if (drive->child(i)->data(0, Qt::UserRole).toBool())
            marked << drive->child(i)->text(0);
    EXPECT_EQ(marked, QStringList{"Alpha"});
    QTreeWidgetItem* second = tree.SelectPath(tf.file("mnt2"), false);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->data(0, Qt::UserRole).toBool());

    // Sources that are missing leave the list empty, without a word.
    CLocalShareList::setSources(LocalShareSources{tf.file("none/smb.conf"), tf.file("none/us"),
                                                  tf.file("none/exports"), tf.file("none/exports.d")});
    // The reference taken earlier still serves here: setSources changes what the one instance
    // answers.
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.IsShared(mnt + "/Alpha"));
    // The sources are process-wide, so the test's own paths are dropped before its temporary
    // folder goes away.
    CLocalShareList::setSources(std::nullopt);
}

} // namespace
