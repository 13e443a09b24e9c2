#include "tests/controls/tree/TreeFixture.h"

#include "platform/shell/NetworkShares.h"

namespace {

class NetworkTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"net1/sub/inner", "net2", "net3", "net4", "net5"})
            QDir().mkpath(tf.file(folder));
        TreeFixture::SetUp();
    }
    QString mountTable() const override
    {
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
    EXPECT_EQ(names, QStringList({"fileserver/photos", "fileserver/scans", "nas/archive", "box/~", "tmp/drop"}));

    CFolderTreeCtrl tree;
    tree.m_bShowFiles = false;
    tree.RebuildTree();
    QTreeWidgetItem* network = tree.GetNetworkNode();
    ASSERT_TRUE(network);
    tree.FillOrExpand(network);
    EXPECT_EQ(childNames(network), QStringList({"fileserver", "nas", "box", "tmp"}));
    QTreeWidgetItem* server = tree.FindChildItem(network, "fileserver");
    tree.FillOrExpand(server);
    EXPECT_EQ(childNames(server), QStringList({"photos", "scans"}));
    QTreeWidgetItem* photos = server->child(0);
    EXPECT_EQ(tree.GetItemPath(photos), tf.file("net1"));
    EXPECT_TRUE(tree.HasChildrenFlag(photos));
    EXPECT_TRUE(photos->data(0, Qt::UserRole).toBool()); // share overlay

    // A UNC path walks from the network node into the share's folders.
    QTreeWidgetItem* inner = tree.SelectPath("//fileserver/photos/sub/inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(tree.GetItemPath(inner), tf.file("net1/sub/inner"));
    EXPECT_EQ(tree.SelectPath("//fileserver/missing/sub"), nullptr);
    // A host named like a local folder ("/tmp") is still a server.
    QTreeWidgetItem* drop = tree.SelectPath("//tmp/drop");
    ASSERT_TRUE(drop);
    EXPECT_EQ(tree.GetItemPath(drop), tf.file("net5"));

    // Servers offer open and properties, never rename or delete; collapsing
    // a server keeps its button.
    tree.m_bAllowDelete = tree.m_bAllowRename = true;
    tree.setCurrentItem(server);
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREE_OPEN));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREE_PROPERTIES));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_DELETE));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_RENAME));
    server->setExpanded(false);
    EXPECT_EQ(server->childCount(), 0);
    EXPECT_TRUE(tree.HasChildrenFlag(server));
    tree.setCurrentItem(network);
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_OPEN));
}

TEST_F(NetworkTest, NothingLocalIsShared)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    CLocalShareList::instance().Refresh();
    EXPECT_EQ(CLocalShareList::instance().count(), 0);
    for (const QString& path : {QString("/"), mnt, tf.file("net1"), mnt + "/Alpha"})
        EXPECT_FALSE(tree.IsShared(path)) << path.toStdString();
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    for (int i = 0; i < drive->childCount(); ++i)
        EXPECT_FALSE(drive->child(i)->data(0, Qt::UserRole).toBool());
}

} // namespace
