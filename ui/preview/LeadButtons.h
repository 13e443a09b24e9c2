#pragma once

#include "controls/imageview/BitmapWindow.h"

// Qt
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>

// A button showing an image file inside it (2 pixels in from its edges),
// filled red around the image while marked. A press on the image clicks the
// button. The gallery profile dialog's proof buttons.
class CLeadButton : public QAbstractButton
{
    Q_OBJECT

public:
    // The background is the ClrBkGround setting at construction.
    explicit CLeadButton(QWidget* parent = nullptr);
    ~CLeadButton() override;

    // Creates the image window when needed and shows the file in it (an
    // empty path keeps the window without an image).
    void SetImage(const QString& file);
    QString file() const { return m_file; }

    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    QColor background() const { return m_background; }
    CBitmapWindow* imageWindow() const { return m_window; }

    QSize sizeHint() const override { return QSize(64, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect imageArea() const;

    QString m_file;
    bool m_marked = false;
    QColor m_background;
    QPointer<CBitmapWindow> m_window;
};

// A button showing the thumbnail of an image file (120 x 120), fitted into
// it keeping the aspect ratio. The image properties dialog's picture.
class CLeadTNButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr QSize kThumbnailSize{120, 120};

    explicit CLeadTNButton(QWidget* parent = nullptr);

    // The thumbnail is made when the button is first painted.
    void SetFile(const QString& file);
    QString file() const { return m_file; }
    bool isLoaded() const { return m_loaded; }
    QImage thumbnail() const { return m_thumbnail; }
    // Where the thumbnail is painted.
    QRect pictureRect() const;

    QSize sizeHint() const override { return kThumbnailSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    QString m_file;
    QImage m_thumbnail;
    bool m_loaded = false;
};
