// Reading a large folder into the tree against a plain listing of the same
// folders: the tree reads the folder and, for each sub-folder, whether it
// has anything to show. The goal is a ratio of at most 3.

#include "bench/GoalReporter.h"
#include "controls/tree/FolderTreeCtrl.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// System
#include <filesystem>

namespace {

constexpr int kFolders = 1000;
constexpr int kFiles = 10000;

// Built on the first call and shared by both benchmarks, so they read the same folders. The
// statics initialise in order: the temporary directory must exist before the lambda fills it with
// Folder 0000 to Folder 0999 and IMG_00000.jpg to IMG_09999.jpg, and it is removed at program
// exit.
const QString& corpus()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        for (int i = 0; i < kFolders; ++i)
            QDir().mkpath(dir.path() + QStringLiteral("/Folder %1").arg(i, 4, 10, QLatin1Char('0')));
        for (int i = 0; i < kFiles; ++i) {
            QFile f(dir.path() + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
        }
        return true;
    }();
    static const QString path = made ? dir.path() : QString();
    return path;
}


void BM_PlainListing(benchmark::State& state)
{
    const std::filesystem::path root = corpus().toStdString();
    for (auto _ : state) {
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            ++entries;
            if (entry.is_directory()) {
                // One entry is enough to know that a sub-folder has something to show, hence the
                // break. The corpus sub-folders are empty, so the cost measured here is opening
                // each one.
                for (const auto& inner : std::filesystem::directory_iterator(entry.path())) {
                    benchmark::DoNotOptimize(inner);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_PlainListing)->Unit(benchmark::kMillisecond);

void BM_DisplayPath(benchmark::State& state)
{
    CFolderTreeCtrl tree;
    tree.m_bShowNetwork = false;
    tree.m_bShowMyComputer = false;
    auto* parent = new QTreeWidgetItem(QStringList{"corpus"});
    tree.addTopLevelItem(parent);
    for (auto _ : state) {
        tree.DisplayPath(corpus(), parent);
        benchmark::DoNotOptimize(parent->childCount());
    }
    // Read after the loop, so it reports the children left by the last DisplayPath call.
    state.counters["items"] = parent->childCount();
}
BENCHMARK(BM_DisplayPath)->Unit(benchmark::kMillisecond);
// Initialised before main runs, so the goal is registered by the time runWithGoals starts. Both
// names must match the benchmark functions. A plain listing of 10 ms would allow the tree 30 ms.
const bool kGoals = zel::bench::addRatioGoal({"tree: folder of 1,000 folders and 10,000 files / plain listing",
                                              "BM_DisplayPath", "BM_PlainListing", 3});

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin on construction; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return zel::bench::runWithGoals(&argc, argv);
}
