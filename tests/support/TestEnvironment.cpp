/*
 * Gives a test process its own temporary home, settings and registry folders, and makes sockets
 * for tests that need one. install() builds the tree under one root and points the environment
 * variables at it; later folders are created beneath that root, so they go when it is deleted at
 * exit. It has to run before QApplication is constructed, which reads the platform variable.
 */
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// System
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zel::test {

namespace {
QTemporaryDir* g_root = nullptr;
std::atomic<int> g_counter{0};
} // namespace

void TestEnvironment::install()
{
    if (g_root)
        return;
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zel-test-XXXXXX"));
    const QString r = g_root->path();
    for (const char* sub : {"home", "config", "data", "runtime", "registry", "cache"})
        QDir().mkpath(r + QLatin1Char('/') + QLatin1String(sub));
    // The XDG specification requires mode 0700 for the runtime folder, and Qt checks it.
    QFile::setPermissions(r + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", (r + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (r + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (r + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (r + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (r + QStringLiteral("/runtime")).toUtf8());
    qputenv("ZEL_REGISTRY_DIR", (r + QStringLiteral("/registry")).toUtf8());
    // A platform already chosen from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atexit([] {
        delete g_root;
        g_root = nullptr;
    });
}

QString TestEnvironment::root()
{
    install();
    return g_root->path();
}

QString TestEnvironment::freshRegistry()
{
    // The variable keeps pointing at this folder after the calling test ends, until the next call.
    const QString dir = root() + QStringLiteral("/registry-%1").arg(++g_counter);
    QDir().mkpath(dir);
    qputenv("ZEL_REGISTRY_DIR", dir.toUtf8());
    return dir;
}

TempFolder::TempFolder() : m_dir(TestEnvironment::root() + QStringLiteral("/tmp-XXXXXX")) {}

int bindLocalSocket(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // A length equal to the field is refused too, to leave room for the terminating zero: with
    // Linux's 108-byte field the longest path is 107 bytes.
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is still 0 from the initialiser, so bind lets the kernel choose a free one and
    // getsockname reads it back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace zel::test
