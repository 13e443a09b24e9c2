#pragma once

// Local
#include "app/PrintSettings.h"
#include "ui/printing/IndexPrinter.h"
#include "ui/printing/PrintPages.h"

// Qt
#include <QWizard>
#include <QWizardPage>

// System
#include <functional>

class CSwatchButton;
class CZELApp;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace zel::print {

// Print Setup on the application's printer (a print dialog without print
// to file, selection or page ranges; it may change the printer). True when
// the user confirmed.
bool PrintSetup(QWidget* parent);
using PrintSetupRunner = std::function<bool(QWidget* parent)>;
// Tests answer for the dialog (null: the dialog again).
void setPrintSetupRunner(PrintSetupRunner runner);

// The application's printer as a print job; an aborted PDF job leaves no
// partial file.
class PrinterJob : public IPrintJob
{
public:
    // `file`: the PDF file the printer writes in place of a printer.
    explicit PrinterJob(QPrinter& printer, QString file = {}) : m_printer(printer), m_file(std::move(file)) {}
    QString printerName() const override;
    QPaintDevice* device() override;
    bool newPage(QPainter& painter) override;
    void setDocName(const QString& name) override;
    void abort() override;

private:
    QPrinter& m_printer;
    QString m_file;
};

// Asks where "Print to File" writes (a save dialog over `parent`, starting
// at `suggested`); empty when cancelled.
QString askPrintFile(QWidget* parent, const QString& suggested);

// Prints the sheets on the application's printer, or with `toFile` into the
// PDF file the user names (Cancelled when none is named).
PrintResult printSheets(const PrintSettings& settings, const IndexSource& source, bool toFile, QWidget* parent,
                        IPrintProgress* progress);

// Command 33029: the wizard, the settings saved, then the index printed for
// the main view's folder or gallery. Messages go through the message box.
void PrintIndexCommand(CZELApp& app, QWidget* parent);

} // namespace zel::print

class CPrintPage1 : public QWizardPage
{
    Q_OBJECT
public:
    explicit CPrintPage1(QWidget* parent = nullptr);
    void setValues(const zel::print::Page1Values& values);
    zel::print::Page1Values values() const { return m_values; }
    bool validatePage() override;

    QLabel* m_name = nullptr;
    QPushButton* m_setup = nullptr;
    QComboBox* m_units = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QSpinBox* m_columns = nullptr;
    QLineEdit* m_spacing = nullptr;
    QCheckBox* m_toFile = nullptr;

private:
    void showLengths();
    void onSetup();

    zel::print::Page1Values m_values;
};

class CPrintPage2 : public QWizardPage
{
    Q_OBJECT
public:
    CPrintPage2(int contentKind, QWidget* parent = nullptr);
    void initializePage() override;

    QLineEdit* m_header = nullptr;
    QPushButton* m_insertHeader = nullptr;
    QLineEdit* m_footer = nullptr;
    QPushButton* m_insertFooter = nullptr;
    QPushButton* m_headerFont = nullptr;
    QPushButton* m_footerFont = nullptr;
    QPushButton* m_tnFont = nullptr;
    CSwatchButton* m_headerColour = nullptr;
    CSwatchButton* m_footerColour = nullptr;
    CSwatchButton* m_tnColour = nullptr;
    LOGFONT m_headerLf;
    LOGFONT m_footerLf;
    LOGFONT m_tnLf;

private:
    void insertCode(QLineEdit* edit, int buttonId);
    int m_kind;
};

// The print wizard: printer and thumbnails, then header and footer.
class CPrintSheet : public QWizard
{
    Q_OBJECT
public:
    CPrintSheet(const PrintSettings& settings, int contentKind, QWidget* parent = nullptr);
    // Every value of both pages over the given settings.
    PrintSettings settings() const;
    CPrintPage1* page1() const { return m_page1; }
    CPrintPage2* page2() const { return m_page2; }
    bool printToFile() const { return m_page1->values().toFile; }

private:
    PrintSettings m_settings;
    CPrintPage1* m_page1;
    CPrintPage2* m_page2;
};
