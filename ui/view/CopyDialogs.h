#pragma once

// Local
#include "controls/draw/Draw.h"
#include "controls/grid/TableCell.h"
#include "core/lock/LockAF.h"
#include "store/db/Records.h"

// Qt
#include <QDialog>
#include <QPixmap>

// System
#include <functional>
#include <memory>
#include <vector>

class CGalleryListCtrl;
class CTableCtrl;
class CZELDB;
class QCheckBox;
class QPushButton;

// The artwork of the copy dialogs, drawn for this program: 415 the gallery
// icon (32 x 32), 480 the strip of the three clash states (18 x 16 each),
// 482 to 484 the legend pictures of those states.
QPixmap copyDialogBitmap(int id);

// Asks for the gallery the selected images go into, and whether they move.
class CCopyToGalDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    enum { IDD = 337, IDC_GALLERIES = 1101, IDC_MOVE = 1188, IDC_COPY = 3, IDC_CREATE = 1189 };

    // Lists every gallery of the catalogue but the source (0: none) and
    // selects the current one. `createGallery` makes a new gallery (the last
    // of the catalogue's list afterwards); null leaves its button disabled.
    CCopyToGalDlg(CZELDB& db, int currentGallery, int sourceGallery, bool moveEnabled,
                  std::function<bool()> createGallery, QWidget* parent = nullptr);
    ~CCopyToGalDlg() override;

    int targetGallery() const { return m_target; }
    bool move() const;

    // Button 3: the selected gallery is the target; with none the user is
    // asked to choose and the dialog stays.
    void OnCopy();
    // Button 1189: creates a gallery and copies into it.
    void OnCreateAndCopy();
    // Selects a listed gallery (false when it is not listed).
    bool selectGallery(int galleryId);
    void setMove(bool move);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addGallery(const QString& name, int galleryId, bool select);
    void FitNames();

    CZELDB& m_db;
    int m_target = -1;
    std::function<bool()> m_create;
    CGalleryListCtrl* m_list = nullptr;
    QCheckBox* m_move = nullptr;
    QPushButton* m_copy = nullptr;
};

// A grid cell that shows its image only, with no tip.
class CImageGridCell : public CTableCell
{
    ZEL_DECLARE_CELL(CImageGridCell)
public:
    // Its text stays empty, so the ordinary drawing shows the image alone.
    QString GetTipText() const override { return QString(); }
};

// Lets the user decide, clash by clash, which existing images are replaced.
class CContinueCopyingDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    enum { IDD = 465, IDC_GRID = 1234, IDC_SELECT_ALL = 1189, IDC_REVERT = 1248 };

    CContinueCopyingDlg(QWidget* parent, const QString& sourceFolder, const QString& targetFolder,
                        std::vector<TNRequestItem>& clashes);
    ~CContinueCopyingDlg() override;

    void OnSelectAll();
    void OnRevert();
    // Continue: every unchecked clash becomes kind 5.
    void OnContinue();

    // The data row of a clash (rows start at 1 under the heading).
    bool isChecked(int clash) const;
    void setChecked(int clash, bool checked);
    CTableCtrl* grid() const { return m_grid; }

private:
    std::vector<TNRequestItem>& m_clashes;
    CTableCtrl* m_grid = nullptr;
    zel::draw::ImageList m_images{QSize(18, 16)};
};

// The too-big files report. Nothing limits the size of an image this
// program copies, so nothing shows it; it lists 20-byte records.
struct TooBigRecord
{
    QString name;
    int word = 0;
    int diskSize = 0;
    int xResolution = 0;
    int yResolution = 0;
};
class CTooBigDlg : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 506, IDC_GRID = 1234 };
    CTooBigDlg(QWidget* parent, const std::vector<TooBigRecord>& records);
    ~CTooBigDlg() override;
    CTableCtrl* grid() const { return m_grid; }

private:
    CTableCtrl* m_grid = nullptr;
};
