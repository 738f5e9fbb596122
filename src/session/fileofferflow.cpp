/*
 * Carries a receiver's file offer from the check of its address through the prompt to the
 * download, and tells the receiver the outcome. receiverFileOffer vets the session's download
 * address and opens the prompt, fileOfferAnswered starts the download or declines, and the
 * downloader's signals then lead to the state reports. Two values tie these steps together:
 * mOfferUrl holds the address while an answer is awaited, and mDownloading marks a running
 * transfer, so a late answer or error is dropped instead of being reported twice.
 */
#include "session/fileofferflow.h"

#include "connect/messenger.h"
#include "pages/dialogsavefile.h"
#include "session/connectioncontroller.h"
#include "session/fileofferpolicy.h"
#include "session/receiversession.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "update/downloadmanager.h"

#include <QNetworkInterface>
#include <QUrl>

// Session and messenger come in as functions and are asked at each use, because both can change
// while this object lives on.
FileOfferFlow::FileOfferFlow(FileOfferPrompt *prompt, std::function<const ReceiverSession &()> session,
                             std::function<Messenger *()> messenger, QObject *parent)
    : QObject(parent), mPrompt(prompt), mSession(std::move(session)), mMessenger(std::move(messenger)),
      mDownloadManager(new DownloadManager(this))
{
    connect(mDownloadManager, &DownloadManager::EventDownloadStart, this, &FileOfferFlow::onDownloadStart);
    connect(mDownloadManager, &DownloadManager::EventDownloadFinish, this, &FileOfferFlow::onDownloadFinish);
    connect(mDownloadManager, &DownloadManager::EventDownloadError, this, &FileOfferFlow::onDownloadError);
}

// The answer is 1 for an accepted offer and 2 for one that was refused, replaced or left without a
// save path.
void FileOfferFlow::replyShareFile(int answer)
{
    if (Messenger *m = mMessenger())
        m->sendReplyShareFile(answer);
}

// The state is 1 for a finished file and 0 for a transfer that failed or was paused by the
// session's end.
void FileOfferFlow::shareFileState(int state)
{
    if (Messenger *m = mMessenger())
        m->sendShareFileState(state);
}

void FileOfferFlow::onDownloadStart()
{
    QLOG_DEBUG() << "download file start ";
    mDownloading = true;
}

void FileOfferFlow::onDownloadFinish(const QString &file)
{
    QLOG_DEBUG() << "download file finish" << file;
    shareFileState(1);
    mDownloading = false;
}

void FileOfferFlow::onDownloadError()
{
    QLOG_DEBUG() << "download file error";
    // The downloader reports once, when it gives a transfer up; a transfer paused
    // by a disconnect has already told the receiver.
    if (!mDownloading)
        return;
    shareFileState(0);
    mDownloading = false;
}

QString FileOfferFlow::offeredFileName(const QString &url)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(url.toUtf8()));
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    const QString name = path.isEmpty() ? decoded.mid(decoded.lastIndexOf(QLatin1Char('/')) + 1)
                                        : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return DialogSaveFile::safeFileName(name);
}

void FileOfferFlow::takeOffersFrom(ConnectionController *connection)
{
    connect(connection, &ConnectionController::fileOffered, this, &FileOfferFlow::receiverFileOffer,
            Qt::UniqueConnection);
}

void FileOfferFlow::receiverFileOffer()
{
    const ReceiverSession &session = mSession();
    if (session.downloadUrl.isEmpty()) {
        QLOG_DEBUG() << " the downloadUrl is null";
        return;
    }
    const QUrl url(session.downloadUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const QString name = offeredFileName(session.downloadUrl);
    // The offer is the receiver's text, as often as it likes.
    QLOG_PEER_DEBUG(session.serverIp, "file offers")
        << "STATUS_RECEIVER_FILE: path " << qUtf8Printable(boundedForLog(session.downloadUrl, LoggedPeerTextBytes))
        << " title_text " << qUtf8Printable(boundedForLog(name, LoggedPeerTextBytes));
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || name.isEmpty()) {
        QLOG_PEER_WARN(session.serverIp, "file offers") << "STATUS_RECEIVER_FILE refused an offer that is no http(s) file address";
        replyShareFile(2);
        return;
    }
    if (!fileOfferAllowed(url.host(), QHostAddress(session.serverIp), QNetworkInterface::allAddresses())) {
        QLOG_PEER_WARN(session.serverIp, "file offers")
            << "STATUS_RECEIVER_FILE refused an offer from" << qUtf8Printable(boundedForLog(url.host(), LoggedPeerTextBytes))
            << ": this PC's own or a local-only address";
        replyShareFile(2);
        return;
    }
    // A new offer replaces the one still asked about; the receiver hears that
    // the earlier one was not accepted. Cleared first: the prompt's own close of the old offer answers nothing more.
    const bool replacing = !mOfferUrl.isEmpty();
    mOfferUrl.clear();
    if (replacing) {
        QLOG_PEER_DEBUG(session.serverIp, "file offers") << "STATUS_RECEIVER_FILE a new offer replaces the one shown";
        replyShareFile(2);
    }
    // Copied before the prompt opens, because session is a reference to live values.
    const QString offered = session.downloadUrl;
    mPrompt->showFileOffer(session.serverName, name, url.host());
    // Set only after showFileOffer returns, so an answer for the old offer sent during the
    // takeover finds no address and is ignored. A prompt must therefore not answer the new offer
    // from inside that call.
    mOfferUrl = offered;
}

void FileOfferFlow::fileOfferAnswered(const QString &savePath)
{
    // Taking the address and clearing it at once lets each offer be answered a single time; a
    // second answer stops at the empty check.
    const QString address = mOfferUrl;
    mOfferUrl.clear();
    if (address.isEmpty())
        return;
    if (!savePath.isEmpty()) {
        mDownloadManager->setDownloadSaveFile(savePath);
        // Each host the download looks up, the offered one and any redirect's, is
        // held to the offer's rules.
        mDownloadManager->setAddressPolicy(fileOfferDownloadPolicy(QHostAddress(mSession().serverIp)));
        QLOG_DEBUG() << " save file path " << savePath;
        mDownloadManager->download(QUrl(address, QUrl::TolerantMode));
        replyShareFile(1);
    } else {
        QLOG_DEBUG() << "STATUS_RECEIVER_FILE time out ";
        replyShareFile(2);
    }
}

void FileOfferFlow::pauseFileDownloadOnDisconnect()
{
    if (!mDownloading)
        return;
    // The report needs the control channel, so this must run before the session closes it.
    // Clearing the flag afterwards keeps a later downloader error silent.
    mDownloadManager->pause();
    shareFileState(0);
    mDownloading = false;
}
