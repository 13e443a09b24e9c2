// The main dialog offscreen: exit confirmation, always on top, the group and
// level filter, the file buttons, a large file shown while it is read, and
// how the grid draws and sizes.

#include "controls/grid/TableCtrl.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellOps.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/LogFile.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

// Test
#include <gtest/gtest.h>

using zel::reg::Registry;
using zel::reg::Root;
using zel::test::liveRecord;

namespace {

// Both open commands look here: OnOpenLastLog reads LastLogFile, and OnOpenAnyLog picks its
// starting folder from DB and LastLogFile. Tests write the values before the call.
const QString kSettings = QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings");

// QFile's destructor flushes and closes the file on return, so the bytes are there before the
// caller opens the path.
QString writeLog(const zel::test::TempFolder& temp, const QString& name, const QByteArray& bytes)
{
    QFile file(temp.file(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// A line as the log file holds it, CR LF included. The time is fixed, so lines differ only in what
// a test passes: logLine('I', "X", "1") gives the kind I, the stamp, the depth 1, then [X] and the
// message 1.
QByteArray logLine(char kind, const char* group, const char* message, int depth = 1)
{
    return QByteArray(1, kind) + " 03/19/2004 13:07:09.042 " + QByteArray::number(depth) + " [" + group + "] " +
           message + "\r\n";
}

// Walks the list by index, so the texts come in list order, which the tests rely on when they
// compare with an ordered QStringList.
QStringList groupTexts(CLogViewerDlg& dlg, bool selectedOnly)
{
    QStringList out;
    auto* list = dlg.findChild<QListWidget*>(QStringLiteral("1007"));
    for (int i = 0; i < list->count(); ++i)
        if (!selectedOnly || list->item(i)->isSelected())
            out << list->item(i)->text();
    return out;
}

} // namespace

// Each control's object name is its id in decimal, and the other tests find controls by it. The
// level limit of 9 checked here is also the filter that arriving records meet in tests that leave
// the spin box alone.
TEST(LogViewerDialog, ControlsCarryTheirIds)
{
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ZEL Log Viewer"));
    for (int id : {1194, 1006, 32773, 1015, 1013, 1007, 1009, 1010, 1008, 1011})
        EXPECT_TRUE(dlg.findChild<QWidget*>(QString::number(id))) << id;
    auto* level = dlg.findChild<QSpinBox*>(QStringLiteral("1011"));
    EXPECT_EQ(level->value(), 9);
    EXPECT_EQ(level->minimum(), 0);
    EXPECT_EQ(level->maximum(), 99);
    EXPECT_EQ(dlg.findChild<QListWidget*>(QStringLiteral("1007"))->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(dlg.grid()->GetColumnCount(), 5);
    EXPECT_EQ(dlg.grid()->GetItemText(0, 4), QStringLiteral("Message"));
}

TEST(LogViewerDialog, ExitConfirmationPerFlagAndAnswer)
{
    // With logging off the answer is IDNO, which would keep the dialog open if the box were asked:
    // closing then shows that no question came. With logging on only IDYES closes; IDNO and
    // IDCANCEL both leave the viewer open.
    struct Case
    {
        bool logging;
        int answer;
        bool asked;
        bool closes;
    } cases[] = {
        {false, zel::ui::IDNO, false, true},
        {true, zel::ui::IDYES, true, true},
        {true, zel::ui::IDNO, true, false},
        {true, zel::ui::IDCANCEL, true, false},
    };
    for (const Case& c : cases) {
        // A recorder per case starts with no calls, so the count below belongs to this dialog
        // alone.
        zel::test::MessageBoxRecorder boxes;
        boxes.answer(c.answer);
        CLogViewerDlg dlg;
        dlg.show();
        // A control record of kind '0' with the group "start log" turns logging on, as it would
        // when it came over the socket.
        if (c.logging)
            dlg.OnCopyData(liveRecord('0', 0, "start log", "/var/log/"));
        dlg.close(); // the close box; Esc goes the same way
        EXPECT_EQ(boxes.calls().size(), c.asked ? 1 : 0) << c.logging << c.answer;
        if (c.asked) {
            EXPECT_EQ(boxes.calls()[0].text,
                      QStringLiteral("Are you sure you want exit ZEL Log viewer while it is logging ZEL actions"));
            EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Question"));
            // MB_DEFBUTTON3 makes Cancel, the third of Yes, No and Cancel, the default, so an
            // Enter pressed by habit leaves the viewer open.
            EXPECT_EQ(boxes.calls()[0].flags,
                      unsigned(zel::ui::MB_YESNOCANCEL | zel::ui::MB_ICONQUESTION | zel::ui::MB_DEFBUTTON3));
        }
        EXPECT_EQ(!dlg.isVisible(), c.closes) << c.logging << c.answer;
    }
}

TEST(LogViewerDialog, AlwaysOnTopKeepsGeometry)
{
    CLogViewerDlg dlg;
    dlg.show();
    dlg.setGeometry(140, 120, 800, 500);
    const QRect before = dlg.geometry();
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("1006"));
    button->click();
    // Qt hides a top-level widget when its window flags change, and may place it anew when it is
    // shown again. Hence the checks of visibility and geometry beside the flag.
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.geometry(), before);
    // The second click undoes the first. The geometry is compared with the rectangle from before
    // both clicks, so a drift of a few pixels per toggle would show.
    button->click();
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg.geometry(), before);
}

TEST(LogViewerDialog, SelAllRevertRefreshOverLimitsAndSelections)
{
    // Records: (group, depth). Groups A, B, C arrive selected.
    const std::pair<const char*, int> records[] = {{"A", 1}, {"B", 5}, {"C", 9}, {"", 2}, {"", 12}, {"A", 99}};
    // A record shows if its depth is at most the limit and its group is selected; one without a
    // group has only the limit to pass. With limit 5, B at 5 stays, while C at 9, the ungrouped 12
    // and A at 99 go.
    struct Case
    {
        const char* name;
        int limit;
        std::function<void(CLogViewerDlg&, QListWidget*)> act;
        // In record order; checked against the stored flag and against the row height, where 0
        // means a hidden row.
        std::vector<bool> hidden;
    } cases[] = {
        {"limit 99, all groups", 99, [](CLogViewerDlg& d, QListWidget*) { d.OnRefresh(); },
         {false, false, false, false, false, false}},
        {"limit 5", 5, [](CLogViewerDlg& d, QListWidget*) { d.OnRefresh(); }, {false, false, true, false, true, true}},
        {"A unselected", 99,
         [](CLogViewerDlg& d, QListWidget* l) {
             // Hides records 0 and 5, both of group A; the ungrouped ones stay visible.
             l->item(0)->setSelected(false);
             d.OnRefresh();
         },
         {true, false, false, false, false, true}},
        {"revert", 99, [](CLogViewerDlg& d, QListWidget* l) {
             // Leaves B and C selected. OnRevert swaps that and filters by itself, without
             // OnRefresh: B and C disappear and both A records show.
             l->item(0)->setSelected(false);
             d.OnRevert(); // only A selected now
         },
         {false, true, true, false, false, false}},
        {"sel all after none", 99, [](CLogViewerDlg& d, QListWidget* l) {
             // Starts from an empty selection, so OnSelAll has to select the three groups and
             // filter anew for the rows to show.
             l->clearSelection();
             d.OnSelAll();
         },
         {false, false, false, false, false, false}},
        {"limit 0", 0, [](CLogViewerDlg& d, QListWidget*) { d.OnRefresh(); }, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        CLogViewerDlg dlg;
        dlg.ensureInitialised();
        // The spin box still stands at 9 here, so the records at 12 and 99 arrive hidden. The
        // first case therefore also shows that a refresh under a higher limit brings rows back.
        for (const auto& [group, depth] : records)
            dlg.OnCopyData(liveRecord('I', depth, group, "m"));
        // Records reach the grid in a deferred update; flushing it gives each one its row before
        // the filter acts.
        dlg.flushGridUpdate();
        dlg.findChild<QSpinBox*>(QStringLiteral("1011"))->setValue(c.limit);
        c.act(dlg, dlg.findChild<QListWidget*>(QStringLiteral("1007")));
        for (size_t i = 0; i < c.hidden.size(); ++i) {
            EXPECT_EQ(dlg.records()[i].hidden, c.hidden[i]) << c.name << " record " << i;
            // Row 0 holds the headings, so record i is in row i + 1.
            EXPECT_EQ(dlg.grid()->GetRowHeight(static_cast<int>(i) + 1) == 0, c.hidden[i]) << c.name << " row " << i;
        }
    }
}

TEST(LogViewerDialog, OpeningFiles)
{
    zel::test::TempFolder temp;
    zel::test::MessageBoxRecorder boxes;
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    // Three lines but two records: the '0' line is a control record, which the store leaves out.
    const QString first = writeLog(temp, QStringLiteral("a.log"),
                                   logLine('0', "start log", "/x/") + logLine('I', "X", "1") + logLine('E', "Y", "2"));
    // The W line has no group, so the group list gets only Z from this file.
    const QString second = writeLog(temp, QStringLiteral("b.log"), logLine('I', "Z", "3") + logLine('W', "", "4"));

    // Opening any log: the chosen file replaces store and groups.
    zel::test::DialogAnswerer chooser([&](QDialog& d) {
        // The answerer is handed the dialog that OnOpenAnyLog opens; selecting the file and
        // returning IDOK stands for the user's choice.
        auto& files = static_cast<QFileDialog&>(d);
        EXPECT_EQ(files.nameFilters(), QStringList({"log files (*.log)"}));
        files.selectFile(first);
        return zel::ui::IDOK;
    });
    dlg.OnOpenAnyLog();
    EXPECT_EQ(dlg.records().size(), 2u);
    EXPECT_EQ(groupTexts(dlg, true), QStringList({"X", "Y"}));
    EXPECT_EQ(dlg.grid()->GetRowCount(), 3);

    // Open last log: zunt's LastLogFile.
    Registry::setString(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile"), second);
    dlg.OnOpenLastLog();
    EXPECT_EQ(dlg.fileName(), second);
    EXPECT_EQ(groupTexts(dlg, false), QStringList({"Z"}));
    EXPECT_EQ(groupTexts(dlg, true), QStringList({"Z"}));
    EXPECT_TRUE(boxes.calls().isEmpty());

    // An unopenable file: the message, and the view as it was.
    EXPECT_FALSE(dlg.OpenLogFile(temp.file(QStringLiteral("missing.log"))));
    // A folder exists but cannot be opened as a log, so it has to fail like the missing file.
    EXPECT_FALSE(dlg.OpenLogFile(temp.path()));
    ASSERT_EQ(boxes.calls().size(), 2);
    EXPECT_EQ(boxes.calls()[0].text,
              QStringLiteral("ZEL Logfile not opened. Please check existence of file %1.")
                  .arg(temp.file(QStringLiteral("missing.log"))));
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Error"));
    // Both files give two records, so the count alone would not tell them apart; the file name
    // shows that the second one is still open.
    EXPECT_EQ(dlg.records().size(), 2u);
    EXPECT_EQ(dlg.fileName(), second);

    // LastLogFile absent, empty or not a string.
    const std::function<void()> values[] = {
        [] { Registry::deleteValue(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile")); },
        [] { Registry::setString(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile"), QString()); },
        [&] { Registry::setBinary(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile"), second.toUtf8()); },
        [] { Registry::setDword(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile"), 7); },
    };
    // Each setting replaces the one before. The binary value holds the bytes of a path that
    // exists, so it is refused for its type, not its content. In every round the two records of
    // the second file must stay.
    for (const auto& set : values) {
        // Drops the boxes of the round before, so that exactly one has to come from this call.
        boxes.clear();
        set();
        dlg.OnOpenLastLog();
        ASSERT_EQ(boxes.calls().size(), 1);
        EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Can't find log file. Probably you did not run ZEL yet."));
        EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(dlg.records().size(), 2u);
    }
}

TEST(LogViewerDialog, OpenAnyLogStartsWhereTheLogsAre)
{
    // zunt writes its logs beside the catalogue, by default in a hidden
    // folder that the dialog would not list.
    zel::test::TempFolder temp;
    const QString catalogueFolder = temp.path() + QStringLiteral("/.local/share/haldorin");
    const QString lastFolder = temp.path() + QStringLiteral("/.old");
    ASSERT_TRUE(QDir().mkpath(catalogueFolder));
    ASSERT_TRUE(QDir().mkpath(lastFolder));
    struct Case
    {
        const char* name;
        QString db;
        QString lastLog;
        QString expected;
    };
    // The order of preference is the catalogue's folder, then the last log's, then the documents
    // folder. The first case sets both values to show that the catalogue wins; the last names a
    // folder that was never made. The catalogue and log files themselves do not exist here, only
    // their folders.
    const Case cases[] = {
        {"catalogue", catalogueFolder + QStringLiteral("/ZEL.MDB"),
         lastFolder + QStringLiteral("/ZELLOG.01022026.log"), catalogueFolder},
        {"last log only", QString(), lastFolder + QStringLiteral("/ZELLOG.01022026.log"), lastFolder},
        {"catalogue folder gone", temp.path() + QStringLiteral("/gone/ZEL.MDB"), QString(),
         zel::shell::documentsFolder()},
    };
    // One dialog serves all cases, so the values have to be read again at each open; a folder kept
    // from the case before would fail the next.
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    for (const Case& c : cases) {
        Registry::setString(Root::CurrentUser, kSettings, QStringLiteral("DB"), c.db);
        Registry::setString(Root::CurrentUser, kSettings, QStringLiteral("LastLogFile"), c.lastLog);
        QString started;
        zel::test::DialogAnswerer chooser([&](QDialog& d) {
            // Taken while the dialog is open; IDCANCEL then ends it without a file chosen.
            started = static_cast<QFileDialog&>(d).directory().absolutePath();
            return zel::ui::IDCANCEL;
        });
        dlg.OnOpenAnyLog();
        EXPECT_EQ(started, c.expected) << c.name;
    }
}

TEST(LogViewerDialog, RedRowsAndHighlightColours)
{
    CLogViewerDlg dlg;
    dlg.resize(900, 500);
    dlg.show();
    // Fixed highlight colours make the expected pixels independent of the platform's theme.
    QPalette palette = dlg.grid()->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 120, 0));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    dlg.grid()->setPalette(palette);
    const char kinds[] = {'I', 'E', 'W', 'S', 'I'};
    for (char k : kinds)
        dlg.OnCopyData(liveRecord(k, 1, "G", "m"));
    dlg.flushGridUpdate();
    dlg.grid()->SetSelectedRange(5, 0, 5, 4); // the last record's row
    const QImage image = dlg.grid()->viewport()->grab().toImage();
    // Two pixels in from the cell's right and top edges lies background rather than grid line or
    // text, so the colour read is the row's.
    const auto colourAt = [&](int row) {
        RECT rect;
        dlg.grid()->GetCellRect(row, 2, rect);
        return image.pixelColor(rect.right - 2, rect.top + 2);
    };
    EXPECT_EQ(colourAt(1), QColor(Qt::white));
    EXPECT_EQ(colourAt(2), QColor(198, 0, 0));
    EXPECT_EQ(colourAt(3), QColor(Qt::white));
    EXPECT_EQ(colourAt(4), QColor(198, 0, 0));
    EXPECT_EQ(colourAt(5), QColor(0, 120, 0));
}

TEST(LogViewerDialog, HiddenColumnsStayHidden)
{
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    // Width 0 is how a column is hidden. The record below brings a sizing of the columns that has
    // to pass over this one, while column 4 still has a width.
    dlg.grid()->SetColumnWidth(2, 0);
    dlg.OnCopyData(liveRecord('I', 1, "G", "a long message"));
    dlg.flushGridUpdate();
    EXPECT_EQ(dlg.grid()->GetColumnWidth(2), 0);
    EXPECT_GT(dlg.grid()->GetColumnWidth(4), 0);
}

// The quick sizing of many rows gives the widths of measuring every text.
TEST(GridAutoSize, ManyRowsSizeAsMeasuringAll)
{
    // Texts whose width is easily estimated wrongly: kerned pairs, ligatures, many narrow letters
    // against few wide ones, accents built from combining marks, wide scripts, an empty text and
    // ampersands. A sizing that went by length alone could pick the wrong row.
    const QStringList texts = {"AVAVAVAVAV", "To To To", "ffi ffl fi", "iiiiiiiiiiiiiiii", "WWWWW", "11:11:11.111",
                               "00:00:00.000", QStringLiteral("Привет мир"), QStringLiteral("日本語のテキスト"),
                               QStringLiteral("e\u0301e\u0301e\u0301"), "", "a&b&&c"};
    // Each text takes its turn as the candidate in row 2500.
    for (int widest = 0; widest < texts.size(); ++widest) {
        CTableCtrl grid;
        grid.Create(QRect(0, 0, 400, 300), nullptr, 1);
        // In virtual mode the grid asks the callback below for its texts, so none has to be stored
        // for the 3001 rows.
        grid.SetVirtualMode(true);
        grid.SetColumnCount(2);
        grid.SetFixedRowCount(1);
        grid.SetRowCount(3001);
        grid.SetCallbackFunc(
            [&](GridDispInfo* info, LPARAM) {
                // Column 0 has the candidate doubled in row 2500 and texts cut to at most four
                // characters elsewhere. When the candidate is the empty text, doubling leaves it
                // empty and one of the cut texts has to win.
                const int row = info->item.row;
                // Mostly short texts, the candidate far from the start.
                info->item.strText = row == 2500 ? texts[widest] + texts[widest] : texts[row % texts.size()].left(4);
                // Column 1 has whole texts instead. 7 and 12 share no factor, so row * 7 steps
                // through all twelve: rows 0, 1, 2 and 3 take texts 0, 7, 2 and 9.
                if (info->item.col == 1)
                    info->item.strText = texts[(row * 7) % texts.size()];
            },
            0);
        grid.AutoSizeVisibleColumns(2);
        // Copied before the loop below, which overwrites the widths by measuring each column.
        const int quick[] = {grid.GetColumnWidth(0), grid.GetColumnWidth(1)};
        for (int col = 0; col < 2; ++col) {
            grid.AutoSizeColumn(col, 2);
            EXPECT_EQ(quick[col], grid.GetColumnWidth(col)) << widest << " col " << col;
        }
    }
}

TEST(LogViewerDialog, AboutFromTheContextMenu)
{
    zel::test::MessageBoxRecorder boxes;
    CLogViewerDlg dlg;
    // Called directly, with neither a menu nor a shown window.
    dlg.ShowAbout();
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("ZEL Log Viewer Version 1.0"));
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("About ZEL Log Viewer"));
}

TEST(LogViewerDialog, LiveRecordsAfterALargeFileWidenColumns)
{
    zel::test::TempFolder temp;
    QByteArray lines;
    for (int i = 0; i < 6000; ++i)
        lines += logLine('I', "G", "short");
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    ASSERT_TRUE(dlg.OpenLogFile(writeLog(temp, QStringLiteral("big.log"), lines)));
    const int before = dlg.grid()->GetColumnWidth(4);
    // Goes to the end and pushes out the oldest record, so the count stays at 6000; this one text
    // has to widen the column.
    dlg.OnCopyData(liveRecord('I', 1, "G", "a much longer message than any of the file"));
    dlg.flushGridUpdate();
    // Kept in a variable because AutoSizeColumn below sets the width anew.
    const int wider = dlg.grid()->GetColumnWidth(4);
    EXPECT_GT(wider, before);
    dlg.grid()->AutoSizeColumn(4, 2); // measuring every row agrees
    EXPECT_EQ(dlg.grid()->GetColumnWidth(4), wider);
    EXPECT_EQ(dlg.records().size(), 6000u); // the file's count is the cap now
}

TEST(LogViewerDialog, GridFillsTheRestoredWindow)
{
    // Starts without a stored position, so the one checked below can only come from the first
    // dialog.
    zel::test::TestEnvironment::freshRegistry();
    // Wider than the designed 760, so a restored size can be told from the default.
    const QSize saved(1300, 800);
    {
        CLogViewerDlg first;
        first.show();
        first.setGeometry(QRect(QPoint(20, 20), saved));
        // Lets the new size take effect before the dialog goes and its place is stored.
        QCoreApplication::processEvents();
    } // keeps its place on the way out
    // Stops here if nothing was stored: the second dialog would then say nothing about restoring.
    ASSERT_EQ(zel::profile::GetProfileInt(QStringLiteral("WindowPositions\\ID=0x00000066"),
                                          QStringLiteral("(valid)"), 0),
              1);

    CLogViewerDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    const QSize client = dlg.size();
    EXPECT_GT(client.width(), 760); // the restored size, not the designed one
    auto* grid = dlg.findChild<CTableCtrl*>(QStringLiteral("1194"));
    ASSERT_TRUE(grid);
    // The designed margins to the right and below, at whatever size came back.
    const QRect g = grid->geometry();
    // The grid has to end 8 pixels inside the client area: at a client width of 1300 its right
    // edge is at 1292. A grid still laid out for the designed size would leave a wider margin.
    EXPECT_EQ(client.width() - (g.x() + g.width()), 8) << client.width() << " " << g.x() << "+" << g.width();
    EXPECT_EQ(client.height() - (g.y() + g.height()), 8)
        << client.height() << " " << g.y() << "+" << g.height();
}

TEST(LogViewerDialog, LargeFileShowsItsFirstBlockThenAllOfIt)
{
    // Over a read block: the first page shows at once, the rest follows.
    // A group, the widest message and a deep record first appear late.
    zel::test::TempFolder temp;
    QByteArray bytes;
    constexpr int kLines = 40000;
    for (int i = 0; i < kLines; ++i) {
        // At about 63 bytes a line, record 35000 begins some 2.2 MB into the file, after the first
        // block, so its group, its width and its depth of 7 are new when the rest is read.
        if (i == 35000)
            bytes += logLine('E', "Late", "the widest message of them all, deep inside the file", 7);
        else
            bytes += logLine("IWE>< "[i % 6], i % 2 ? "Odd" : "Even", "a message of a common width", i % 5);
    }
    const QString path = writeLog(temp, QStringLiteral("large.log"), bytes);
    ASSERT_GT(bytes.size(), 2 << 20);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader goes through the whole buffer in one call; its records are the reference for what
    // the dialog builds piece by piece.
    const std::vector<LogViewRecord> expected = zel::viewer::ReadLogRecords(buffer);
    ASSERT_EQ(expected.size(), size_t(kLines));

    // Three ways for the pending read to end: left to the event loop, or completed on the spot by
    // a refresh or by a live record, both of which need the whole file in place first.
    enum Finish { Events, Refresh, Live };
    for (const Finish finish : {Events, Refresh, Live}) {
        CLogViewerDlg dlg;
        dlg.ensureInitialised();
        // Set before opening, yet records of a file are not filtered as they are read: only the
        // refresh case hides any by this limit.
        dlg.findChild<QSpinBox*>(QStringLiteral("1011"))->setValue(3);
        ASSERT_TRUE(dlg.OpenLogFile(path));
        // The test has not run the event loop since the open, so the rest of the file is still
        // waiting.
        ASSERT_TRUE(dlg.isReadingFile()) << finish;
        EXPECT_GT(dlg.records().size(), 0u);
        EXPECT_LT(dlg.records().size(), expected.size());
        EXPECT_EQ(dlg.grid()->GetRowCount(), static_cast<int>(dlg.records().size()) + 1);
        // "Late" is missing because only the groups of the first block are known.
        EXPECT_EQ(groupTexts(dlg, true), QStringList({"Even", "Odd"}));

        if (finish == Events)
            ASSERT_TRUE(zel::test::waitUntil([&] { return !dlg.isReadingFile(); }));
        else if (finish == Refresh)
            dlg.OnRefresh(); // filters every record of the file
        else
            dlg.OnCopyData(liveRecord('I', 1, "Odd", "live, after the file"));
        EXPECT_FALSE(dlg.isReadingFile());

        // A live record after the file takes the oldest one's place: the
        // file's count is the cap.
        const LogRecordStore& records = dlg.records();
        ASSERT_EQ(records.size(), expected.size()) << finish;
        // In the live case record 0 has gone, so records[i] is compared with expected[i + 1], and
        // the last record is checked by itself below.
        const size_t dropped = finish == Live ? 1 : 0;
        for (size_t i = 0; i + dropped < expected.size(); ++i) {
            const LogViewRecord r = records[i];
            const LogViewRecord& e = expected[i + dropped];
            ASSERT_TRUE(r.time == e.time && r.kind == e.kind && r.depth == e.depth && r.group == e.group &&
                        r.message == e.message)
                << finish << " record " << i;
            // After a refresh the depths 4 and 7 are over the limit of 3; with the other two
            // finishes no record is hidden.
            ASSERT_EQ(r.hidden, finish == Refresh && r.depth > 3) << finish << " record " << i;
        }
        if (finish == Live) {
            EXPECT_EQ(records.message(records.size() - 1), QByteArray("live, after the file"));
        }
        // Groups are listed in the order they first appear, so "Late" comes last, and it arrives
        // selected like the others.
        EXPECT_EQ(groupTexts(dlg, true), QStringList({"Even", "Odd", "Late"})) << finish;
        EXPECT_EQ(dlg.grid()->GetRowCount(), static_cast<int>(records.size()) + 1) << finish;
        if (finish == Events) {
            // The columns fit the whole file, as measuring every row does.
            const int sized = dlg.grid()->GetColumnWidth(4);
            // Sets the width anew, so sized holds the one that loading arrived at.
            dlg.grid()->AutoSizeColumn(4, 2);
            EXPECT_EQ(dlg.grid()->GetColumnWidth(4), sized);
        }
    }
}

// Records narrower than their headings ('I' under "Severity", 1 under
// "Level") leave every heading whole; a width the user set stays.
TEST(LogViewerDialog, HeadingsStayWholeOnceRecordsArrive)
{
    CLogViewerDlg dlg;
    dlg.ensureInitialised();
    dlg.OnCopyData(liveRecord('I', 1, "G", "a"));
    dlg.flushGridUpdate();
    CTableCtrl& grid = *dlg.grid();
    for (int col = 0; col < 5; ++col) {
        // The extent of the heading cell itself, below which the record's short texts must not
        // shrink the column.
        const int heading = grid.GetCell(0, col)->GetCellExtent(nullptr).width();
        EXPECT_GE(grid.GetColumnWidth(col), heading) << grid.GetItemText(0, col).toStdString();
    }
}
