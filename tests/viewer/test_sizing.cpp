// Column sizing of a large log file from a bounded sample of its records:
// which records the sample holds, and that the widths agree with measuring
// every row on files whose widest texts lie anywhere.

#include "controls/grid/TableCtrl.h"
#include "tests/support/TestEnvironment.h"
#include "viewer/LogStore.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QFile>

// Test
#include <gtest/gtest.h>

namespace {

// The time is left at its default, as the sampling checks don't look at it.
LogViewRecord record(char kind, const QString& group, const QByteArray& message, int depth)
{
    LogViewRecord r;
    r.kind = kind;
    r.group = group;
    r.message = message;
    r.depth = depth;
    return r;
}

// Unlike record(), this builds the text form, so the second test goes through the real reader and
// dialog.
QByteArray logLine(char kind, const QByteArray& group, const QByteArray& message, int depth)
{
    return QByteArray(1, kind) + " 03/19/2004 13:07:09.042 " + QByteArray::number(depth) + " [" + group + "] " +
           message + "\r\n";
}

} // namespace

// One record in each of five neighbouring rows differs from 20000 plain ones, in a single respect,
// so a missing index points to the rule that failed.
TEST(SizingSample, HoldsEdgesKindsGroupsLevelsAndLongestMessages)
{
    std::vector<LogViewRecord> file;
    const QString shared = QStringLiteral("DB");
    for (int i = 0; i < 20000; ++i)
        file.push_back(record('I', shared, "m", 1));
    // The rows stand for, in order, a rare kind, a rare group, the greatest depth, a negative
    // depth and the longest message.
    file[7001] = record('W', shared, "m", 1);
    file[7002] = record('I', QStringLiteral("Rare"), "m", 1);
    file[7003] = record('I', shared, "m", 123456);
    file[7004] = record('I', shared, "m", -5);
    file[7005] = record('I', shared, QByteArray(300, 'x'), 1);
    LogRecordStore store;
    store.replaceWithFile(std::move(file));
    const std::vector<size_t> sample = zel::viewer::SizingSample(store, 10, 4, 100);
    // The binary search works only on a sorted sample, so if these checks fail, look at the
    // is_sorted result below as well.
    const auto has = [&](size_t i) { return std::binary_search(sample.begin(), sample.end(), i); };
    // With 10 as the edge size, rows 0 to 9 and 19990 to 19999 belong to the sample, and the
    // outermost and innermost of each are checked.
    for (size_t i : {0, 9, 19990, 19999, 7001, 7002, 7003, 7004, 7005})
        EXPECT_TRUE(has(i)) << i;
    EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
    // Comparing neighbours finds every duplicate only because the sample is sorted.
    EXPECT_EQ(std::adjacent_find(sample.begin(), sample.end()), sample.end());
    EXPECT_LT(sample.size(), 200u);
    EXPECT_TRUE(zel::viewer::SizingSample(LogRecordStore()).empty());
}

TEST(SizingSample, LargeFileColumnsAsWideAsMeasuringEveryRow)
{
    // The widest text of each column sits deep inside, once.
    struct Case
    {
        const char* name;
        int at;
        QByteArray group;
        QByteArray message;
        int depth;
    };
    // The last case is 17 characters but 51 bytes of UTF-8, so its length depends on the unit
    // counted.
    const Case cases[] = {
        {"long message", 4321, "G", QByteArray("a message longer than all the others, far into the file"), 1},
        {"wide group", 5555, "FTP_Uploader_Session", "m", 1},
        {"deep level", 6100, "G", "m", 987654321},
        {"other script", 3000, "G", QStringLiteral("日本語のテキストはこちらにあります").toUtf8(), 1},
    };
    for (const Case& c : cases) {
        zel::test::TempFolder temp;
        QByteArray bytes;
        // The other rows have depths 0 to 8, a single digit, so the row at c.at alone holds the
        // unusual texts.
        for (int i = 0; i < 8000; ++i)
            bytes += i == c.at ? logLine('E', c.group, c.message, c.depth) : logLine('I', "G", "short text", i % 9);
        QFile file(temp.file(QStringLiteral("big.log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what QFile still buffers, so the dialog finds the whole file.
        file.close();

        CLogViewerDlg dlg;
        dlg.ensureInitialised();
        ASSERT_TRUE(dlg.OpenLogFile(file.fileName()));
        for (int col = 0; col < 5; ++col) {
            // The width set on opening must be read first, because AutoSizeColumn replaces it with
            // the one to compare against.
            const int sampled = dlg.grid()->GetColumnWidth(col);
            dlg.grid()->AutoSizeColumn(col, CLogViewerDlg::kSizeHeadingsAndRows);
            EXPECT_EQ(sampled, dlg.grid()->GetColumnWidth(col)) << c.name << " col " << col;
        }
    }
}
