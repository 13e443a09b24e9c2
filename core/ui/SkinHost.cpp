/*
 * Loads a style sheet for the whole application, tags widgets with a type property that its
 * selectors can match, and ties named widgets of a form to state kept in the skin object.
 * initSkinHost makes a dialog's skin object the current one, and the free functions that tag
 * controls and forms work through it, doing nothing while there is none. Texts, visibility and
 * progress are stored as well as applied, so they may be set before attachForm finds the widgets.
 * A click on "cancel" travels through fireElement and the elementFired signal to the dialog's
 * consumer.
 */
#include "core/ui/SkinHost.h"

// Local
#include "core/trace/Trace.h"
#include "core/ui/Contrast.h"

// Qt
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

// System
#include <algorithm>

namespace {
// A QPointer turns null when its object is destroyed, so current() can't hand out a dangling
// pointer.
QPointer<CSkinObject> g_current;
} // namespace

CSkinObject::CSkinObject(QObject* parent) : QObject(parent)
{
}

bool CSkinObject::loadSkinFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        WriteTrace('W', zel::trace::level(), "Skin", "Can't read skin file %s: %s", qPrintable(path),
                   qPrintable(file.errorString()));
        return false;
    }
    const QString sheet = QString::fromUtf8(file.readAll());
    // Replaces the application's previous sheet as a whole. A failed open returns before this,
    // leaving the old sheet and m_loaded as they were.
    qApp->setStyleSheet(sheet);
    m_loaded = true;
    return true;
}

void CSkinObject::addControl(QWidget* control, const QString& type)
{
    if (!control)
        return;
    control->setProperty(kTypeProperty, type);
    // A property selector is only matched when the widget is polished again.
    control->style()->unpolish(control);
    control->style()->polish(control);
    control->update();
}

void CSkinObject::attachForm(QWidget* form)
{
    if (!form)
        return;
    auto* cancel = form->findChild<QAbstractButton*>(QStringLiteral("cancel"));
    if (cancel) {
        // Attaching the same form again must not fire "cancel" twice per click.
        cancel->disconnect(this);
        // Naming this object as the context makes it the receiver, which is what lets the
        // disconnect above find the lambda's connection.
        connect(cancel, &QAbstractButton::clicked, this, [this] { fireElement(QStringLiteral("cancel")); });
        m_shownElements.insert(QStringLiteral("cancel"), cancel);
    }
    if (auto* progress = form->findChild<QWidget*>(QStringLiteral("progress1")))
        m_shownElements.insert(QStringLiteral("progress1"), progress);
    // Applies visibility recorded before the form was attached. Elements registered by earlier
    // forms are in the same map and are set again too.
    for (auto it = m_shownElements.begin(); it != m_shownElements.end(); ++it)
        if (it.value())
            it.value()->setVisible(isElementShown(it.key()));
    // Passes the stored width to a bar found just now; the value itself doesn't change, as it is
    // already clamped.
    setProgressExtent(m_progressExtent);
    for (const QString& element : {QStringLiteral("status1"), QStringLiteral("status2")}) {
        if (auto* label = form->findChild<QLabel*>(element)) {
            m_labels.insert(element, label);
            // Without a stored text the label keeps the one its form gave it.
            if (m_texts.contains(element))
                label->setText(m_texts.value(element));
        }
    }
}

void CSkinObject::setElementText(const QString& element, const QString& text)
{
    m_texts.insert(element, text);
    if (QLabel* label = m_labels.value(element))
        label->setText(text);
}

void CSkinObject::setProgressExtent(int pixels)
{
    // A negative extent counts as 0, so -5 gives a bar of no width.
    m_progressExtent = std::max(0, pixels);
    if (QWidget* bar = m_shownElements.value(QStringLiteral("progress1")))
        bar->setFixedWidth(m_progressExtent);
}

void CSkinObject::showElement(const QString& element, bool show)
{
    m_shown.insert(element, show);
    if (QWidget* w = m_shownElements.value(element))
        w->setVisible(show);
}

void CSkinObject::fireElement(const QString& name)
{
    emit elementFired(name);
}

