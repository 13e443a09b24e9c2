#pragma once

// Qt
#include <QString>
#include <QTemporaryDir>

// System
#include <memory>

namespace zel::test {

// Points the registry, XDG folders and HOME at a fresh temporary folder so a
// test never reads or writes the user's own settings or files. Created once
// per test process by the test main; `reset()` gives a test a clean registry.
class TestEnvironment
{
public:
    static void install();
    static QString root();
    // A fresh registry folder for the calling test.
    static QString freshRegistry();
};

// A temporary folder for one test, removed at its end.
class TempFolder
{
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A local stream socket bound at `path` (not yet listening), as a program
// leaves one behind; -1 when it can't be made.
int bindLocalSocket(const QString& path);

// A TCP socket listening on 127.0.0.1 at a free port, which goes to `port`;
// -1 when it can't be made.
int listenOnLoopback(int& port);

} // namespace zel::test
