// The built libdunmarch.so as an outside program sees it: its dynamic
// symbols and its six exports called through dlopen.

#include "legacy-import/Registration.h"
#include "tests/legacy-import/LegacyFixture.h"

// Qt
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace zel::test;
using zel::reg::Registry;
using zel::reg::Root;

namespace {

struct ProcessResult
{
    QString out;
    QString err;
    // Stays -1 only until runProcess fills in the real code.
    int exitCode = -1;
};

// Waits up to 60 seconds for the child. A timeout is recorded as a failure, and both streams are
// decoded as UTF-8.
ProcessResult runProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return ProcessResult{QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()),
               p.exitCode()};
}

// The library path goes first and the commands follow in the order given, which is the order the
// caller program runs them in.
ProcessResult callLibrary(const QStringList& commands)
{
    return runProcess(QStringLiteral(DUNMARCH_CALLER), QStringList{QStringLiteral(DUNMARCH_LIBRARY)} + commands);
}

TEST(DunmarchLibrary, ExportsExactlyTheSixNames)
{
    // With these options nm lists the dynamic symbols the library defines itself, without those it
    // imports.
    const ProcessResult nm = runProcess(QStringLiteral(ZEL_NM),
                              {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(DUNMARCH_LIBRARY)});
    ASSERT_EQ(nm.exitCode, 0) << nm.err.toStdString();
    QStringList names;
    // A line of nm ends in the symbol's name, after its address and type letter, so the last field
    // is kept.
    for (const QString& line : nm.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.split(QLatin1Char(' '), Qt::SkipEmptyParts).last();
    names.sort();
    // Equality on the sorted list makes an extra export fail as well as a missing one.
    EXPECT_EQ(names, QStringList({QStringLiteral("CopyZUNTData"), QStringLiteral("DllCanUnloadNow"),
                                  QStringLiteral("DllGetClassObject"), QStringLiteral("DllRegisterServer"),
                                  QStringLiteral("DllUnregisterServer"), QStringLiteral("TestZUNTExistence")}))
        << nm.out.toStdString();
}

class OutsideCaller : public LegacyFixture
{
};

TEST_F(OutsideCaller, CallsEveryExportAndReadsFailuresFromStandardError)
{
    // The child inherits this test's private registry folder.
    setSetting("VelmoraUSER", QStringLiteral("studio"));
    const QByteArray copy = "copy:" + newPath().toUtf8();
    const ProcessResult result = callLibrary({QStringLiteral("test"), QString::fromUtf8(copy), QStringLiteral("unload"),
                                 QStringLiteral("classobject"), QStringLiteral("register")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // 0x80040111 is COM's "class not available". The caller hands in a non-null object pointer, so
    // "null" shows that the export cleared it.
    EXPECT_EQ(result.out, QStringLiteral("test=1\ncopy=0\nunload=0\nclassobject=0x80040111 null\nregister=0\n"));
    // No application in the caller: the failure goes to standard error.
    EXPECT_TRUE(result.err.contains(QStringLiteral("HResult: 0x00000002\nDescription: Could not find file ''.\n"
                                                "Source: mdbtools\n")))
        << result.err.toStdString();

    const QString version = QString::fromLatin1(zel::legacy::TypeLibVersionKey);
    const auto path = Registry::value(Root::ClassesRoot, version + QStringLiteral("\\0\\win32"), QString());
    ASSERT_TRUE(path);
    // Both sides are made canonical, so symbolic links or ".." in either path do not matter.
    EXPECT_EQ(QFileInfo(path->text).canonicalFilePath(), QFileInfo(QStringLiteral(DUNMARCH_LIBRARY)).canonicalFilePath());

    // A second process removes the keys, so the registration has to outlive the process that made
    // it.
    const ProcessResult again = callLibrary({QStringLiteral("unregister")});
    EXPECT_EQ(again.out, QStringLiteral("unregister=0\n"));
    EXPECT_FALSE(Registry::keyExists(Root::ClassesRoot, QString::fromLatin1(zel::legacy::TypeLibKey)));
}

TEST_F(OutsideCaller, CopiesWithoutAWordOnSuccess)
{
    pointAtOldDatabase();
    addOldGallery(*m_old, 1, QStringLiteral("1"), QStringLiteral("One"));
    addOldImage(*m_old, 1, 1, QStringLiteral("a.jpg"));
    const ProcessResult result = callLibrary({QStringLiteral("copy:") + newPath()});
    EXPECT_EQ(result.out, QStringLiteral("copy=1\n"));
    EXPECT_EQ(result.err, QString());
    // Three lines: one gallery, one image and the one root the import adds. The colon in the
    // pattern keeps longer table names from matching.
    EXPECT_EQ(snapshot(newPath()).filter(QRegularExpression(QStringLiteral("^(Galleries|GalleryImages|GalleryRoots):"))).size(), 3);
}

} // namespace
