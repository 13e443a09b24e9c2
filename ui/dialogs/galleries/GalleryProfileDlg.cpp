/*
 * Edits the profile of a gallery, either a new one or an existing one, as set by m_new. The caller
 * fills the public members such as m_gallery, calls DoModal, and reads them again after IDOK. The
 * constructor only builds and connects the controls; initDialog loads them from the members, and
 * accept writes them back, so a cancelled dialog leaves m_gallery unchanged. The chosen proof
 * lives in m_proof, an index from 0 to 4 shared by the buttons, the preview and the record.
 */
#include "ui/dialogs/galleries/GalleryProfileDlg.h"

#include "controls/browse/ShellFileDialog.h"
#include "controls/imageview/BitmapWindow.h"
#include "controls/imageview/ImageOpenDialog.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/galleries/GalleryCreation.h"
#include "ui/galleries/ProofChoice.h"
#include "ui/preview/LeadButtons.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Sets the ID as object name and hands the widget back with its own type, so it can be assigned in
// the same expression.
template <class W> W* named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, const QRect& place)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(place);
    return l;
}

} // namespace

CGalleryProfileDlg::CGalleryProfileDlg(bool newGallery, CZELDB& db, QWidget* parent)
    : QDialog(parent), m_new(newGallery), m_db(db)
{
    setWindowTitle(QStringLiteral("Gallery Profile"));
    resize(520, 330);
    label(this, QStringLiteral("Gallery Name"), {8, 8, 120, 20});
    m_name = named(new QLineEdit(this), IDC_NAME);
    m_name->setGeometry(130, 8, 380, 22);
    label(this, QStringLiteral("Event Date"), {8, 36, 120, 20});
    m_date = named(new QDateEdit(this), IDC_EVENT_DATE);
    m_date->setCalendarPopup(true);
    m_date->setGeometry(130, 36, 140, 22);
    m_published = named(new QCheckBox(QStringLiteral("Published"), this), IDC_PUBLISHED);
    m_published->setGeometry(290, 36, 120, 22);
    label(this, QStringLiteral("Description"), {8, 64, 120, 20});
    m_description = named(new QLineEdit(this), IDC_DESCRIPTION);
    m_description->setGeometry(130, 64, 380, 22);
    label(this, QStringLiteral("Gallery Root"), {8, 92, 120, 20});
    m_root = named(new QComboBox(this), IDC_ROOT);
    m_root->setGeometry(130, 92, 380, 22);

    // IDs, captions and m_proofButtons share one index, the proof choice. Index 4 is the custom
    // proof, which selectCustom addresses by that number.
    const int ids[5] = {IDC_NOPROOF, IDC_PROOF1, IDC_PROOF2, IDC_PROOF3, IDC_CUSTOM};
    const char* names[5] = {"Noproof", "Proof1", "Proof2", "Proof3", "Custom"};
    for (int choice = 0; choice < 5; ++choice) {
        auto* button = named(new CLeadButton(this), ids[choice]);
        button->setText(QString::fromLatin1(names[choice]));
        button->setToolTip(button->text());
        button->setGeometry(8 + choice * 70, 124, 64, 48);
        // The index is captured by value, so each button keeps its own choice after the loop has
        // ended.
        connect(button, &QAbstractButton::clicked, this, [this, choice] { chooseProof(choice); });
        m_proofButtons[choice] = button;
    }
    m_selectCustom = named(new QPushButton(QStringLiteral("Select custom"), this), IDC_SELECT_CUSTOM);
    m_selectCustom->setGeometry(360, 136, 150, 26);
    m_previewPlace = named(new QLabel(this), IDC_PREVIEW);
    m_previewPlace->setGeometry(8, 180, 360, 140);
    m_ok = named(new QPushButton(QStringLiteral("OK"), this), zel::ui::IDOK);
    m_ok->setGeometry(420, 256, 90, 26);
    m_ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), zel::ui::IDCANCEL);
    cancel->setGeometry(420, 290, 90, 26);

    connect(m_selectCustom, &QPushButton::clicked, this, &CGalleryProfileDlg::selectCustom);
    connect(m_root, &QComboBox::currentIndexChanged, this, &CGalleryProfileDlg::onRootChanged);
    connect(m_ok, &QPushButton::clicked, this, &CGalleryProfileDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CGalleryProfileDlg::~CGalleryProfileDlg() = default;

// Loading waits until here because the caller sets the members after construction; in the
// constructor they would still be empty.
int CGalleryProfileDlg::DoModal()
{
    initDialog();
    return zel::ui::runModal(*this);
}

void CGalleryProfileDlg::initDialog()
{
    if (m_new)
        setWindowTitle(QStringLiteral("Create New Gallery"));
    if (SkinDialogForm(this)) {
        SkinDialogForm(m_published, QStringLiteral("Check Box"));
        SkinDialogControls(this);
    }

    {
        // Filling the combo changes its current index. Unblocked, each change would reach
        // onRootChanged, which for an existing gallery beeps and moves the selection back before
        // m_keptRoot has been set.
        const QSignalBlocker quiet(m_root);
        m_root->clear();
        // A new gallery starts at the database's current root, an existing one at its own. If no
        // root matches, the first stays selected, since Qt makes the first item added to an empty
        // combo current.
        const int wanted = m_new ? m_db.GetCurrentRootID() : m_gallery.RootID;
        for (const auto& root : m_db.Roots()) {
            m_root->addItem(root.RootPath, root.RootID);
            if (root.RootID == wanted)
                m_root->setCurrentIndex(m_root->count() - 1);
        }
    }
    // An existing gallery keeps its name and root: the name is locked here, and onRootChanged uses
    // m_keptRoot to undo a change of root.
    if (!m_new) {
        m_name->setReadOnly(true);
        m_keptRoot = m_root->currentIndex();
    }

    for (int choice = 0; choice < 5; ++choice) {
        QString path;
        GetProofFileName(path, zel::galleries::ProofButtonKind(choice), true, false);
        m_proofButtons[choice]->SetImage(path);
    }
    m_proof = zel::galleries::ProofChoiceOf(m_gallery.Proof);
    for (int choice = 0; choice < 5; ++choice)
        m_proofButtons[choice]->setMarked(choice == m_proof);

    // A gallery without a valid event date starts at today.
    m_date->setDate(m_gallery.EventDate.isValid() ? m_gallery.EventDate.date() : QDate::currentDate());
    m_name->setText(m_gallery.Name);
    m_description->setText(m_gallery.Description);
    m_published->setChecked(m_gallery.Published != 0);
    drawPreview();
    m_description->setMaxLength(255);
    m_name->setMaxLength(100);
}

// Moves the mark from the old button to the new one and redraws the preview. m_proof must hold a
// valid index beforehand, as it is used to find the old button; initDialog sets it.
void CGalleryProfileDlg::chooseProof(int choice)
{
    if (choice == m_proof)
        return;
    m_proofButtons[m_proof]->setMarked(false);
    m_proofButtons[choice]->setMarked(true);
    // repaint() draws at once, so the mark is seen to move before the preview is loaded.
    m_proofButtons[m_proof]->repaint();
    m_proofButtons[choice]->repaint();
    m_proof = choice;
    drawPreview();
}

// The preview window is created on the first call, over the placeholder label, and reused from
// then on. A proof without an image clears it, so the previous proof does not stay on show.
void CGalleryProfileDlg::drawPreview()
{
    if (!m_preview) {
        m_preview = new CBitmapWindow(this); // owned by the dialog
        m_preview->setObjectName(QStringLiteral("preview"));
        m_preview->setGeometry(m_previewPlace->geometry());
        m_preview->show();
    }
    const QImage image = zel::galleries::ProofPreview(m_proof);
    if (image.isNull()) {
        m_preview->clearImage();
        return;
    }
    // Fitted when larger than the window, never enlarged.
    m_preview->SetZoomMode(CBitmapWindow::zoomModeFor(image.size(), m_preview->size()));
    m_preview->setImage(image);
}

// Replaces the image behind the custom proof without selecting that proof. A failed replacement
// shows the error text and leaves the button's image alone.
void CGalleryProfileDlg::selectCustom()
{
    CImageOpenDialog open(QString(), QStringLiteral("JPEG Images(*.jpg)|*.jpg|"), OFN_FILEMUSTEXIST, this);
    if (open.DoModal() == zel::ui::IDOK) {
        QString error;
        if (!zel::galleries::ReplaceCustomProof(open.GetPathName(), error)) {
            zel::ui::messageBox(error, QString(), zel::ui::MB_OK | zel::ui::MB_ICONERROR, this);
        } else {
            QString path;
            // The button is given its file again so that it shows the new picture; the preview
            // needs redrawing only while the custom proof is the chosen one.
            GetProofFileName(path, 4, true, false);
            m_proofButtons[4]->SetImage(path);
            if (m_proof == 4)
                drawPreview();
        }
    }
    m_ok->setFocus();
}

// Lets a new gallery take any root. For an existing one the change is refused with a beep and the
// kept entry selected again, with signals blocked so that this does not call the handler once
// more.
void CGalleryProfileDlg::onRootChanged(int index)
{
    if (m_new || index == m_keptRoot)
        return;
    QApplication::beep();
    const QSignalBlocker quiet(m_root);
    m_root->setCurrentIndex(m_keptRoot);
}

void CGalleryProfileDlg::accept()
{
    QString name = m_name->text();
    // The name is checked only for a new gallery, as the field is read-only otherwise. A refused
    // name leaves the dialog open and the record unwritten.
    if (m_new) {
        const int check = zel::galleries::CheckGalleryName(name, m_db);
        if (check != zel::galleries::GalleryNameOk) {
            zel::ui::messageBox(zel::galleries::GalleryNameMessage(check, name), QString(),
                                zel::ui::MB_OK | zel::ui::MB_ICONERROR, this);
            m_name->setFocus();
            return;
        }
    }
    // The date field has no time part, so the stored time is carried over: an event on 1 May at
    // 14:30 moved to 3 May stays at 14:30. Without a valid earlier date the time is midnight.
    const QTime time = m_gallery.EventDate.isValid() ? m_gallery.EventDate.time() : QTime(0, 0);
    m_gallery.EventDate = QDateTime(m_date->date(), time);
    m_gallery.Description = m_description->text();
    m_gallery.Name = name;
    m_gallery.Published = m_published->isChecked() ? 1 : 0;
    m_gallery.ImagesPage = 0;
    m_gallery.Proof = m_proof;
    // With no roots listed the index is -1, and m_rootId keeps the value the caller set.
    if (m_root->currentIndex() >= 0)
        m_rootId = m_root->currentData().toInt();
    done(zel::ui::IDOK);
}
