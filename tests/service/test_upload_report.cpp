// The upload report on a small catalogue: which images it lists, the filter
// from a chosen day on, the grid's texts and the HTML file.

#include "controls/grid/TableCtrl.h"
#include "core/lock/LockAF.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/FSUReportDlg.h"
#include "service/report/FSUReport.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

// System
#include <array>

using zel::test::CatalogueFixture;

namespace {

// Status times (UTC; the test runs with TZ=UTC).
constexpr int kMar1 = 1583056800;  // 03/01/2020 10:00:00
// This date falls between the two March rows in list order but before both in time, so a filter
// from 03/01 has to take a row out of the middle.
constexpr int kFeb1 = 1580545805;  // 02/01/2020 08:30:05
// One second before 1583452800, the start of 03/06, so a filter from 03/06 has to hide this row by
// the narrowest margin.
constexpr int kMar5 = 1583452799;  // 03/05/2020 23:59:59
constexpr int kJan15 = 1579089600; // 01/15/2020 12:00:00

// Two galleries with five image rows form the catalogue, and the tests read them through
// CFSUReport directly or through the dialog and its buttons. The expected row numbers, texts, row
// counts and the golden HTML file all follow from the values and the order given here, so changing
// one row touches several tests.
class UploadReport : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it creates and opens m_db, which addGallery() below writes
        // to.
        CatalogueFixture::SetUp();
        // The column width test expects default widths, so nothing that an earlier dialog stored
        // may still be in the profile.
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        // The name carries an ampersand, angle brackets and quotes: the grid must show them as
        // they are, the HTML file must escape them.
        const int first = addGallery(QStringLiteral("Smith & <Sons> \"2020\""));
        const int second = addGallery(QStringLiteral("Plain"));
        // gallery, image, file, status time, operation, sync time, order state, upload time
        putImage(first, 1, "a.jpg", kMar1, 0, 100, 0, 200);
        // Synced, but without an upload time or an order: the one combination here that gives no
        // row. Five images therefore make four rows.
        putImage(first, 2, "thumb-only.jpg", kMar1, 0, 100, 0, -1);
        // Neither sync nor upload time is set, yet order state 1 is enough to list the image, as
        // "Ordered".
        putImage(first, 3, "b.jpg", kFeb1, 0, -1, 1, -1);
        // Apart from the file and the times, this row differs from a.jpg in operation 128, and
        // that turns its status from "Full Size uploaded" into "Failed Full Size Upload". An
        // upload time on its own does not mean success.
        putImage(first, 4, "c&<d>.jpg", kMar5, 128, 100, 0, 300);
        // The other gallery's only row. It has the earliest date of all but is expected last,
        // because rows follow the galleries and not the time.
        putImage(second, 5, "e.jpg", kJan15, 0, 100, 0, 400);
    }

    // Writes one GalleryImages row past m_db, so values can be chosen freely. A negative sync or
    // upload time is stored as NULL, and the image number serves as SeqNumber too, which keeps the
    // rows of a gallery in the order of the calls.
    void putImage(int gallery, int image, const char* file, int date, int op, int sync, int order, int upload)
    {
        // Declared before the statement, so that the statement is destroyed first and the
        // connection after it.
        auto conn = raw();
        auto ins =
            conn->prepare(QStringLiteral("INSERT INTO GalleryImages (GalleryID, ImageID, SeqNumber, "
                                         "FileName, UpdateDate, UpdateOperation, "
                                         "SyncTime, OrderState, UploadTime) VALUES (?,?,?,?,?,?,?,?,?)"));
        ins.bind(1, gallery);
        ins.bind(2, image);
        ins.bind(3, image);
        ins.bind(4, QString::fromUtf8(file));
        ins.bind(5, date);
        ins.bind(6, op);
        // NULL and 0 are different inputs here: a 0 would be bound as a time, and only a value
        // below 0 leaves the column without one.
        auto optional = [&](int pos, int v) {
            if (v >= 0)
                ins.bind(pos, v);
            else
                ins.bindNull(pos);
        };
        optional(7, sync);
        ins.bind(8, order);
        optional(9, upload);
        // A failed ASSERT leaves this helper only. SetUp() goes on with the next row, but the test
        // counts as failed.
        ASSERT_TRUE(ins.execute()) << conn->lastError().toStdString();
    }

    // Row 0 is the heading row, so data starts at row 1. The column count comes from the grid
    // itself, which means an added or lost column shows up in the comparisons of whole rows.
    static QStringList gridRow(CTableCtrl& grid, int row)
    {
        QStringList cells;
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            cells << grid.GetItemText(row, c);
        return cells;
    }

    // Sets the filter controls first and then presses Refresh, since the grid takes its rows from
    // that click. Without a valid date the date control keeps what it had. The controls are found
    // by object name, so these numbers must match the dialog's.
    static void refresh(CFSUReportDlg& dialog, bool filter, const QDate& from = QDate())
    {
        dialog.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(filter);
        if (from.isValid())
            dialog.findChild<QDateEdit*>(QStringLiteral("1280"))->setDate(from);
        dialog.findChild<QPushButton*>(QStringLiteral("1281"))->click();
    }

    // Saves through the dialog's button, answering the file dialog with `path`.
    static void saveAs(CFSUReportDlg& dialog, const QString& path)
    {
        // Has to be in place before the click below, because the file dialog opens and is answered
        // while click() is still running. The checks inside are EXPECTs: an ASSERT returns without
        // a value and would not compile in a lambda that returns int.
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            // The cast relies on button 1189 bringing up a file dialog as the one dialog to
            // answer.
            auto& files = static_cast<QFileDialog&>(d);
            EXPECT_EQ(files.defaultSuffix(), QStringLiteral("htm"));
            EXPECT_EQ(files.nameFilters(),
                      QStringList{QStringLiteral("HTML Files (*.htm,*.html) (*.htm *.html)")});
            // Typed into the name box, as a user names a file in a folder
            // the dialog does not show (or that does not exist).
            auto* name = files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            EXPECT_NE(name, nullptr);
            if (name)
                name->setText(path);
            return int(QDialog::Accepted);
        });
        dialog.findChild<QPushButton*>(QStringLiteral("1189"))->click();
    }
};

