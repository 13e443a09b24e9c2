#pragma once

// Qt
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

// System
#include <initializer_list>

class QAbstractButton;
class QLabel;

// What the skin calls back: the main frame stops thumbnail processing when
// the skin's "cancel" element fires.
class ISkinConsumer
{
public:
    virtual ~ISkinConsumer() = default;
    virtual void OnCancel() = 0;
};

// The skin engine of zunt: a Qt style sheet read from the skin file and
// applied to the whole application, controls tagged with a type the sheet
// can select (`QLabel[skin="Label"]`, `QPushButton[skin="Button"]`), and
// the named elements of the main window's skin form: the "cancel" button,
// the status texts "status1" and "status2" and the progress bar "progress1".
class CSkinObject : public QObject
{
    Q_OBJECT
public:
    // The name of the dynamic property a tagged control carries.
    static constexpr const char* kTypeProperty = "skin";

    explicit CSkinObject(QObject* parent = nullptr);

    // Reads the file as a style sheet and applies it to the application;
    // false (and the plain style kept) when it cannot be read.
    bool loadSkinFile(const QString& path);
    bool isSkinLoaded() const { return m_loaded; }

    // Tags a control with a type ("Label", "Button") and restyles it.
    void addControl(QWidget* control, const QString& type);

    // Takes the elements of a skin form from its children by object name:
    // a button "cancel" fires the "cancel" element when clicked, labels
    // "status1" and "status2" show the status texts.
    void attachForm(QWidget* form);
    // Shows a text in a status element; kept for a form attached later.
    void setElementText(const QString& element, const QString& text);
    QString elementText(const QString& element) const { return m_texts.value(element); }

    // The progress element: an extent in pixels from its start (0 after a
    // reset). A form's child "progress1" takes the extent as its width.
    void setProgressExtent(int pixels);
    void resetProgress() { setProgressExtent(0); }
    int progressExtent() const { return m_progressExtent; }

    // Shows or hides an element ("progress1", "cancel"); kept for a form
    // attached later. Elements start hidden.
    void showElement(const QString& element, bool show);
    bool isElementShown(const QString& element) const { return m_shown.value(element, false); }

    // Raises an element's event, as a click on it does.
    void fireElement(const QString& name);

    // The engine object of the running program (null before the skin host
    // is set up): SkinDialogControls registers controls with it.
    static CSkinObject* current();
    static void setCurrent(CSkinObject* object);

signals:
    void elementFired(const QString& name);

private:
    bool m_loaded = false;
    QHash<QString, QString> m_texts;
    QHash<QString, QPointer<QLabel>> m_labels;
    QHash<QString, bool> m_shown;
    QHash<QString, QPointer<QWidget>> m_shownElements;
    int m_progressExtent = 0;
};

// The hidden dialog that hosts the skin engine (control 1204) and forwards
// its "cancel" element to the consumer. The application owns one for the
// whole run.
class CSkinDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 430;
    static constexpr int IDC_SKIN = 1204;

    explicit CSkinDlg(QWidget* parent = nullptr);
    ~CSkinDlg() override;

    CSkinObject* skinObject() const { return m_skin; }
    void setConsumer(ISkinConsumer* consumer) { m_pConsumer = consumer; }

private:
    // The engine's element event: "cancel" (in any case) reaches the consumer.
    void OnElementEvent(const QString& name);

    CSkinObject* m_skin;
    ISkinConsumer* m_pConsumer = nullptr;
};

namespace zel::ui {
// The skin file that stands beside the program.
inline constexpr const char* kSkinFileName = "zel2.skn";

// Start-up's skin step: makes the dialog's engine the program's and loads
// "zel2.skn" from `programFolder` when it is there. True when a skin is in
// force; without one the program keeps the plain style.
bool initSkinHost(CSkinDlg& dialog, const QString& programFolder);
// The dialog hosting the program's skin engine (null before the skin host is
// set up): the consumer of "cancel" is set on it.
CSkinDlg* skinDialog();
} // namespace zel::ui

// Hands every label and button inside a dialog to the skin, except the
// windows listed. Does nothing when no skin engine is set up.
void SkinDialogControls(QWidget* dialog, std::initializer_list<const QWidget*> leaveOut = {});

// The form every skinned dialog takes; the sheet selects it as
// `QDialog[skin="FormStandart"]`.
inline constexpr const char* kStandardSkinForm = "FormStandart";

// Gives a window the look of a skin form when a skin is loaded; true when it
// did, so that a dialog skins its controls only then.
bool SkinDialogForm(QWidget* window, const QString& form = QString::fromLatin1(kStandardSkinForm));

// Frames the group boxes of a dialog that takes no skin, and writes their
// titles, in a colour that stands out from the dialog's background: the
// desktop style draws a group's frame as a faint shade of the window, lost
// on the background the dialogs are given.
void FrameDialogGroups(QWidget* dialog);
