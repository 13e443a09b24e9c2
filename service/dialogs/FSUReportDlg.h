#pragma once

#include "controls/layout/FlexDialog.h"
#include "core/lock/LockAF.h"
#include "service/report/FSUReport.h"

class CTableCtrl;
class CZELDB;
class QCheckBox;
class QDateEdit;
class QPushButton;
struct GridDispInfo;

// "Upload report": the images whose full-size state or order mark is set,
// optionally from a chosen day on, in a virtual grid, saved as HTML on
// request. The rows and texts are CFSUReport's; this is their window.
// Counted on the dialog lock while it exists. Object names are the old
// control ids: grid "1275", check box "1188", date "1280", "1281" Refresh,
// "1189" Save report..., "1" OK.
class CFSUReportDlg : public CFlexDialog, public CLockAF, public ITakeStatus
{
    Q_OBJECT
public:
    static constexpr int IDD = 504;

    explicit CFSUReportDlg(QWidget* parent = nullptr);
    ~CFSUReportDlg() override;

    // Set by the opener before the dialog runs.
    CZELDB* m_pDB = nullptr;

    bool OnInitDialog() override;

    // ITakeStatus: the walk's records go to the report.
    void TakeGalleryStatus(const GalleryStatusRecord& gallery) override;
    void TakeImageStatus(const ImageStatusRecord& image) override;

    // Button 1281: walks the catalogue again with the filter as set.
    void OnRefresh();
    // Button 1189: asks for a file and writes the report as shown.
    void OnSaveReport();
    // Writes the report to `path`; false, after telling the user, when the
    // file cannot be created.
    bool SaveReportTo(const QString& path);

    const CFSUReport& report() const { return m_report; }
    CTableCtrl* grid() const { return m_grid; }

private:
    void GetDispInfo(GridDispInfo* info) const;
    void saveColumnWidths();

    QString m_positionName;
    QDateEdit* m_date = nullptr;
    QCheckBox* m_filter = nullptr;
    CTableCtrl* m_grid = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_ok = nullptr;
    CFSUReport m_report;
    bool m_widthsLoaded = false;
    // The dialog's width when its controls were placed: a restored size
    // widens the grid by the difference.
    int m_builtWidth = 0;
};