// Reads the expected bytes from the source tree, so ZEL_SOURCE_DIR must be set for the test run.
// If the file can't be opened, the failure is recorded and the empty result makes the caller's
// comparison fail as well.
QByteArray golden(const char* name)
{
    QFile f(qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/tests/service/golden/") +
            QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST_F(UploadReport, ListsUploadedFailedAndOrderedImagesOfTheWalk)
{
    CFSUReport report;
    ASSERT_TRUE(report.Refresh(m_db, false, 0));
    ASSERT_EQ(report.ShownCount(), 4) << "the thumbnail-only image gives no row";
    const QStringList expected[] = {
        {"Date", "Time", "Gallery Name", "Image Name", "Fulfillment Status"},
        {"03/01/2020", "10:00:00", "Smith & <Sons> \"2020\"", "a.jpg", "Synced,Full Size uploaded"},
        {"02/01/2020", "08:30:05", "Smith & <Sons> \"2020\"", "b.jpg", "Ordered"},
        {"03/05/2020", "23:59:59", "Smith & <Sons> \"2020\"", "c&<d>.jpg", "Synced,Failed Full Size Upload"},
        {"01/15/2020", "12:00:00", "Plain", "e.jpg", "Synced,Full Size uploaded"},
    };
    // Row 0 holds the headings, so four shown rows are read as rows 0 to 4.
    for (int r = 0; r <= 4; ++r) {
        QStringList cells;
        for (int c = 0; c < CFSUReport::kColumns; ++c)
            cells << report.CellText(r, c);
        EXPECT_EQ(cells, expected[r]) << r;
    }
    // One past the last column and one past the last row: both must give an empty text.
    EXPECT_EQ(report.CellText(1, 5), QString());
    EXPECT_EQ(report.CellText(5, 0), QString());
    // Rows() has no heading entry and counts from 0, while the numbers count from 1: index 2 is
    // the third image row, c&<d>.jpg.
    EXPECT_EQ(report.Rows()[2].number, 3);
}

TEST_F(UploadReport, FilterShowsRowsFromTheStartOfTheChosenDay)
{
    CFSUReportDlg dialog;
    dialog.m_pDB = &m_db;
    dialog.ensureInitialised();
    CTableCtrl& grid = *dialog.grid();
    EXPECT_EQ(grid.GetRowCount(), 1) << "only the header until Refresh";
    EXPECT_EQ(gridRow(grid, 0),
              QStringList({"Date", "Time", "Gallery Name", "Image Name", "Fulfillment Status"}));

    // From 03/01: the February row between the two March rows is hidden and
    // the grid's rows are the shown ones in order.
    refresh(dialog, true, QDate(2020, 3, 1));
    // The cut-off is midnight of the chosen day, here in UTC. a.jpg, at 1583056800, lies 36000
    // seconds (10 hours) after it and stays.
    EXPECT_EQ(CFSUReport::StartOfLocalDay(QDate(2020, 3, 1)), 1583020800);
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(gridRow(grid, 1)[3], QStringLiteral("a.jpg"));
    EXPECT_EQ(gridRow(grid, 2)[3], QStringLiteral("c&<d>.jpg"));
    std::vector<int> numbers;
    for (const FSUReportRow& r : dialog.report().Rows())
        numbers.push_back(r.number);
    // All four rows stay in the report while the filter is on. A hidden row gets number 0 and the
    // shown ones are numbered without gaps, so c&<d>.jpg moves from 3 to 2.
    EXPECT_EQ(numbers, (std::vector<int>{1, 0, 2, 0}));

    // A cut-off after every row leaves the header alone; the filter off shows all again.
    refresh(dialog, true, QDate(2020, 3, 6));
    EXPECT_EQ(grid.GetRowCount(), 1);
    refresh(dialog, false);
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(gridRow(grid, 2)[3], QStringLiteral("b.jpg"));
}

TEST_F(UploadReport, TheFileHoldsTheShownRowsWithTheirTextsEscaped)
{
    zel::test::TempFolder out;
    CFSUReportDlg dialog;
    dialog.m_pDB = &m_db;
    dialog.ensureInitialised();
    refresh(dialog, false);
    // The comparison with the golden file is byte for byte, so a change to markup, line ends or
    // row order needs a new golden file.
    const QString all = out.file(QStringLiteral("all.htm"));
    saveAs(dialog, all);
    QFile written(all);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), golden("upload_report.htm"));

    // With the filter on only the shown rows are written.
    refresh(dialog, true, QDate(2020, 3, 1));
    const QString march = out.file(QStringLiteral("march.htm"));
    saveAs(dialog, march);
    QFile filtered(march);
    ASSERT_TRUE(filtered.open(QIODevice::ReadOnly));
    const QByteArray text = filtered.readAll();
    // One heading row and the two shown March rows make three.
    EXPECT_EQ(text.count("<TR>"), 3);
    EXPECT_TRUE(text.contains("c&amp;&lt;d&gt;.jpg"));
    EXPECT_FALSE(text.contains("b.jpg"));
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

// A file that can't be created, or a disk that fails while it is written:
// the message, and nothing changes in the folder (a report that stood under
// the name before is kept whole, nothing is left beside it).
TEST_F(UploadReport, AFileThatCannotBeWrittenIsReportedAndNothingChanges)
{
    zel::test::TempFolder out;
    CFSUReportDlg dialog;
    dialog.m_pDB = &m_db;
    dialog.ensureInitialised();
    refresh(dialog, false);
    const QString earlier = out.file(QStringLiteral("report.htm"));
    {
        // The inner block closes the file before the dialog runs, so the earlier text is on disk
        // by then.
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier report");
    }
    const struct
    {
        // An empty fault leaves the save to fail through its path alone, in a folder that does not
        // exist. The other rows use a good path and fail at a named point of the write or at the
        // rename.
        QString path;
        const char* fault;
    } rows[] = {
        {out.file(QStringLiteral("missing/report.htm")), ""},
        {earlier, "report.write@0:enospc"},
        {earlier, "report.write@200:eio"},
        {earlier, "report.rename:eio"},
    };
    for (const auto& row : rows) {
        // Each pass expects exactly one message, so those of the pass before have to go.
        m_boxes.clear();
        qputenv("ZEL_FAULT_POINT", row.fault);
        saveAs(dialog, row.path);
        // Taken away directly after the save, so that the fault can't reach a later pass or
        // another test.
        qunsetenv("ZEL_FAULT_POINT");
        ASSERT_EQ(m_boxes.calls().size(), 1) << row.fault;
        EXPECT_EQ(m_boxes.calls()[0].text,
                  QStringLiteral("File %1 not created! Report will not generated.").arg(row.path))
            << row.fault;
        EXPECT_EQ(m_boxes.calls()[0].caption, QStringLiteral("Error"));
        // The mask keeps just the icon bits of the message box flags; the buttons are not checked
        // here.
        EXPECT_EQ(m_boxes.calls()[0].flags & 0xF0u, unsigned(zel::ui::MB_ICONINFORMATION));
        // Hidden entries and folders are listed too, so a leftover temporary file would be
        // noticed, and so would a "missing" folder created on the way.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("report.htm")})
            << row.fault;
        QFile kept(earlier);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("earlier report")) << row.fault;
    }
}

