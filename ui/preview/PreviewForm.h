#pragma once

#include "controls/imageview/BitmapWindow.h"

// Qt
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

// System
#include <functional>

// The content of the preview bar: the image last chosen in the main view,
// fitted when larger than the bar and at natural size when it fits, with the
// gallery's proof watermark while "Preview with proof" is on. The zoom mode
// is chosen when the image is shown and kept when the bar is resized.
class CPreviewForm : public QWidget
{
    Q_OBJECT

public:
    explicit CPreviewForm(QWidget* parent = nullptr);
    ~CPreviewForm() override;

    // Stores the file and the proof kind and shows the image.
    void SetImage(const QString& file, int proofKind);
    // A kind of 0 or more replaces the stored one (-1 keeps it); the image
    // is shown again (nothing after Clear until a file is set).
    void SetProof(int proofKind);
    // Hides the image window, frees its image and forgets the file.
    void Clear();
    // Hides the image window only.
    void HideImage();

    // The main view's calls: the file with the stored proof kind, and the
    // image shown again after HideImage.
    void ShowFile(const QString& file) { SetImage(file, m_proofKind); }
    void ShowImage();

    QString file() const { return m_file; }
    int proofKind() const { return m_proofKind; }
    // Whether the shown image carries the watermark.
    bool isMarked() const { return m_marked; }
    CBitmapWindow* imageWindow() const { return m_window; }

    // Where the "Preview with proof" flag and the background colour come
    // from: the application's flag and the ClrBkGround setting unless a
    // caller (a test) sets others.
    void setProofFlag(std::function<bool()> flag) { m_proofFlag = std::move(flag); }
    void setBackground(std::function<QColor()> colour) { m_background = std::move(colour); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showImage();
    QColor background() const;
    bool withProof() const;

    QPointer<CBitmapWindow> m_window;
    QString m_file;
    int m_proofKind = -1;
    bool m_marked = false;
    std::function<bool()> m_proofFlag;
    std::function<QColor()> m_background;
};
