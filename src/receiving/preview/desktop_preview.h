/*
 * Declares the polled-picture window, driven through desktop_preview_control so that its owner
 * need not know which kind of preview it holds. Whether a preview runs is told by imageLoader
 * alone: startPreview sets it, and stopPreview deletes it and makes it null. The touch permission
 * and the rotation are kept here and passed to the chrome as arguments when it needs them.
 */
#pragma once
// The picture preview for receivers without the pushed stream: shows the
// JPEG pictures its loader polls over UDP and sends touches, keys, text and
// drawing back like the TV-mirror window.

#include "receiving/preview/desktop_preview_control.h"

#include <QByteArray>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <memory>

class ImageLoader;
class PreviewChrome;
class desktop_eventhelper;

namespace Ui {
class desktop_preview;
}

class desktop_preview : public QWidget, public desktop_preview_control {
    Q_OBJECT
    Q_INTERFACES(desktop_preview_control)
public:
    explicit desktop_preview(QWidget *parent = nullptr);
    ~desktop_preview() override;

    void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) override;
    // Only stored: the next menu click or checkTouchPermission reads it, so switching it off does
    // not end a drawing by itself.
    void setTouchEnabled(bool enabled) override { touchEnabled = enabled; }
    void setReconnectEnabled(bool enabled) override { reconnectEnabled = enabled; }
    void setRotation(int degrees) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    void setMainWindow(void *window) override { mainWindow = window; }
    bool isPreviewing() override { return imageLoader != nullptr; }
    void checkTouchPermission() override;
    void showPreviewNormal() override { showNormal(); }
    WId previewWinId() override { return winId(); }

    void showImage(const QByteArray &bytes);

    // Read-outs for the tests and the screenshot program.
    PreviewChrome *chrome() const { return parts.get(); }
    // Null while no preview runs. stopPreview deletes the loader, so the pointer must not be kept
    // across a stop.
    ImageLoader *loader() const { return imageLoader; }
    desktop_eventhelper *eventHelper() const;
    QSize normalSize() const { return normalWindowSize; }
    QPixmap shownPicture() const;
    QString labelText() const;
    QFont labelFont() const;
    static void setCommandPortForTesting(int port);

signals:
    void previewCloseSignal();

public slots:
    void toggleFullscreen();
    void showNormalWindow();
    void onMenuClicked(int hint);
    void imageLoadSuccessHandler(QByteArray image);
    void imageLoadFailedHandler();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setRotationHints(int degrees);

    // Owned, and deleted by hand in the destructor.
    Ui::desktop_preview *ui;
    std::unique_ptr<PreviewChrome> parts;
    void *mainWindow = nullptr;
    ImageLoader *imageLoader = nullptr;
    // Invalid until the constructor's showNormalWindow fills it; wider pictures are scaled to it.
    QSize normalWindowSize = QSize(-1, -1);
    bool fullScreen = false;
    bool touchEnabled = true;
    bool reconnectEnabled = true;
    int rotation = 0;
};
