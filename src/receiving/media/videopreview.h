#pragma once
// The widget that shows the receiver's mirrored screen in a preview window,
// reports its loading state (0 time-out, 1 loading, 2 first picture, 3
// disabled, 4 stopped by the receiver) and passes the router's camera
// silence request upward. It also switches the BYOM virtual camera.

#include <QWidget>

class VideoPreviewImpl;

class VideoPreview : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreview(QWidget *parent = nullptr);
    ~VideoPreview() override;

    void setPreviewEnabled(bool on);
    bool isPreviewEnabled() const;
    bool setCameraReady(const QString &address, bool ready);
    bool isCameraReady() const;
    // The receiver this view was asked to show (empty: none): only that
    // receiver's stop request ends it.
    void setFeedPeer(const QString &address);
    VideoPreviewImpl *impl() const { return view; }

signals:
    void VideoLoadingStatus(int status);
    // The data connection of the receiver this view shows closed, and it has
    // no other screen stream open (queued to the GUI thread).
    void ScreenStreamEnded();
    void ByomRequestAgain();

public slots:
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_RequestByom();

private:
    VideoPreviewImpl *view;
};
