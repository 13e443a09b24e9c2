/*
 * Runs the print wizard and then the printing it sets up. PrintIndexCommand fills a CPrintSheet
 * from the application's settings, stores what comes back once the user accepts, gathers the files
 * and hands them to printSheets, which sends them to the application's printer or a PDF file. The
 * first page keeps its values in a Page1Values that the edits write to and checkPage1 judges; the
 * second keeps its own in widgets and LOGFONT members. The application's print settings change
 * only when the wizard is accepted, while the standard Print setup dialog works directly on the
 * shared printer.
 */
#include "ui/printing/PrintSheet.h"

// Local
#include "app/MainView.h"
#include "app/ZELApp.h"
#include "controls/picker/SwatchButton.h"
#include "controls/picker/SwatchPopup.h"
#include "controls/taskprogress/TaskProgressWnd.h"
#include "core/ui/SkinHost.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "ui/dialogs/FontChoice.h"
#include "ui/view/PopupMenu.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

using namespace zel::print;

namespace {

// Holds the replacement for the setup dialog, empty until setPrintSetupRunner fills it. It is
// returned by reference so that the setter can assign to it.
zel::print::PrintSetupRunner& setupRunner()
{
    static zel::print::PrintSetupRunner runner;
    return runner;
}

// The one scale for showing the lengths and for checking them, so the numbers on the page and the
// verdict of checkPage1 rest on the same conversion.
double targetPixelsPerMillimetre() { return CLengthValue::printerPixelsPerMillimetre(); }

// The object name is the number as text. Numbers repeat between the pages: "1189" is Print setup
// on the first and Header Font on the second, so a search by name has to start from the right
// page.
QPushButton* button(const QString& text, int id, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    return b;
}

QLineEdit* edit(int id, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

// The progress window of a run, over the main window.
class ProgressWindow : public IPrintProgress
{
public:
    // The window exists only between start and finish. PrintIndex keeps to that order, which
    // showFile and step rely on, as they use the window without a check; cancelled may be asked at
    // any time and is false while there is none.
    explicit ProgressWindow(QWidget* parent) : m_parent(parent) {}
    void start(int files) override
    {
        m_wnd = std::make_unique<CTaskProgressWnd>(m_parent, QStringLiteral("Print index progress"));
        m_wnd->BeginModal(QStringLiteral("Progress"));
        m_wnd->SetRange(0, files, 1);
    }
    void showFile(const QString& name) override { m_wnd->SetText(QStringLiteral("\nPrinting ") + name); }
    void step() override
    {
        m_wnd->StepIt();
        // Waiting events are handled here, between two files, so a click on cancel can be seen
        // when PrintIndex asks before the next one.
        m_wnd->PumpMessages(false);
    }
    bool cancelled() const override { return m_wnd && m_wnd->IsCancelled(); }
    void finish() override { m_wnd.reset(); }

private:
    QWidget* m_parent;
    std::unique_ptr<CTaskProgressWnd> m_wnd;
};

} // namespace

namespace zel::print {

// True when the setup was accepted. A runner, when set, answers in place of the dialog. The dialog
// is given the application's printer itself and not a copy, so there is nothing to hand back, and
// callers read the printer's name again afterwards.
bool PrintSetup(QWidget* parent)
{
    if (setupRunner())
        return setupRunner()(parent);
    QPrintDialog dialog(&applicationPrinter(), parent);
    // Output to a file is chosen by the wizard's own check box, and PrintIndex prints the whole
    // list, so a selection or page range would have no effect.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return zel::ui::runModal(dialog) == zel::ui::IDOK;
}

// An empty runner brings the standard dialog back.
void setPrintSetupRunner(PrintSetupRunner runner) { setupRunner() = std::move(runner); }

// For a PDF the file's path stands in for the name. PrintIndex gives up on an empty name, so this
// lets a file be printed with no printer installed.
QString PrinterJob::printerName() const { return m_file.isEmpty() ? GetDefaultPrinterName() : m_file; }

QPaintDevice* PrinterJob::device() { return &m_printer; }

// The painter is not needed: QPrinter starts the new page itself, and the painter active on it
// carries on there.
bool PrinterJob::newPage(QPainter&) { return m_printer.newPage(); }

void PrinterJob::setDocName(const QString& name) { m_printer.setDocName(name); }

void PrinterJob::abort()
{
    m_printer.abort();
    // Qt's PDF output keeps what was written; an aborted job leaves nothing.
    if (m_printer.outputFormat() == QPrinter::PdfFormat && !m_printer.outputFileName().isEmpty())
        QFile::remove(m_printer.outputFileName());
}

// Gives the chosen path, or an empty string when the dialog is cancelled.
QString askPrintFile(QWidget* parent, const QString& suggested)
{
    QFileDialog dialog(parent, QStringLiteral("Print to File"));
    // Ours on every desktop, so that tests can answer it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    // Added when the typed name has no suffix: "Trip" becomes "Trip.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // The folder first, then the bare name: an absolute path handed to the
    // name box alone shows up there relative to the working folder.
    const QFileInfo start(suggested);
    dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
    if (zel::ui::runModal(dialog) != zel::ui::IDOK || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Prints to the application's printer, or asks for a file and prints a PDF there. Leaving the file
// dialog counts as a cancel, for which resultMessage has no text, so the user sees no error.
PrintResult printSheets(const PrintSettings& settings, const IndexSource& source, bool toFile, QWidget* parent,
                        IPrintProgress* progress)
{
    if (!toFile) {
        PrinterJob job(applicationPrinter());
        return PrintIndex(settings, source, job, progress);
    }
    // A PDF of the printer's page, where the user says.
    // A folder's sheets are named after the folder itself.
    const QString name = QFileInfo(source.name).fileName();
    // A folder "D:/Photos/Trip" suggests "Trip.pdf". A path that ends in a slash, such as a
    // drive's root, has no last part and suggests "Index.pdf", as does a gallery without a name.
    const QString base = name.isEmpty() ? QStringLiteral("Index") : name;
    const QString file = askPrintFile(parent, QDir(zel::shell::documentsFolder()).filePath(base + ".pdf"));
    if (file.isEmpty())
        return PrintResult::Cancelled;
    const QPrinter& printer = applicationPrinter();
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    // With the printer's resolution and page layout the PDF page has the printer's proportions in
    // pixels. The first page checked the columns against the printer's width, so that check then
    // holds for the file too.
    pdf.setResolution(printer.resolution());
    pdf.setPageLayout(printer.pageLayout());
    pdf.setOutputFileName(file);
    // The job works on this very printer object, which cannot be copied, so it has to outlive the
    // job.
    PrinterJob job(pdf, file);
    return PrintIndex(settings, source, job, progress);
}

// Shows the wizard and, when it is accepted, saves the settings and prints the current folder or
// gallery.
void PrintIndexCommand(CZELApp& app, QWidget* parent)
{
    CPrintSheet sheet(app.m_PrintSettings, app.m_ContentKind, parent);
    if (zel::ui::runModal(sheet) != zel::ui::IDOK)
        return;
    // Saved before the printing starts, so the choices are kept even when the run fails or is
    // cancelled.
    app.m_PrintSettings = sheet.settings();
    app.SavePrintSettings();

    IndexSource source;
    const int kind = app.m_ContentKind;
    // Only kind 1 is the folder list; every other kind is printed as a gallery.
    const int listKind = kind == 1 ? 1 : 2;
    if (kind == 1) {
        source.name = app.m_CurrentFolder;
    } else if (app.m_pDB) {
        const ILeftPanel* panel = app.GetLeftPanel();
        // The gallery selected in the left panel goes first, and the application's own id serves
        // when there is no panel. With no record found the name stays empty, and "&N" prints as
        // nothing.
        const int id = panel ? panel->CurrentGallery() : app.m_CurrentGalleryID;
        if (const GalleryRecord* gallery = app.m_pDB->GetGallery(id))
            source.name = gallery->Name;
    }
    IMainView* view = app.GetMainForm();
    // Without a view the list stays empty and PrintIndex returns Empty, which shows no message.
    if (view) {
        source.files = view->PrintFiles(listKind);
        // The view is captured as a plain pointer. The function is used only while printSheets
        // runs below, so it must not be kept beyond this command.
        source.thumbnail = [view, listKind](const QString& path, QSize atLeast, QImage& image) {
            return view->PrintThumbnail(listKind, path, atLeast, image);
        };
    }
    source.resizeParam = app.m_Settings.ResizeParam;
    ProgressWindow progress(app.GetMainWnd());
    const QString message =
        resultMessage(printSheets(app.m_PrintSettings, source, sheet.printToFile(), parent, &progress));
    if (!message.isEmpty())
        zel::ui::messageBox(message, QString(), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
}

} // namespace zel::print

// ---- Page 1 ----

CPrintPage1::CPrintPage1(QWidget* parent) : QWizardPage(parent)
{
    setTitle(QStringLiteral("Printer and thumbnails properties"));
    auto* layout = new QVBoxLayout(this);
    auto* printer = new QGroupBox(QStringLiteral("Printer"), this);
    auto* printerRow = new QHBoxLayout(printer);
    printerRow->addWidget(new QLabel(QStringLiteral("Name:"), printer));
    m_name = new QLabel(printer);
    m_name->setObjectName(QStringLiteral("1201"));
    printerRow->addWidget(m_name, 1);
    m_setup = button(QStringLiteral("Print setup"), 1189, printer);
    printerRow->addWidget(m_setup);
    layout->addWidget(printer);

    auto* unitsRow = new QHBoxLayout;
    unitsRow->addWidget(new QLabel(QStringLiteral("Units"), this));
    m_units = new QComboBox(this);
    m_units->setObjectName(QStringLiteral("1195"));
    // Filled before the signal is connected further down, so adding the names does not set off the
    // units handler.
    m_units->addItems(unitDisplayNames());
    unitsRow->addWidget(m_units, 1);
    layout->addLayout(unitsRow);

    auto* size = new QGroupBox(QStringLiteral("Thumbnail size (units)"), this);
    auto* sizeGrid = new QGridLayout(size);
    m_width = edit(2618, size);
    m_height = edit(2593, size);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Width"), size), 0, 0);
    sizeGrid->addWidget(m_width, 0, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Height"), size), 1, 0);
    sizeGrid->addWidget(m_height, 1, 1);
    layout->addWidget(size);

    auto* spacing = new QGroupBox(QStringLiteral("Thumbnail Spacing"), this);
    auto* spacingGrid = new QGridLayout(spacing);
    m_columns = new QSpinBox(spacing);
    m_columns->setObjectName(QStringLiteral("2628"));
    // The same 1 to 10 that setValues clamps to.
    m_columns->setRange(1, 10);
    m_columns->setValue(1);
    m_spacing = edit(2584, spacing);
    spacingGrid->addWidget(new QLabel(QStringLiteral("Columns"), spacing), 0, 0);
    spacingGrid->addWidget(m_columns, 0, 1);
    spacingGrid->addWidget(new QLabel(QStringLiteral("Line Spacing"), spacing), 1, 0);
    spacingGrid->addWidget(m_spacing, 1, 1);
    layout->addWidget(spacing);

    m_toFile = new QCheckBox(QStringLiteral("Print to File"), this);
    m_toFile->setObjectName(QStringLiteral("2589"));
    layout->addWidget(m_toFile);

    // The index is used as the unit, so the names have to stay in unit order. A change rewrites
    // only the three texts; the stored lengths stay as they were, and going back and forth between
    // units loses nothing.
    connect(m_units, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_values.units = index;
        showLengths();
    });
    // An edit sets its length in the page's current unit.
    const auto bindLength = [this](QLineEdit* e, CLengthValue zel::print::Page1Values::*member) {
        // textEdited comes from the user's typing and not from setText. With textChanged,
        // showLengths would write its rounded texts back into the lengths.
        connect(e, &QLineEdit::textEdited, this,
                [this, member](const QString& text) { (m_values.*member).SetText(text, m_values.units); });
    };
    bindLength(m_width, &zel::print::Page1Values::width);
    bindLength(m_height, &zel::print::Page1Values::height);
    bindLength(m_spacing, &zel::print::Page1Values::spacing);
    connect(m_columns, &QSpinBox::valueChanged, this, [this](int value) { m_values.columns = value; });
    connect(m_toFile, &QCheckBox::toggled, this, [this](bool on) { m_values.toFile = on; });
    connect(m_setup, &QPushButton::clicked, this, [this] { onSetup(); });
}

// Fills the page from the given values, except for the printer's name, which is always the current
// default printer's.
void CPrintPage1::setValues(const zel::print::Page1Values& values)
{
    m_values = values;
    m_values.printerName = GetDefaultPrinterName();
    m_name->setText(m_values.printerName);
    {
        // Keeps the units handler from running, so the lengths are written once, at the end.
        const QSignalBlocker block(m_units);
        m_units->setCurrentIndex(std::clamp(m_values.units, 0, 3));
    }
    const QSignalBlocker block(m_columns);
    m_columns->setValue(std::clamp(m_values.columns, 1, 10));
    // Read back so that the value matches the box: 0 stored columns become 1, and 15 become 10.
    m_values.columns = m_columns->value();
    showLengths();
}

// Shows the lengths to one decimal and leaves the stored ones alone: 2.54 in the current unit
// appears as 2.5 and is still printed as 2.54 unless the user edits it.
void CPrintPage1::showLengths()
{
    const double ppm = targetPixelsPerMillimetre();
    m_width->setText(lengthText(m_values.width, m_values.units, ppm));
    m_height->setText(lengthText(m_values.height, m_values.units, ppm));
    m_spacing->setText(lengthText(m_values.spacing, m_values.units, ppm));
}

void CPrintPage1::onSetup()
{
    if (!PrintSetup(this))
        return;
    m_values.printerName = GetDefaultPrinterName();
    m_name->setText(m_values.printerName);
    // The new printer stays in force even if the wizard is now left without printing, so the
    // button no longer offers to cancel.
    if (wizard())
        wizard()->setButtonText(QWizard::CancelButton, QStringLiteral("Close"));
}

// QWizard calls this before it leaves the page forward, and false keeps the page open. The lengths
// are already up to date from the edits; the other values are read from their widgets again.
bool CPrintPage1::validatePage()
{
    m_values.printerName = m_name->text();
    m_values.columns = m_columns->value();
    m_values.toFile = m_toFile->isChecked();
    // The printer's width is used even when the output goes to a file, since the PDF takes over
    // its page.
    const Page1Check check = checkPage1(m_values, applicationPrinter().width(), targetPixelsPerMillimetre());
    if (check.ok)
        return true;
    if (!check.message.isEmpty()) {
        zel::ui::messageBox(check.message, QString(), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
        return false;
    }
    // A failure without a message names its field, so only Spacing is left for the last case.
    QWidget* field = check.focus == Page1Field::Width    ? static_cast<QWidget*>(m_width)
                     : check.focus == Page1Field::Height  ? static_cast<QWidget*>(m_height)
                     : check.focus == Page1Field::Columns ? static_cast<QWidget*>(m_columns)
                                                          : static_cast<QWidget*>(m_spacing);
    field->setFocus();
    QApplication::beep();
    return false;
}

// ---- Page 2 ----

CPrintPage2::CPrintPage2(int contentKind, QWidget* parent) : QWizardPage(parent), m_kind(contentKind)
{
    setTitle(QStringLiteral("Header and footer properties"));
    auto* grid = new QGridLayout(this);
    const QIcon arrow = style()->standardIcon(QStyle::SP_ArrowRight);
    m_header = edit(1197, this);
    m_insertHeader = button(QString(), 1198, this);
    m_insertHeader->setIcon(arrow);
    m_footer = edit(1199, this);
    m_insertFooter = button(QString(), 1200, this);
    m_insertFooter->setIcon(arrow);
    grid->addWidget(new QLabel(QStringLiteral("Header"), this), 0, 0);
    grid->addWidget(m_header, 0, 1);
    grid->addWidget(m_insertHeader, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Footer"), this), 1, 0);
    grid->addWidget(m_footer, 1, 1);
    grid->addWidget(m_insertFooter, 1, 2);

    // These numbers are separate from the first page's, where 1189 is another button.
    m_headerFont = button(QStringLiteral("Header Font"), 1189, this);
    m_footerFont = button(QStringLiteral("Footer Font"), 1196, this);
    m_tnFont = button(QStringLiteral("TN Font"), 1190, this);
    m_headerColour = new CSwatchButton(this);
    m_footerColour = new CSwatchButton(this);
    m_tnColour = new CSwatchButton(this);
    auto* fonts = new QGridLayout;
    fonts->addWidget(m_headerFont, 0, 0);
    fonts->addWidget(m_headerColour, 0, 1);
    fonts->addWidget(m_footerFont, 1, 0);
    fonts->addWidget(m_footerColour, 1, 1);
    fonts->addWidget(m_tnFont, 2, 0);
    fonts->addWidget(m_tnColour, 2, 1);
    grid->addLayout(fonts, 2, 1);

    connect(m_insertHeader, &QPushButton::clicked, this, [this] { insertCode(m_header, 1198); });
    connect(m_insertFooter, &QPushButton::clicked, this, [this] { insertCode(m_footer, 1200); });
    const auto bindFont = [this](QPushButton* b, LOGFONT CPrintPage2::*member) {
        connect(b, &QPushButton::clicked, this, [this, member] {
            // The member is looked up at the click and not when connecting, so the dialog opens
            // with the font the sheet put in after this page was built, or with the last one
            // chosen.
            LOGFONT& lf = this->*member;
            // Cancel keeps the stored font.
            QFont font = printFont(lf);
            if (zel::dialogs::chooseFont(this, font))
                lf = settingsFont(font, lf);
        });
    };
    bindFont(m_headerFont, &CPrintPage2::m_headerLf);
    bindFont(m_footerFont, &CPrintPage2::m_footerLf);
    bindFont(m_tnFont, &CPrintPage2::m_tnLf);
}

// The page has no wizard yet while it is being constructed, so the button is renamed here, when
// QWizard is about to show the page.
void CPrintPage2::initializePage()
{
    if (wizard())
        wizard()->setButtonText(QWizard::FinishButton, QStringLiteral("Print"));
}

// Lets the user pick a code from a menu at the mouse and adds it to the end of the text, wherever
// the cursor stands. Leaving the menu changes nothing. The code stays in the text until
// ExpandHeaderCodes replaces it for each sheet: "Page &P" prints as "Page 3" on the third.
void CPrintPage2::insertCode(QLineEdit* edit, int buttonId)
{
    const zel::view::MenuEntries entries = {
        {m_kind == 1 ? QStringLiteral("Folder &Name") : QStringLiteral("Gallery &Name"), 1, true},
        {QStringLiteral("Page Number"), 2, true},
    };
    const int chosen = zel::view::runMenu(buttonId, entries, QCursor::pos());
    if (chosen == 1)
        edit->setText(edit->text() + QStringLiteral("&N"));
    else if (chosen == 2)
        edit->setText(edit->text() + QStringLiteral("&P"));
}

// ---- The sheet ----

CPrintSheet::CPrintSheet(const PrintSettings& settings, int contentKind, QWidget* parent)
    : QWizard(parent), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Print Folder Index"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    m_page1 = new CPrintPage1(this);
    m_page2 = new CPrintPage2(contentKind, this);
    addPage(m_page1);
    addPage(m_page2);

    // The printer's name is left out because setValues looks it up, and toFile starts as false
    // because the settings do not carry it.
    zel::print::Page1Values values;
    values.units = settings.Units;
    values.width = settings.TNWidth;
    values.height = settings.TNHeight;
    values.spacing = settings.LineSpacing;
    values.columns = settings.TNColumns;
    m_page1->setValues(values);
    m_page2->m_header->setText(settings.Header);
    m_page2->m_footer->setText(settings.Footer);
    m_page2->m_headerLf = settings.HeaderFont;
    m_page2->m_footerLf = settings.FooterFont;
    m_page2->m_tnLf = settings.TNFont;
    m_page2->m_headerColour->SetColor(settings.HeaderColor);
    m_page2->m_footerColour->SetColor(settings.FooterColor);
    m_page2->m_tnColour->SetColor(settings.TNColor);

    // Each page names the sheet while it is shown.
    connect(this, &QWizard::currentIdChanged, this, [this] {
        // There is no current page when the wizard has none to show, and the title then stays as
        // it was.
        if (currentPage())
            setWindowTitle(currentPage()->title());
    });
    // Comes last, when both pages and their widgets are in place.
    SkinDialogForm(this);
}

// Starts from the settings the wizard was opened with, so whatever the pages do not show comes
// back unchanged. The choice of a file is not among them; PrintIndexCommand asks for it separately
// through printToFile.
PrintSettings CPrintSheet::settings() const
{
    PrintSettings s = m_settings;
    const zel::print::Page1Values v = m_page1->values();
    s.Units = v.units;
    s.TNWidth = v.width;
    s.TNHeight = v.height;
    s.LineSpacing = v.spacing;
    s.TNColumns = v.columns;
    s.Header = m_page2->m_header->text();
    s.Footer = m_page2->m_footer->text();
    s.HeaderFont = m_page2->m_headerLf;
    s.FooterFont = m_page2->m_footerLf;
    s.TNFont = m_page2->m_tnLf;
    s.HeaderColor = m_page2->m_headerColour->GetColor();
    s.FooterColor = m_page2->m_footerColour->GetColor();
    s.TNColor = m_page2->m_tnColour->GetColor();
    return s;
}
