/*
 * Creates a small folder tree in a temporary folder and has the shell code see parts of it as
 * mounted drives by overriding the mount table. The folders are made before the files and before
 * the override is set, and TearDown clears the override so that it does not reach the next test.
 */
#pragma once

#include "controls/tree/FolderTreeCtrl.h"
#include "platform/shell/Mounts.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// Test
#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the global
// namespace, where QString lives.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A generated folder tree mounted (in the mount table the test supplies) as a
// fixed drive, with the kernel's pseudo file systems beside it.
class TreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mnt = tf.path() + "/mnt";
        for (const char* folder : {"mnt/Alpha/deep/deeper", "mnt/alpha2", "mnt/beta", "mnt/.dotdir", "ram", "mnt2/inner"})
            QDir().mkpath(tf.file(folder));
        for (const char* file : {"mnt/Gamma.txt", "mnt/delta.JPG", "mnt/.hidden.txt", "mnt/Alpha/photo.jpg"})
            touch(tf.file(file));
        zel::shell::setMountTableOverride(mountTable().toUtf8());
    }
    void TearDown() override { zel::shell::setMountTableOverride(std::nullopt); }

    virtual QString mountTable() const
    {
        // The three-argument arg() fills all places in one pass, so a percent sign inside a path
        // is not taken for another place.
        return QStringLiteral("/dev/zeltest1 / ext4 rw 0 0\n"
                              "proc /proc proc rw 0 0\n"
                              "tmpfs /run tmpfs rw 0 0\n"
                              "/dev/zeltest2 %1 ext4 rw 0 0\n"
                              "/dev/zeltest3 %2 ext4 rw 0 0\n"
                              "tmpfs %3 tmpfs rw 0 0\n")
            .arg(mnt, tf.file("mnt2"), tf.file("ram"));
    }

    static void touch(const QString& path)
    {
        QFile f(path);
        // A failed assertion leaves only this function; the caller carries on without the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("x");
    }

    // A tree of the machine's drives without files or network.
    void makeTree(CFolderTreeCtrl& tree, bool files = true)
    {
        // The switches are set before RebuildTree so that the first build already follows them.
        tree.m_bShowFiles = files;
        tree.m_bShowNetwork = false;
        tree.resize(400, 600);
        tree.RebuildTree();
    }

    static QStringList childNames(QTreeWidgetItem* item)
    {
        QStringList names;
        for (int i = 0; i < item->childCount(); ++i)
            names << item->child(i)->text(0);
        return names;
    }

    zel::test::TempFolder tf;
    QString mnt;
};
