#pragma once

// Qt
#include <QDialog>
#include <QString>

class CFolderTreeCtrl;
class QLabel;
class QLineEdit;
class QPushButton;

// A folder name that may stand in a gallery path: not empty, neither
// beginning nor ending with a tab, a space or a period, and free of
// " * / : < > ? \ | (gallery folders travel to a Windows-based service).
bool IsValidFolderName(const QString& name);

// Results of CreateFolderPath.
enum CreateFolderResult : int {
    FOLDER_PATH_OK = 0,
    FOLDER_PATH_INVALID = 1,
    FOLDER_PATH_NOT_CREATED = 2,
};

// Checks an absolute folder path element by element and, unless only
// checking, creates every missing level. "/" is the drive root. A file in the
// way of any level means the folder cannot be created.
int CreateFolderPath(const QString& path, bool checkOnly);

// The OK test of the folder browser: accepts an existing folder, offers to
// create a missing one, and reports a bad or uncreatable path. 0 accepts.
int ValidateFolderPath(const QString& path, QWidget* parent = nullptr);

// The folder browser in which the user may also type a folder that does not
// exist yet; it is created, with every missing level, after a confirmation.
class CFolderEntryDialog : public QDialog
{
    Q_OBJECT

public:
    CFolderEntryDialog(const QString& caption, const QString& title, const QString& initialPath,
                       bool keepStatusLine = false, QWidget* parent = nullptr);
    ~CFolderEntryDialog() override;

    // IDOK when a path was accepted, else -1.
    virtual int DoModal();
    virtual bool IsValidSelection(const QString& path);
    virtual bool IsValidTypedPath(const QString& path);
    // What the status line shows for a chosen folder (after IsValidSelection
    // judged it): the path itself here.
    virtual QString SelectionStatus(const QString& path);

    QString GetPathName() const { return m_path; }
    // Height and width in percent of the natural size; each is taken only
    // within 50..1000.
    void SetSizePercent(int heightPercent, int widthPercent);
    int heightPercent() const { return m_heightPercent; }
    int widthPercent() const { return m_widthPercent; }

    CFolderTreeCtrl* tree() const { return m_tree; }
    QLineEdit* pathEdit() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }

    // Called by the tree whenever its selection changes.
    void onSelectionChanged(const QString& path);

private:
    void onTextChanged(const QString& text);
    void onOk();

    QString m_initialPath;
    QString m_path;
    bool m_accepted = false;
    bool m_keepStatusLine;
    int m_heightPercent = 100;
    int m_widthPercent = 100;
    CFolderTreeCtrl* m_tree = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
};
