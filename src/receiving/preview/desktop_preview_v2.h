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
    explicit desktop_preview_v2(QWidget *parent = nullptr);
    ~desktop_preview_v2() override;

    void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) override;
    void setTouchEnabled(bool enabled) override { touchEnabled = enabled; }
    // Off: the safe preview of a pending request, which no longer prompts a refusal.
    void setReconnectEnabled(bool enabled) override { refusalPrompted = enabled; }
    void setRotation(int degrees) override;
    void resetServerRotation(int degrees) override { Q_UNUSED(degrees); }
    void stopPreview() override;
    void setMainWindow(void *window) override { mainWindow = window; }
    bool isPreviewing() override { return isVisible(); }
    void checkTouchPermission() override;
    void showPreviewNormal() override { showNormal(); }
    WId previewWinId() override { return winId(); }

    // The stream the TV-mirror controller lets in and restarts: the only host
    // whose pushed screen shows (empty: none); the view and the command sender
    // off for a reconnect's pause, and back on asking the receiver to push again.
    void setStreamPeer(const QString &ip);
    void pauseStream();
    void resumeStream();

    bool setCameraReady(QString ip, bool ready);
    bool isCameraReady();

    // Branding for a later adapter of the local control API.
    void setPreviewTitle(const QString &title) { setWindowTitle(title); }
    void setPreviewIcon(const QString &path);

    // Read-outs for the tests and the screenshot program.
    VideoPreview *videoView() const;
    PreviewChrome *chrome() const { return parts.get(); }
    desktop_eventhelper *eventHelper() const;
    bool isFullScreenMode() const { return fullScreen; }
    bool isLoadingShown() const;
    QFont loadingFont() const;
    // Tests aim the command sender at a simulated receiver's port.
    static void setCommandPortForTesting(int port);

signals:
    void previewStopByServerSignal();
    void previewByomRequestAgainSignal();
    void previewCloseSignal();
    // What the stream did: its loading status (0 time-out, 1 loading, 2 playing,
    // 3 paused, 4 the receiver's stop request), and the end of its connection.
    void previewLoadingStatusSignal(int status);
    void previewStreamEndedSignal();

public slots:
    void toggleFullscreen();
    void showNormalWindow();
    void onMenuClicked(int hint);
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_ByomRequestAgain();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::desktop_preview_v2 *ui;
    std::unique_ptr<PreviewChrome> parts;
    void *mainWindow = nullptr;
    bool fullScreen = false;
    bool touchEnabled = true;
    bool refusalPrompted = true;
    int rotation = 0;
    QString receiverIp;
};
