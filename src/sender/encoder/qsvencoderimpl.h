#pragma once
#include <QtGlobal>

#include <memory>

// What QSVEncoder hands to its implementation at Init.
struct QsvInitParams
{
    quint16 encodedWidth = 0, encodedHeight = 0;
    quint16 sourceWidth = 0, sourceHeight = 0;
    quint16 targetKbps = 0;
    quint16 fps = 0;
    quint16 fpsDenominator = 1;
    quint16 targetUsage = 7;
    quint32 fourcc = 0;
    unsigned char *header = nullptr;
    int *headerLength = nullptr;
};

// The Media SDK session, encoder, optional VPP, surfaces and bitstream.
class QSVEncoderImpl
{
public:
    // Probes the runtime; see supported().
    QSVEncoderImpl();
    ~QSVEncoderImpl();

    bool supported() const { return m_supported; }
    // 0 or a negative Media SDK status; may switch the input mode (1 BGRA, 0 planar YUV).
    int init(const QsvInitParams &params, int *inputMode);
    // Input mode 1: bgra; mode 0: the three planes of the converted picture with pitch yPitch.
    int encodeBgra(const unsigned char *bgra, unsigned char *output, int *outLength, bool keyFrame);
    int encodeYuv(const unsigned char *y, const unsigned char *u, const unsigned char *v, int yPitch,
                  unsigned char *output, int *outLength, bool keyFrame);
    void close();

private:
    struct State;
    std::unique_ptr<State> d;
    bool m_supported = false;
};
