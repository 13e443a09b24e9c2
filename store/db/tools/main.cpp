#include "platform/registry/Profile.h"
#include "store/db/FirstRun.h"

// Qt
#include <QCoreApplication>

// System
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    QString report;
    if (!zel::store::PrepareFirstRun(&report)) {
        std::fprintf(stderr, "zel-first-run: %s\n", qPrintable(report));
        return EXIT_FAILURE;
    }
    if (!report.isEmpty())
        std::printf("zel-first-run: %s\n", qPrintable(report));
    return EXIT_SUCCESS;
}
