#pragma once
#include "sender/encoder/iscreenencoder.h"

#include <memory>

class QSVEncoderImpl;
struct SwsContext;

// The cached probe for a Quick Sync runtime: 1 available, 0 not. Probes once per process.
int isQsvAvailable();

// H.264 on Intel Quick Sync through the Media SDK, system-memory surfaces.
class QSVEncoder : public IScreenEncoder
{
public:
    QSVEncoder();
    ~QSVEncoder() override;

    int Init(int width, int height, int qualityFlag, int fps, int bitrate, int maxWidth,
             int maxHeight) override;
    int GetHeader(unsigned char *buffer, int *length) override;
    int Encode(const unsigned char *image, unsigned char *output, int *outLength, int keyFrame) override;
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    int GetEncodeWidth() override { return m_encodeWidth; }
    int GetEncodeHeight() override { return m_encodeHeight; }
    int Close() override;

private:
    std::unique_ptr<QSVEncoderImpl> m_impl;
    unsigned char *m_picture = nullptr; // planar YUV 4:2:0 for input mode 0
    int m_pictureWidth = 0;
    int m_width = 0, m_height = 0;
    int m_encodeWidth = 0, m_encodeHeight = 0;
    int m_inputMode = 0;
    unsigned char *m_header = nullptr;
    int m_headerLength = 0;
    SwsContext *m_scaler = nullptr;
};
