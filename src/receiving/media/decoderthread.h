#pragma once
// The mirror decoder: the H.264 stage for the receiver's screen packets (5 queued at
// most; a full queue holds back the mirror-data thread) feeding the views, paced to
// about one picture per 10 ms; the first five pictures after every codec
// configuration are discarded (DisplayPictureSink).

#include "av/videoframe.h"
#include "receiving/media/displaypicturesink.h"
#include "receiving/media/h264stage.h"

class decoderThread : public H264Stage {
    Q_OBJECT
public:
    explicit decoderThread(QObject *parent = nullptr);
    ~decoderThread() override;

    int dropCount() const { return display.dropCount(); }

signals:
    void RenderFrame(const av::VideoFrame &frame);

private:
    DisplayPictureSink display;
};