CSkinObject* CSkinObject::current()
{
    return g_current;
}

void CSkinObject::setCurrent(CSkinObject* object)
{
    g_current = object;
}

// ---------------------------------------------------------------------------

CSkinDlg::CSkinDlg(QWidget* parent) : QDialog(parent), m_skin(new CSkinObject(this))
{
    setObjectName(QString::number(IDD));
    m_skin->setObjectName(QString::number(IDC_SKIN));
    connect(m_skin, &CSkinObject::elementFired, this, &CSkinDlg::OnElementEvent);
}

CSkinDlg::~CSkinDlg()
{
    // The skin object is a child of this dialog and is deleted only after this body, so the
    // comparison is still valid. If another dialog's object has become current, it stays.
    if (CSkinObject::current() == m_skin)
        CSkinObject::setCurrent(nullptr);
}

void CSkinDlg::OnElementEvent(const QString& name)
{
    // Element names match in any case here, so "Cancel" works too; other elements, or a dialog
    // without a consumer, have no effect.
    if (m_pConsumer && name.compare(QLatin1String("cancel"), Qt::CaseInsensitive) == 0)
        m_pConsumer->OnCancel();
}

// ---------------------------------------------------------------------------

bool zel::ui::initSkinHost(CSkinDlg& dialog, const QString& programFolder)
{
    // Set before the file is looked for, so the object is current even when false is returned. A
    // missing file gives false without a log line, while one that can't be opened is logged by
    // loadSkinFile.
    CSkinObject::setCurrent(dialog.skinObject());
    const QString path = QDir(programFolder).filePath(QString::fromLatin1(kSkinFileName));
    if (!QFileInfo(path).isFile())
        return false;
    return dialog.skinObject()->loadSkinFile(path);
}

CSkinDlg* zel::ui::skinDialog()
{
    CSkinObject* skin = CSkinObject::current();
    // Null also when the current object's parent is not a CSkinDlg.
    return skin ? qobject_cast<CSkinDlg*>(skin->parent()) : nullptr;
}

void SkinDialogControls(QWidget* dialog, std::initializer_list<const QWidget*> leaveOut)
{
    CSkinObject* skin = CSkinObject::current();
    if (!skin || !dialog)
        return;
    // The search covers descendants at every depth but not the dialog itself. Tags are set even if
    // no sheet is loaded, unlike in SkinDialogForm.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (std::find(leaveOut.begin(), leaveOut.end(), child) != leaveOut.end())
            continue;
        // The old window classes: "Static" is a label; "Button" covers push
        // buttons, check boxes, radio buttons and group boxes alike.
        if (qobject_cast<QLabel*>(child))
            skin->addControl(child, QStringLiteral("Label"));
        else if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QGroupBox*>(child))
            skin->addControl(child, QStringLiteral("Button"));
    }
}

bool SkinDialogForm(QWidget* window, const QString& form)
{
    CSkinObject* skin = CSkinObject::current();
    // False tells the caller that the window was not tagged, be it for want of a skin object, a
    // loaded sheet or a window.
    if (!skin || !skin->isSkinLoaded() || !window)
        return false;
    skin->addControl(window, form);
    return true;
}

void FrameDialogGroups(QWidget* dialog)
{
    if (!dialog)
        return;
    // The palette of the dialogs' class is taken at polish time.
    dialog->ensurePolished();
    const QPalette& p = dialog->palette();
    // The desktop's text colour is kept where it reaches the text contrast on the window colour,
    // else it becomes black or white. As "#rrggbb" it fills both %1 places, the border and the
    // title.
    const QString edge = zel::ui::readableTextColour(p.color(QPalette::Window), p.color(QPalette::WindowText)).name();
    for (QGroupBox* group : dialog->findChildren<QGroupBox*>())
        // The colour goes to the title alone: set on the box, it would pass
        // to the fields inside, drawn on the desktop's field colour.
        group->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid %1; border-radius: 3px; margin-top: 1ex; "
                                            "padding-top: 1ex; }"
                                            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
                                            "left: 8px; padding: 0px 3px; color: %1; }")
                                 .arg(edge));
}
