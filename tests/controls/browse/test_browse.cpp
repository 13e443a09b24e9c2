/*
 * Exercises the folder and file pickers, the folder-name rules behind them and the status bar
 * progress bar against real temporary folders and real Qt dialogs. Modal dialogs are driven by a
 * DialogAnswerer set up before DoModal: its callback receives the open dialog, inspects or
 * operates it, and returns the code that DoModal then translates. Message boxes go to a
 * MessageBoxRecorder, which supplies the reply and keeps text and flags for checking. Some tests
 * change state shared by the whole process, namely the mount table, the working folder and the
 * Documents folder, so they put it back or depend on the order of their steps.
 */
#include "controls/browse/FolderEntryDialog.h"
#include "controls/browse/ShellFileDialog.h"
#include "controls/browse/SmallControls.h"
#include "controls/tree/FolderTreeCtrl.h"
#include "platform/shell/Mounts.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

// Test
#include <gtest/gtest.h>

// GoogleTest finds this by argument-dependent lookup, so it must stay in the global namespace,
// where QString lives, and not move into the unnamed one below. The quotes make empty strings and
// outer spaces visible in failure output.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using zel::test::DialogAnswerer;
using zel::test::MessageBoxRecorder;
using zel::test::TempFolder;

TEST(FolderNames, ValidFolderName)
{
    // Spaces and dots are accepted inside a name but refused at either end, so "a.b" passes while
    // ".dot" and "dot." fail.
    struct Row { const char* name; bool valid; } rows[] = {
        {"Photos 2004", true}, {"a.b", true}, {"", false}, {" lead", false}, {"trail ", false},
        {".dot", false}, {"dot.", false}, {"\ttab", false}, {"a:b", false}, {"a/b", false},
        {"a\\b", false}, {"a*b", false}, {"a?b", false}, {"a\"b", false}, {"a<b", false}, {"a|b", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsValidFolderName(row.name), row.valid) << row.name;
}

TEST(FolderNames, CreateFolderPath)
{
    TempFolder tf;
    const QString base = tf.path();
    QFile blocker(base + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The rows share one folder and run in order: the check-only row for /one/two has to come
    // before the row that creates it, or its made == false would fail. The made column is the
    // state on disk after the call, not whether this call created the folder, which is why "/" has
    // true even when only checked.
    struct Row { QString path; bool checkOnly; int result; bool made; } rows[] = {
        {"/", true, FOLDER_PATH_OK, true},
        {"/", false, FOLDER_PATH_OK, true},
        {"", true, FOLDER_PATH_INVALID, false},
        {"relative/x", true, FOLDER_PATH_INVALID, false},
        {base + "/new/", true, FOLDER_PATH_INVALID, false},   // trailing separator
        {base + "/a:b", true, FOLDER_PATH_INVALID, false},    // colon inside a name
        {base + "/ space", true, FOLDER_PATH_INVALID, false},
        {base + "/dot.", true, FOLDER_PATH_INVALID, false},
        {base + "//x", true, FOLDER_PATH_INVALID, false},
        {base + "/one/two", true, FOLDER_PATH_OK, false},     // checking creates nothing
        {base + "/one/two", false, FOLDER_PATH_OK, true},
        {base + "/file", false, FOLDER_PATH_NOT_CREATED, false},       // a file in the way
        {base + "/file/below", false, FOLDER_PATH_NOT_CREATED, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CreateFolderPath(row.path, row.checkOnly), row.result) << row.path.toStdString();
        EXPECT_EQ(QFileInfo(row.path).isDir(), row.made) << row.path.toStdString();
    }
}

TEST(FolderNames, ValidateAsksOnceAndReports)
{
    TempFolder tf;
    MessageBoxRecorder boxes;
    // Two missing levels are made after one yes.
    boxes.answer(zel::ui::IDYES);
    EXPECT_EQ(ValidateFolderPath(tf.path() + "/x/y"), FOLDER_PATH_OK);
    EXPECT_TRUE(QFileInfo(tf.path() + "/x/y").isDir());
    // Exactly one box for two missing levels. This is an ASSERT because the next lines index the
    // first call, which would be out of range on an empty list.
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text,
              QString("Are you sure you want create folder\n\n%1\n\nas new galleries root?").arg(tf.path() + "/x/y"));
    EXPECT_EQ(boxes.calls()[0].flags, unsigned(zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION));

    // An existing folder passes without a question.
    boxes.clear();
    // This folder exists only because creating /x/y above also made its parent, so this step
    // depends on the first one.
    EXPECT_EQ(ValidateFolderPath(tf.path() + "/x"), FOLDER_PATH_OK);
    EXPECT_TRUE(boxes.calls().isEmpty());

    // Declined: kept open, nothing made.
    boxes.answer(zel::ui::IDNO);
    // Pins only that a refusal is not reported as success; the exact code is left open.
    EXPECT_NE(ValidateFolderPath(tf.path() + "/declined"), FOLDER_PATH_OK);
    EXPECT_FALSE(QFileInfo::exists(tf.path() + "/declined"));

    boxes.clear();
    // Comparing the whole list of texts also proves that no creation question comes before the
    // error: a bad name is refused before the user is asked anything.
    EXPECT_EQ(ValidateFolderPath(tf.path() + "/bad:name"), FOLDER_PATH_INVALID);
    EXPECT_EQ(boxes.texts(), QStringList{QString("The folder:\n\n%1\n\nis invalid. Please reenter.").arg(tf.path() + "/bad:name")});

    // A file where the folder should be is never accepted.
    QFile file(tf.path() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    boxes.clear();
    EXPECT_EQ(ValidateFolderPath(tf.path() + "/plain"), FOLDER_PATH_NOT_CREATED);
    EXPECT_EQ(boxes.texts(),
              QStringList{QString("The folder:\n\n%1\n\ncan not be created. Please double check.").arg(tf.path() + "/plain")});
}

TEST(FolderEntry, TypedPathIsCreatedAndReturned)
{
    TempFolder tf;
    MessageBoxRecorder boxes;
    boxes.answer(zel::ui::IDYES);
    CFolderEntryDialog dialog("Please set root folder for galleries", "Please select folder (you can also create new)",
                              tf.path());
    // The callback runs inside DoModal below, so its captures must still be alive then. The cast
    // relies on the CFolderEntryDialog above being the dialog that is opened.
    DialogAnswerer answer([&](QDialog& d) {
        auto& dlg = static_cast<CFolderEntryDialog&>(d);
        // The initial path is selected and shown.
        EXPECT_EQ(dlg.tree()->GetSelectionPath(), tf.path());
        EXPECT_EQ(dlg.pathEdit()->text(), tf.path());
        EXPECT_TRUE(dlg.okButton()->isEnabled());
        dlg.pathEdit()->setText("");
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        // The path does not exist yet, and OK is enabled all the same: existence is dealt with on
        // the click, where the prepared yes lets both levels be created.
        dlg.pathEdit()->setText(tf.path() + "/new/root");
        EXPECT_TRUE(dlg.okButton()->isEnabled());
        dlg.okButton()->click();
        // Handing back the dialog's own result, not a fixed code, makes the IDOK below depend on
        // the click having been accepted.
        return dlg.result();
    });
    EXPECT_EQ(dialog.DoModal(), zel::ui::IDOK);
    EXPECT_EQ(dialog.GetPathName(), tf.path() + "/new/root");
    EXPECT_TRUE(QFileInfo(tf.path() + "/new/root").isDir());
}

TEST(FolderEntry, SpecialNodesAndServersDisableOkAndCancelReturnsMinusOne)
{
    TempFolder tf;
    QDir().mkpath(tf.path() + "/share");
    // Replaces the mount table with two lines of device, mount point, type, options and two
    // numbers. The second makes //srv/photos a network share mounted on the folder just created,
    // so the tree has a server and a share without any network.
    zel::shell::setMountTableOverride(
        QStringLiteral("/dev/zeltest1 / ext4 rw 0 0\n//srv/photos %1/share cifs rw 0 0\n").arg(tf.path()).toUtf8());
    CFolderEntryDialog dialog("caption", "title", QDir::homePath());
    DialogAnswerer answer([&](QDialog& d) {
        auto& dlg = static_cast<CFolderEntryDialog&>(d);
        CFolderTreeCtrl* tree = dlg.tree();
        tree->setCurrentItem(tree->GetMyComputerNode());
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        tree->setCurrentItem(tree->FindItemByPath(QDir::homePath()));
        EXPECT_TRUE(dlg.okButton()->isEnabled());
        EXPECT_EQ(dlg.pathEdit()->text(), QDir::homePath());
        tree->setCurrentItem(tree->GetNetworkNode());
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        QTreeWidgetItem* share = tree->SelectPath("//srv/photos");
        EXPECT_TRUE(share);
        EXPECT_TRUE(dlg.okButton()->isEnabled()); // a share is a folder
        tree->setCurrentItem(share->parent());      // the server is not
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        return int(zel::ui::IDCANCEL);
    });
    // A cancelled folder dialog returns -1 and not IDCANCEL, unlike the file dialog tested further
    // down.
    EXPECT_EQ(dialog.DoModal(), -1);
    // The override is not bound to this test's scope, so it has to be lifted here or later tests
    // would see the made-up mounts.
    zel::shell::setMountTableOverride(std::nullopt);
}

TEST(FolderEntry, SizePercentages)
{
    CFolderEntryDialog dialog("caption", "title", QDir::homePath());
    // Height is the first argument, width the second. With 40 and 2000 both stay at 100, while 150
    // and 120 below are taken as given.
    dialog.SetSizePercent(40, 2000);
    EXPECT_EQ(dialog.heightPercent(), 100);
    EXPECT_EQ(dialog.widthPercent(), 100);
    dialog.SetSizePercent(150, 120);
    EXPECT_EQ(dialog.heightPercent(), 150);
    EXPECT_EQ(dialog.widthPercent(), 120);
    // Read before DoModal, because it is the unscaled size the shown one is compared with.
    const QSize natural = dialog.sizeHint();
    QSize shown;
    DialogAnswerer answer([&](QDialog& d) {
        shown = d.size();
        return int(zel::ui::IDCANCEL);
    });
    dialog.DoModal();
    // Multiplying before dividing matters in integer arithmetic: a natural width of 401 gives
    // 48120 / 100 = 481, whereas 120 / 100 first would give 1 and no scaling.
    EXPECT_EQ(shown, QSize(natural.width() * 120 / 100, natural.height() * 150 / 100));
}

TEST(ShellFileDialog, FiltersFlagsAndResult)
{
    // The patterns come from the second half of each pair, and the bracketed pattern in a label is
    // dropped, so it is not shown twice. "*.*" becomes "*", since in Qt the former would miss
    // names without a dot. The closing bar adds no empty entry.
    EXPECT_EQ(CShellFileDialog::nameFilters("JPEG files|*.jpg;*.jpeg|All files (*.*)|*.*|"),
              QStringList({"JPEG files (*.jpg *.jpeg)", "All files (*)"}));
    // The NUL-separated form needs the explicit length: 8 + 1 + 5 + 2 = 16 characters. Without it
    // fromLatin1 would stop after "Programs".
    EXPECT_EQ(CShellFileDialog::nameFilters(QString::fromLatin1("Programs\0*.exe\0\0", 16)), QStringList({"Programs (*.exe)"}));
    EXPECT_TRUE(CShellFileDialog::nameFilters(QString()).isEmpty());

    TempFolder tf;
    CShellFileDialog save(false, "html", tf.path() + "/report.html", OFN_OVERWRITEPROMPT, "HTML|*.html", nullptr);
    DialogAnswerer answer([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        // OFN_OVERWRITEPROMPT shows up as the absence of Qt's opposite option.
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog.nameFilters(), QStringList{"HTML (*.html)"});
        EXPECT_EQ(dialog.selectedFiles(), QStringList{tf.path() + "/report.html"});
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(save.DoModal(), zel::ui::IDOK);
    EXPECT_EQ(save.GetPathName(), tf.path() + "/report.html");
    EXPECT_EQ(save.GetFileTitle(), "report.html");
    // The flag was not passed in above, so the class adds it itself.
    EXPECT_TRUE(save.m_ofn.flags & OFN_EXPLORER);

    CShellFileDialog open(true, "", "", OFN_FILEMUSTEXIST, QString(), nullptr);
    DialogAnswerer cancel([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        // nameFilters gives an empty list for a null filter, as checked above, yet the dialog
        // still offers one entry: the fallback is applied when the dialog is set up.
        EXPECT_EQ(dialog.nameFilters(), QStringList{"All Files (*)"});
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(open.DoModal(), zel::ui::IDCANCEL);
    EXPECT_EQ(open.GetPathName(), "");
}

// A dialog opened with a name (the image viewer set before, a report's
// name) shows it selected in its name box: a path typed at once takes its
// place, and stays when the folder's listing comes in after it (a large
// folder such as /usr/bin is read while the user types).
TEST(ShellFileDialog, APresetNameIsReplacedByWhatIsTyped)
{
    TempFolder tf;
    // A folder of thousands of programs, read while the dialog shows.
    const QString many = QStringLiteral("/usr/bin");
    const QString programs = "Program Files (*.exe)|*.exe|All Files (*.*)|*.*|";
    struct Case
    {
        const char* what;
        bool open;
        QString name;
        QString filter;
    };
    const Case cases[] = {
        {"the viewer set before", true, many + "/env", programs},
        {"a viewer that is gone", true, many + "/zel-viewer-that-is-gone", programs},
        {"a name to save under", false, many + "/env", "All|*"},
    };
    const QString typed = tf.file("sub/noviewer");
    for (const Case& c : cases) {
        // Each case runs twice, with typing after and before the listing arrives, making six
        // dialogs.
        for (const bool typedFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (typedFirst ? ", typed before the folder is read" : ""));
            CShellFileDialog dialog(c.open, QString(), c.name, OFN_HIDEREADONLY | OFN_NOVALIDATE, c.filter, nullptr);
            QString shown, inBox;
            bool wasSelected = false;
            DialogAnswerer answer([&](QDialog& d) {
                // This is the object name Qt gives the name box of its own, non-native file
                // dialog; a native one would have no such child.
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                auto* files = d.findChild<QFileSystemModel*>();
                EXPECT_TRUE(name && files);
                // The checks above do not stop the callback, and ASSERT macros cannot be used in a
                // lambda that returns a value, so it leaves by hand before using a null pointer.
                if (!name || !files)
                    return int(QDialog::Rejected);
                bool loaded = false;
                // Connected before the event loop runs here, so the signal is not missed. The path
                // is compared because the model may report other folders too.
                QObject::connect(files, &QFileSystemModel::directoryLoaded, &d,
                                 [&](const QString& path) { loaded = loaded || path == many; });
                const auto type = [&] {
                    // Keys go to whichever widget has the focus, not straight to the name box, so
                    // the test also proves that the box has it at the start. With the focus
                    // elsewhere, the final comparison fails.
                    if (QWidget* focus = QApplication::focusWidget())
                        QTest::keyClicks(focus, typed);
                };
                d.show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
                // focusWidget() is null unless a window of the application is active, so
                // activation has to come before any typing.
                QApplication::setActiveWindow(&d);
                QCoreApplication::processEvents();
                if (typedFirst)
                    type();
                // Gives the listing at most about 5 seconds, 500 rounds of 10 ms, while events
                // keep being handled.
                for (int i = 0; i < 500 && !loaded; ++i)
                    QTest::qWait(10);
                // Extra time for anything the listing sets off to reach the name box before its
                // text is read.
                QTest::qWait(200);
                if (!typedFirst) {
                    shown = name->text();
                    // The preset name must be wholly selected, as that is what makes the first key
                    // replace it instead of adding to it.
                    wasSelected = name->selectedText() == shown;
                    type();
                }
                inBox = name->text();
                d.hide();
                return int(QDialog::Rejected);
            });
            dialog.DoModal();
            if (!typedFirst) {
                EXPECT_EQ(shown, QFileInfo(c.name).fileName());
                EXPECT_TRUE(wasSelected);
            }
            EXPECT_EQ(inBox, typed);
        }
    }
}

// Pickers given no folder of their own start in the documents folder (the
// home folder while there is none), never in the working folder.
TEST(Pickers, WithoutAFolderOfTheirOwnStartInTheDocumentsFolder)
{
    // The test creates this folder and then deletes it with its contents, so it must run only
    // where the home folder is a disposable one.
    const QString documents = QDir::homePath() + "/Documents";
    const QString workingFolder = QDir::currentPath();
    TempFolder elsewhere;
    for (const bool documentsExists : {true, false}) {
        SCOPED_TRACE(documentsExists ? "documents" : "no documents folder");
        if (documentsExists)
            ASSERT_TRUE(QDir().mkpath(documents));
        else
            ASSERT_TRUE(QDir(documents).removeRecursively());
        const QString expected = documentsExists ? documents : QDir::homePath();
        // Moves the working folder away from both expected places, so a picker that fell back on
        // it would be noticed.
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

        CShellFileDialog file(true, QString(), "ZEL.MDB", OFN_FILEMUSTEXIST, QString(), nullptr);
        QString fileFolder, fileChosen;
        {
            DialogAnswerer answer([&](QDialog& d) {
                auto& dialog = static_cast<QFileDialog&>(d);
                fileFolder = dialog.directory().absolutePath();
                // value(0) yields an empty string for an empty list, so a missing selection shows
                // up as a failed comparison and not as a crash.
                fileChosen = dialog.selectedFiles().value(0);
                return int(QDialog::Rejected);
            });
            EXPECT_EQ(file.DoModal(), zel::ui::IDCANCEL);
        }
        CFolderEntryDialog folder("caption", "title", QString());
        QString folderShown;
        {
            DialogAnswerer answer([&](QDialog& d) {
                folderShown = static_cast<CFolderEntryDialog&>(d).tree()->GetSelectionPath();
                return int(zel::ui::IDCANCEL);
            });
            EXPECT_EQ(folder.DoModal(), -1);
        }
        // Restored before the checks and before the temporary folder is removed at the end of the
        // test, so the process is not left in a deleted folder.
        ASSERT_TRUE(QDir::setCurrent(workingFolder));
        EXPECT_EQ(fileFolder, expected);
        EXPECT_EQ(fileChosen, expected + "/ZEL.MDB");
        EXPECT_EQ(folderShown, expected);
    }
}

TEST(SmallControls, ProgressBarGivesThePaneItsTextBack)
{
    QMainWindow window;
    auto* pane1 = new QLabel("ready", window.statusBar());
    window.statusBar()->addPermanentWidget(pane1);
    {
        // Destroying a bar on which Create was never called must leave both the pane and the
        // message alone.
        CProgressBar never; // never put into a pane
    }
    EXPECT_EQ(pane1->text(), "ready");
    EXPECT_EQ(window.statusBar()->currentMessage(), "");
    {
        // Held by pointer so that reset() destroys the bar at a chosen point, since the destructor
        // is what gives the pane back.
        auto bar = std::make_unique<CProgressBar>();
        ASSERT_TRUE(bar->Create(window.statusBar(), 1, "Working"));
        // Changed while the bar is in place, yet "ready" is expected afterwards: the text
        // remembered by Create wins over later changes. Index 1 is the first permanent label; 0 is
        // the message area.
        pane1->setText("busy");
        bar.reset();
    }
    EXPECT_EQ(pane1->text(), "ready");
    {
        auto bar = std::make_unique<CProgressBar>();
        ASSERT_TRUE(bar->Create(CProgressBar::mainStatusBar(), 0, "Working"));
        bar.reset();
    }
    // For pane 0 the idle help text appears, although the message was empty before the bar was
    // created. Reading it from this window also shows that mainStatusBar() found this window's
    // bar.
    EXPECT_EQ(window.statusBar()->currentMessage(), "For Help, press F1");
}

} // namespace
