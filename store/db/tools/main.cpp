#include "core/settings/Settings.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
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
    // A save here must keep the values after a damaged header as zunt would.
    zel::settings::describeSettingsKeys();
    QString report;
    const bool prepared = zel::store::PrepareFirstRun(&report);
    // What the settings' reader had to say (lines it left out, a copy it
    // kept) would be lost with this process: zunt finds the file rewritten.
    for (const auto& notice : zel::reg::Registry::takeNotices())
        std::fprintf(stderr, "zel-first-run: %s\n", qPrintable(notice.text));
    if (!prepared) {
        std::fprintf(stderr, "zel-first-run: %s\n", qPrintable(report));
        return EXIT_FAILURE;
    }
    if (!report.isEmpty())
        std::printf("zel-first-run: %s\n", qPrintable(report));
    return EXIT_SUCCESS;
}
