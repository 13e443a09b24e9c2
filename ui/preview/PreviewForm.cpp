#include "ui/preview/PreviewForm.h"

#include "app/ZELApp.h"
#include "controls/draw/Colors.h"
#include "controls/imageview/BitmapWindow.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/WaitCursor.h"
#include "ui/preview/PreviewImage.h"

// Qt
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

// The preview is decoded at least at the screen's size, so a bar made as
// large as the screen still shows full detail.
QSize screenSize()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size();
    return QSize(1024, 768);
}

} // namespace

CPreviewForm::CPreviewForm(QWidget* parent) : QWidget(parent)
{
    m_window = new CBitmapWindow(this); // owned by the form
    m_window->setObjectName(QStringLiteral("previewImage"));
    m_window->hide();
    m_window->setGeometry(rect());
}

CPreviewForm::~CPreviewForm() = default;

QColor CPreviewForm::background() const
{
    if (m_background)
        return m_background();
    return zel::draw::resolve(zel::appSettings().ClrBkGround, palette().color(QPalette::Window));
}

bool CPreviewForm::withProof() const
{
    if (m_proofFlag)
        return m_proofFlag();
    const CZELApp* app = theApp();
    return app && app->m_bPreviewWithProof;
}

void CPreviewForm::SetImage(const QString& file, int proofKind)
{
    m_file = file;
    m_proofKind = proofKind;
    showImage();
}

void CPreviewForm::SetProof(int proofKind)
{
    if (proofKind >= 0)
        m_proofKind = proofKind;
    showImage();
}

void CPreviewForm::Clear()
{
    m_window->hide();
    m_window->clearImage();
    m_file.clear();
    m_marked = false;
}

void CPreviewForm::HideImage()
{
    m_window->hide();
}

void CPreviewForm::ShowImage()
{
    if (m_window->hasImage())
        m_window->show();
}

void CPreviewForm::showImage()
{
    if (m_file.isEmpty())
        return;
    zel::util::WaitCursor wait;
    m_window->hide();
    zel::preview::PreviewImage loaded;
    const int rc = zel::preview::loadPreviewImage(m_file, screenSize(), m_proofKind, withProof(), loaded);
    if (rc != 1) {
        // Nothing to show: the window stays hidden rather than showing the last image.
        WriteTrace('W', 0, "Preview", "%s: load failed, rc=%d", qPrintable(m_file), rc);
        m_window->clearImage();
        m_marked = false;
        return;
    }
    m_marked = loaded.marked;
    m_window->SetPatternBackColor(background());
    m_window->SetZoomMode(CBitmapWindow::zoomModeFor(loaded.natural, size()));
    m_window->setImage(loaded.image, loaded.natural);
    m_window->show();
}

void CPreviewForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window covers the bar; its zoom mode stays as it was chosen.
    m_window->setGeometry(rect());
}

void CPreviewForm::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), background());
}
