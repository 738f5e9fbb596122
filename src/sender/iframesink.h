#pragma once
#include <QtGlobal>

// Where the frame pipeline's packets go: codec configuration and encoded pictures, each
// with its StreamPacketType. The pipeline opens the sink in its own thread before the
// first packet and closes it there after the last; it never sees how packets travel.
class IFrameSink
{
public:
    enum class Push {
        Sent,      // the packet is out
        Cancelled, // the pipeline is stopping: the packet may be cut short
        Lost,      // the stream is gone
    };

    virtual ~IFrameSink() = default;

    // False: no stream could be made.
    virtual bool open() = 0;
    virtual Push push(const unsigned char *data, int length, quint16 type) = 0;
    virtual void close() = 0;

    // The most bytes that ever waited in the sink to leave (for the developer tools;
    // any thread).
    virtual qint64 maxPending() const { return 0; }
};
