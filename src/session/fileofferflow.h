#pragma once
#include <QObject>
#include <QString>

#include <functional>

class ConnectionController;
class DownloadManager;
class Messenger;
struct ReceiverSession;

// What the window shows for a receiver's file offer.
class FileOfferPrompt
{
public:
    virtual ~FileOfferPrompt() = default;
    // Asks where to save name, offered by receiverName from host. A prompt
    // still open is taken over for the new offer. The answer comes back
    // through FileOfferFlow::fileOfferAnswered.
    virtual void showFileOffer(const QString &receiverName, const QString &name, const QString &host) = 0;
};

// A connected receiver's file offers: which offer is taken, the download of an
// accepted one, its pause when the session ends, and what the receiver hears
// back (replyShareFile, shareFileStatus).
class FileOfferFlow : public QObject
{
    Q_OBJECT
public:
    // session: the connected receiver as it is now; messenger: its control
    // channel (null: none open, nothing is told).
    FileOfferFlow(FileOfferPrompt *prompt, std::function<const ReceiverSession &()> session,
                  std::function<Messenger *()> messenger, QObject *parent = nullptr);

    // The file name an offered address names: the last part of its path, never
    // of its query, reduced to a plain base name.
    static QString offeredFileName(const QString &url);

    // The connection's file offers come here (once per connection).
    void takeOffersFrom(ConnectionController *connection);
    // The receiver offered the session's download address.
    void receiverFileOffer();
    // The prompt's answer: the path chosen, or empty when the offer was refused
    // or given up.
    void fileOfferAnswered(const QString &savePath);
    // The session ends: a running download is paused for good.
    void pauseFileDownloadOnDisconnect();

private:
    void onDownloadStart();
    void onDownloadFinish(const QString &file);
    void onDownloadError();
    void replyShareFile(int answer);
    void shareFileState(int state);

    FileOfferPrompt *mPrompt;
    std::function<const ReceiverSession &()> mSession;
    std::function<Messenger *()> mMessenger;
    // A child, so that it goes with the flow and can be reached through it
    // (findChild), for instance to set its limits.
    DownloadManager *mDownloadManager;
    bool mDownloading = false;
    // The address of the offer the prompt asks about (empty: none open).
    QString mOfferUrl;
};
