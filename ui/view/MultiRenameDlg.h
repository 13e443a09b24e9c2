#pragma once

// Local
#include "controls/grid/GridTypes.h"
#include "controls/layout/FlexDialog.h"
#include "core/lock/LockAF.h"
#include "ui/content/Rename.h"

// Qt
#include <QStringList>

// System
#include <functional>
#include <memory>
#include <vector>

class CHelpTipCtrl;
class CTableCtrl;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Batch Rename": replaces a common name prefix of the folder's images with a
// new prefix, or with a new prefix and a running number ("{c}" in the new
// prefix). The preview is the grid's second column; Apply renames through
// the view and the dialog stays open over the folder read anew.
class CMultiRenameDlg : public CFlexDialog, public IGridNotifyTarget, public CLockAF
{
    Q_OBJECT
public:
    using ApplyFunction = std::function<bool(std::vector<zel::content::RenameRecord>&)>;

    // `folder` with its trailing '/'.
    CMultiRenameDlg(const QString& folder, const QStringList& names, ApplyFunction apply,
                    QWidget* parent = nullptr);
    ~CMultiRenameDlg() override;

    bool OnInitDialog() override;
    LRESULT OnGridNotify(NMHDR* header) override;

    // Old prefix chosen (typed, or from a grid row by double-click).
    void OnOldPrefixChanged();
    void OnGridDoubleClick(int row);
    void OnCounter();
    void OnInitialValueChanged();
    void OnSpin(int step);
    void OnApply();

    CTableCtrl* grid() const { return m_grid.get(); }
    CHelpTipCtrl* tips() const { return m_tips.get(); }
    const zel::content::BatchRenameModel& model() const { return m_model; }
    int initialValue() const { return m_initial; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();
    void recomputePreview();
    void watchChildren();

    QString m_folder;
    ApplyFunction m_apply;
    zel::content::BatchRenameModel m_model;
    int m_initial = 0;
    int m_previewFirst = -1; // grid rows of the current preview
    int m_previewLast = -1;

    QLineEdit* m_oldPrefix;
    QLineEdit* m_newPrefix;
    QCheckBox* m_counter;
    QLineEdit* m_initialEdit;
    QToolButton* m_spinUp;
    QToolButton* m_spinDown;
    std::unique_ptr<CTableCtrl> m_grid;
    QPushButton* m_applyButton;
    QPushButton* m_close;
    std::unique_ptr<CHelpTipCtrl> m_tips;
};
