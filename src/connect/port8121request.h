#pragma once
#include <QByteArray>
#include <QString>

// The exact request texts of the receiver's port-8121 command protocol.
// Requests are CRLF framed, so free text that goes into them never carries a
// CR or LF: names and typed text lose them, and a password or code holding
// one is refused (the builder returns an empty request).
class Port8121Request
{
public:
    static constexpr quint16 Port = 8121;

    static QByteArray getPasswordConfig();
    static QByteArray getServerInfo();
    static QByteArray getListenedPort();
    // Empty when secret holds CR or LF.
    static QByteArray checkPassword(const QString &secret);
    // Keep-alive form of CHECKPASSWORD: the name as Latin-1, no empty line.
    static QByteArray keepAlive(const QString &clientName);
    static QByteArray sayByebye(const QString &clientName);
    static QByteArray stopRequest();
    static QByteArray auth(int fileServerPort);
    static QByteArray openFile(const QString &localPath, const QString &mimeType);
    static QByteArray percentEncodePath(const QString &localPath);

    static QByteArray keyEventMenu(int key);
    static QByteArray keyEvent(int key);
    // type: 0 press, 2 move, 1 release; x, y in the 1280 x 720 space.
    static QByteArray mirrorTouch(int type, int x, int y);
    static QByteArray longPress(int x, int y);
    static QByteArray paintMsg(int type, int x, int y);
    static QByteArray penStyle(quint32 argb, int width);
    static QByteArray draw(bool on);
    static QByteArray clear();
    static QByteArray content(const QString &text);
    static QByteArray tvMirrorStart();
    static QByteArray tvMirrorStop();

    static bool hasLineBreak(const QString &text);
    static QString withoutLineBreaks(const QString &text);
};