TEST_F(UploadReport, ColumnWidthsComeFromAndGoBackToTheProfile)
{
    const QString section = QStringLiteral("WorkingSettings");
    {
        // The constructor already counts as an open dialog, before ensureInitialised() is called.
        // The end of this block destroys the dialog, which gives the count back and stores the
        // widths.
        CFSUReportDlg dialog;
        EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
        dialog.ensureInitialised();
        // The default widths, wider where a heading or a date needs more.
        const char* headings[] = {"Date", "Time", "Gallery Name", "Image Name", "Fulfillment Status"};
        const QFontMetrics fm(dialog.grid()->font());
        for (int c = 0; c < 5; ++c) {
            EXPECT_GE(dialog.grid()->GetColumnWidth(c), (std::array{60, 60, 200, 200, 100})[c]) << c;
            EXPECT_GT(dialog.grid()->GetColumnWidth(c), fm.horizontalAdvance(QString::fromLatin1(headings[c]))) << c;
        }
        EXPECT_GT(dialog.grid()->GetColumnWidth(0), fm.horizontalAdvance(QStringLiteral("12/28/2026")));
        // 150 is below the default of 200 for this column, so finding it again later shows that a
        // stored width wins over the default.
        dialog.grid()->SetColumnWidth(3, 150);
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
    EXPECT_EQ(zel::profile::GetProfileInt(section, QStringLiteral("FSUREP_column_3"), 0), 150);
    // A stored width below 1 is not applied.
    zel::profile::WriteProfileInt(section, QStringLiteral("FSUREP_column_1"), 0);
    CFSUReportDlg dialog;
    dialog.ensureInitialised();
    EXPECT_EQ(dialog.grid()->GetColumnWidth(3), 150);
    EXPECT_GE(dialog.grid()->GetColumnWidth(1), 1);
}

// The report has OK alone: Escape closes it wherever the focus stands, the
// grid first among them.
TEST_F(UploadReport, EscapeClosesTheReportWhereverTheFocusStands)
{
    // Evaluated for each new dialog, since the widgets belong to it. The list and the loop below
    // must keep the same length, five.
    const auto places = [](CFSUReportDlg& d) {
        return QList<QWidget*>{&d, d.grid(), d.grid()->viewport(), d.findChild<QDateEdit*>(),
                               d.findChild<QCheckBox*>()};
    };
    for (int i = 0; i < 5; ++i) {
        // A new dialog for each place, because the Escape of the pass before has closed the last
        // one.
        CFSUReportDlg dialog;
        dialog.ensureInitialised();
        dialog.show();
        QCoreApplication::processEvents();
        QWidget* at = places(dialog)[i];
        ASSERT_TRUE(at) << i;
        QTest::keyClick(at, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << at->metaObject()->className();
    }
}
