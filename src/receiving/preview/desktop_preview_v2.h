#pragma once
// The TV-mirror window: plays the screen a receiver pushes to the PC's
// receiving service and sends touches, keys, text and drawing back over the
// receiver's port 8121. Also the (never shown) owner of the BYOM camera view.

#include "receiving/preview/desktop_preview_control.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>

class PreviewChrome;
class VideoPreview;
class desktop_eventhelper;

namespace Ui {
class desktop_preview_v2;
}

// Set by whoever brands the window (the local control API); read by the constructor.
extern QString previewTitleOverride;
extern QString previewIconOverride;

class desktop_preview_v2 : public QWidget, public desktop_preview_control {
    Q_OBJECT
    Q_INTERFACES(desktop_preview_control)
public:
    static constexpr int ReconnectDelayMs = 1000;
    static constexpr int MaxReconnects = 2;
    // How long a closed stream waits for the receiver's stop request (or a
    // new stream) before the window reconnects.
    static constexpr int StreamEndGraceMs = 1000;

    explicit desktop_preview_v2(QWidget *parent = nullptr);
    ~desktop_preview_v2() override;

    void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) override;
    void setTouchEnabled(bool enabled) override { touchEnabled = enabled; }
    void setReconnectEnabled(bool enabled) override { reconnectEnabled = enabled; }
    void setRotation(int degrees) override;
    void resetServerRotation(int degrees) override { Q_UNUSED(degrees); }
    void stopPreview() override;
    void setMainWindow(void *window) override { mainWindow = window; }
    bool isPreviewing() override { return isVisible(); }
    void checkTouchPermission() override;
    void showPreviewNormal() override { showNormal(); }
    WId previewWinId() override { return winId(); }

    bool setCameraReady(QString ip, bool ready);
    bool isCameraReady();

    // Branding for a later adapter of the local control API.
    void setPreviewTitle(const QString &title) { setWindowTitle(title); }
    void setPreviewIcon(const QString &path);

    // Read-outs for the tests and the screenshot program.
    VideoPreview *videoView() const;
    PreviewChrome *chrome() const { return parts.get(); }
    desktop_eventhelper *eventHelper() const;
    bool isTouchEnabled() const { return touchEnabled; }
    bool isReconnectEnabled() const { return reconnectEnabled; }
    bool isFullScreenMode() const { return fullScreen; }
    int reconnectCounter() const { return reconnectCount; }
    bool isLoadingShown() const;
    QFont loadingFont() const;
    // Tests aim the command sender at a simulated receiver's port.
    static void setCommandPortForTesting(int port);

signals:
    void previewStopByServerSignal();
    void previewByomRequestAgainSignal();
    void previewCloseSignal();

public slots:
    void toggleFullscreen();
    void showNormalWindow();
    void onMenuClicked(int hint);
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_ByomRequestAgain();
    void onScreenStreamEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void reconnect();
    void resumeAfterReconnectWait(quint64 generation);

    Ui::desktop_preview_v2 *ui;
    std::unique_ptr<PreviewChrome> parts;
    void *mainWindow = nullptr;
    bool fullScreen = false;
    bool touchEnabled = true;
    bool reconnectEnabled = true;
    int rotation = 0;
    int reconnectCount = 0;
    // Stream-end reconnects since the last picture: they are given back to the
    // loading budget once a picture shows again.
    int streamEndReconnects = 0;
    bool playing = false; // a picture shown since the stream was last (re)started
    QString receiverIp;
    QString allowedPeer; // the receiver this window let push to the PC
    // Each start, stop and reconnect moves it on, so a pending reconnect wait
    // that outlived its preview does nothing.
    quint64 previewGeneration = 0;
};
