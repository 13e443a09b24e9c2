// The main of the benchmarks that paint widgets: the offscreen platform
// unless another is set, a QApplication, then Google Benchmark's run and
// the rows of the goals the benchmark declares.

#include "bench/GoalReporter.h"

// Qt
#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return zel::bench::runWithGoals(&argc, argv);
}
