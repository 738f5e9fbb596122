#pragma once
#include <QByteArray>
#include <QString>

// The casting session's requests and the readers of the receiver's replies: pure
// functions of their arguments and bytes, so the session, the tests and the fuzz
// targets share them. The session (desktop_rtsp) does the I/O.
namespace castprotocol {

// Request heads, each ending with the blank line; the body (if any) follows.
QByteArray setupVideoHead(const QString &address, int cseq, int aspectRatio, int bodyLength);
QByteArray setupAudioHead(const QString &address, int cseq, int bodyLength);
QByteArray optionsHead(const QString &address, int cseq, bool slideShow, bool windowSharePause);
QByteArray setParameterHead(const QString &address, int cseq, int aspectRatio);
QByteArray teardownHead(const QString &address, int cseq, int bodyLength);

// Binary property-list bodies of the two SETUPs.
QByteArray setupVideoBody(const QByteArray &machineName, const QByteArray &ip, const QByteArray &mac,
                          bool extendScreen);
QByteArray setupAudioBody();

// A video SETUP reply sets the casting size only with all four keys.
struct VideoSetupReply
{
    bool readable = false; // a binary property-list dictionary
    bool complete = false; // all four casting keys present
    int width = 0, height = 0, frameRate = 0, feature = 0;
};
VideoSetupReply parseVideoSetupReply(const QByteArray &reply);

struct AudioSetupReply
{
    int dataPort = 0, controlPort = 0, mousePort = 0;
    bool hasMousePort = false;
};
AudioSetupReply parseAudioSetupReply(const QByteArray &reply);

// OPTIONS reply (headers and body as read): casting parameters only when the body is
// a JSON object with all four casting keys; Framerate below 1 reads as 20.
struct HeartbeatReply
{
    bool castingParams = false;
    int width = 0, height = 0, frameRate = 0, feature = 0, bitrate = 0;
    bool hasIdrInterval = false;
    int idrInterval = 0;
    bool idrRequest = false;
    QString error; // the body is no JSON object
};
HeartbeatReply parseHeartbeatReply(const QByteArray &data);
// Whether an OPTIONS reply read so far is whole (header block and Content-Length bytes).
bool heartbeatReplyComplete(const QByteArray &data);

} // namespace castprotocol
