// One start of an application through the instance gate, released by the
// test at the same instant as its siblings.
//   instance_starter <application name> <release file> [<guarded folder>]
// Says "ready" and spins until the first byte of the release file (mapped
// into memory, so every starter sees the test's write at once) is not 0;
// then takes the gate's steps as zunt does. A start turned away says
// "second" and whether the holder answered ("brought" / "not brought") and
// ends; the instance says "first" and serves later starts until its
// standard input ends.
#include "core/instance/InstanceGate.h"

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

// System
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool waitForRelease(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    void* map = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    const auto* flag = static_cast<const char*>(map);
    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    bool released = false;
    while (!(released = __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0) && waited.elapsed() < 60000) {
    }
    ::munmap(map, 1);
    return released;
}

int turnedAway(CInstanceGate& gate)
{
    std::printf("second %s\n", gate.BringRunningInstanceToFront() ? "brought" : "not brought");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QApplication app(argc, argv);
    CInstanceGate gate(QString::fromUtf8(argv[1]), argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    if (!waitForRelease(argv[2]))
        return 3;
    // zunt's first steps: the look-up, the registration switches, then the
    // registration, which a start that lost the race at that point gives up.
    if (gate.FindRunningInstance())
        return turnedAway(gate);
    if (!gate.RegisterThisInstance(nullptr) && gate.FindRunningInstance())
        return turnedAway(gate);
    std::printf("first\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
