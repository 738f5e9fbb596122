#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

// One blocking query connection to a receiver's port 8121, for a worker
// thread. Replies carry no framing, so a reply is read until it is complete
// (by the caller's rule) or the wait ends; a reply split across segments is
// therefore taken whole. Every wait gives up early when the cancel check says so.
class Port8121Client
{
public:
    using CancelCheck = std::function<bool()>;
    using CompleteRule = std::function<bool(const QByteArray &)>;

    explicit Port8121Client(CancelCheck cancelled = CancelCheck());
    ~Port8121Client();

    bool connectTo(const QString &host, quint16 port, int timeoutMs);
    bool isConnected() const;
    // Writes the request and reads the reply. An empty request sends nothing
    // and gives an empty reply. dataArrived tells whether any byte came. A reply
    // longer than MaxReplyBytes gives an empty reply and closes the connection.
    // quietMs > 0: once data came, a pause that long also ends the reply
    // (for text replies that carry no end mark).
    QByteArray exchange(const QByteArray &request, int waitMs, const CompleteRule &complete,
                        bool *dataArrived = nullptr, int quietMs = 0);
    // A text reply: complete at a line end or the word, or after a quiet pause.
    QByteArray exchangeText(const QByteArray &request, int waitMs, const QByteArray &word,
                            bool *dataArrived = nullptr);
    // A JSON reply: complete once it parses.
    QByteArray exchangeJson(const QByteArray &request, int waitMs);

    static constexpr int TextQuietMs = 500;
    // No reply of this protocol comes near this (ServerInfo with a long "extraInfo"
    // is a few KiB); a reply that grows past it is dropped with its connection.
    static constexpr int MaxReplyBytes = 64 * 1024;
    // What of a reply goes to the log.
    static constexpr int LoggedReplyBytes = 512;
    void close();
    bool cancelled() const;

    // Complete once the text up to its first zero byte is a whole JSON document.
    static bool jsonComplete(const QByteArray &reply);
    // Complete once the text ends in a line end, or holds the given word.
    static CompleteRule lineOrWord(const QByteArray &word);
    // The reply as the protocol reads it: UTF-8 up to the first zero byte.
    static QString replyText(const QByteArray &reply);
    // A reply for the log: its start, escaped, with its size when cut.
    static QString logText(const QByteArray &reply);

private:
    CancelCheck m_cancelled;
    std::unique_ptr<QTcpSocket> m_socket;
};
