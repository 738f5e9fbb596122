#pragma once
#include "sender/capture/framechange.h"

// The frame pipeline's H.264 encoder. Input: width x height pixels of 32-bit
// BGRA, top row first, stride width * 4. Output of Encode: one access unit in
// Annex-B form. The caller owns the output buffer (OutputCapacity bytes) and sets
// *outLength to 0 before each call; it is still 0 afterwards when no packet came out.
class IScreenEncoder
{
public:
    // Bytes the caller's output buffer holds; an access unit never exceeds it.
    static constexpr int OutputCapacity = 3145728;

    // Does not release the codec: callers call Close() first.
    virtual ~IScreenEncoder() = default;

    // bitrate < 1 lets the encoder choose; maxWidth x maxHeight is the largest
    // picture the receiver accepts. Returns 0 on success.
    virtual int Init(int width, int height, int qualityFlag, int fps, int bitrate,
                     int maxWidth, int maxHeight) = 0;
    // Copies the codec configuration (SPS and PPS, Annex-B) into buffer. Returns 0.
    virtual int GetHeader(unsigned char *buffer, int *length) = 0;
    // keyFrame non-zero asks for an IDR picture. Negative on failure.
    virtual int Encode(const unsigned char *image, unsigned char *output, int *outLength,
                       int keyFrame) = 0;
    // As Encode, told what changed in image since the previous call. An encoder
    // that keeps its own converted copy of the picture redoes only that part.
    virtual int EncodeChanged(const unsigned char *image, const FrameChange &change,
                              unsigned char *output, int *outLength, int keyFrame)
    {
        (void)change;
        return Encode(image, output, outLength, keyFrame);
    }
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetEncodeWidth() = 0;
    virtual int GetEncodeHeight() = 0;
    // Releases codec, scaler and buffers; harmless twice. Returns 0.
    virtual int Close() = 0;
};
