// The main window's file push to the receiver and the receiver's file offers.
#include "mainwindow/vornixclientmain.h"

#include "connect/messenger.h"
#include "connect/port8121request.h"
#include "mainwindow/fileofferpolicy.h"
#include "mainwindow/filepushserver.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/pushmimetypes.h"
#include "pages/dialogsavefile.h"
#include "platform/launch/desktoplauncher.h"
#include "session/connectioncontroller.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "update/downloadmanager.h"
#include "windowpicker/startmirror.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

void VornixClientMain::startFileServer()
{
    if (!mFileServer)
        mFileServer = std::make_unique<FilePushServer>();
    if (mFileServer->isRunning())
        return;
    const int port = mFileServer->start(mFileServerPort);
    if (port > 0)
        mFileServerPort = port;
}

void VornixClientMain::playFile() { doPlayFile(); }

void VornixClientMain::doPlayFile()
{
    QLOG_DEBUG() << "VornixClientMain::doPlayFile";
    startFileServer();
    const QString filter = QStringLiteral("*.txt *.pdf *.c *.htm *.html *.doc *.docx *.xml *.xls *.xlsx *.ppt *.pptx "
                                          "*.jpg *.gif *.bmp *.png *.jpeg "
                                          "*.mp3 *.ra *.m4r *.ogg *.flac *.aac *.dts *.amr "
                                          "*.flv *.f4v *.pmp *.3gp *.mov *.3gpp *.asf *.avi *.m4v *.mov *.mpe *.mpeg "
                                          "*.rmvb *.ts *.tp *.m2ts *.wmv *.mp4 *.mkv");
    const QString chosen = mParts->choosePushFile(this, tr("openfile"), platform::existingDesktopFolder(), filter);
    if (chosen.isEmpty())
        return;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    QLOG_DEBUG() << "send file name" << path;
    const QString suffix = QFileInfo(path).suffix();
    const QString type = suffix.isEmpty() ? QString() : pushMimeTypeForSuffix(suffix.toLower());
    if (!mFileServer->isRunning()) {
        QLOG_ERROR() << "VornixClientMain::doPlayFile the file server is not running";
        return;
    }
    // Only the connected receiver may fetch it.
    mFileServer->setServedFile(path, type, QHostAddress(rs().serverIp));

    delete mFileSocket;
    mFileSocket = new QTcpSocket(this);
    mFileSocket->connectToHost(rs().serverIp, mParts->commandPort(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    QLOG_DEBUG() << "CONNECT 8121";
    if (!mFileSocket->waitForConnected(4000))
        return;
    mFileSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray auth = Port8121Request::auth(mFileServerPort);
    mFileSocket->write(auth);
    mFileSocket->flush();
    QLOG_DEBUG() << "send auth " << auth;
    QThread::msleep(200);
    const QByteArray open = Port8121Request::openFile(path, type);
    mFileSocket->write(open);
    mFileSocket->flush();
    QLOG_DEBUG() << "send openfile " << open;
}

// ---------------------------------------------------------------- receiver file offer

void VornixClientMain::initFileTransfer()
{
    // The window's child: it goes with the window and can be reached through it
    // (findChild), for instance to set its limits.
    mDownloadManager = new DownloadManager(this);
    connect(mDownloadManager, &DownloadManager::EventDownloadStart, this, &VornixClientMain::onDownloadStart);
    connect(mDownloadManager, &DownloadManager::EventDownloadFinish, this, &VornixClientMain::onDownloadFinish);
    connect(mDownloadManager, &DownloadManager::EventDownloadError, this, &VornixClientMain::onDownloadError);
    mSaveFileDialog = new DialogSaveFile(nullptr);
    connect(mSaveFileDialog, &QDialog::finished, this, &VornixClientMain::fileOfferAnswered);
}

void VornixClientMain::onDownloadStart()
{
    QLOG_DEBUG() << "download file start ";
    mDownloading = true;
}

void VornixClientMain::onDownloadFinish(const QString &file)
{
    QLOG_DEBUG() << "download file finish" << file;
    if (Messenger *m = mConnection->messenger())
        m->sendShareFileState(1);
    mDownloading = false;
}

void VornixClientMain::onDownloadError()
{
    QLOG_DEBUG() << "download file error";
    // The downloader reports once, when it gives a transfer up; a transfer paused
    // by a disconnect has already told the receiver.
    if (!mDownloading)
        return;
    if (Messenger *m = mConnection->messenger())
        m->sendShareFileState(0);
    mDownloading = false;
}

QString VornixClientMain::offeredFileName(const QString &url)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(url.toUtf8()));
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    // The name part of the address's path (never its query), reduced to a plain base name.
    const QString name = path.isEmpty() ? decoded.mid(decoded.lastIndexOf(QLatin1Char('/')) + 1)
                                        : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return DialogSaveFile::safeFileName(name);
}

void VornixClientMain::receiverFileOffer()
{
    const ReceiverSession &session = rs();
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
        if (Messenger *m = mConnection->messenger())
            m->sendReplyShareFile(2);
        return;
    }
    if (!fileOfferAllowed(url.host(), QHostAddress(session.serverIp), QNetworkInterface::allAddresses())) {
        QLOG_PEER_WARN(session.serverIp, "file offers")
            << "STATUS_RECEIVER_FILE refused an offer from" << qUtf8Printable(boundedForLog(url.host(), LoggedPeerTextBytes))
            << ": this PC's own or a local-only address";
        if (Messenger *m = mConnection->messenger())
            m->sendReplyShareFile(2);
        return;
    }
    // A new offer replaces the one still asked about; the receiver hears that
    // the earlier one was not accepted. Cleared first: the prompt's own close of the old offer answers nothing more.
    const bool replacing = !mOfferUrl.isEmpty();
    mOfferUrl.clear();
    if (replacing) {
        QLOG_PEER_DEBUG(session.serverIp, "file offers") << "STATUS_RECEIVER_FILE a new offer replaces the one shown";
        if (Messenger *m = mConnection->messenger())
            m->sendReplyShareFile(2);
    }
    mSaveFileDialog->move(centerPosFor(mSaveFileDialog));
    mSaveFileDialog->showMessage(session.serverName, name, url.host());
    mOfferUrl = session.downloadUrl;
    // Modal, but not a nested event loop: the next offer can still arrive.
    if (!mSaveFileDialog->isVisible()) {
        mSaveFileDialog->setWindowModality(Qt::ApplicationModal);
        mSaveFileDialog->show();
    }
}

void VornixClientMain::fileOfferAnswered(int result)
{
    const QString address = mOfferUrl;
    mOfferUrl.clear();
    if (address.isEmpty())
        return;
    if (result == QDialog::Accepted && !mSaveFileDialog->savePath().isEmpty()) {
        const QString path = mSaveFileDialog->savePath();
        mDownloadManager->setDownloadSaveFile(path);
        // Each host the download looks up, the offered one and any redirect's, is
        // held to the offer's rules.
        mDownloadManager->setAddressPolicy(fileOfferDownloadPolicy(QHostAddress(rs().serverIp)));
        QLOG_DEBUG() << " save file path " << path;
        mDownloadManager->download(QUrl(address, QUrl::TolerantMode));
        if (Messenger *m = mConnection->messenger())
            m->sendReplyShareFile(1);
    } else {
        QLOG_DEBUG() << "STATUS_RECEIVER_FILE time out ";
        if (Messenger *m = mConnection->messenger())
            m->sendReplyShareFile(2);
    }
}

void VornixClientMain::pauseFileDownloadOnDisconnect()
{
    if (!mDownloading)
        return;
    mDownloadManager->pause();
    if (Messenger *m = mConnection->messenger())
        m->sendShareFileState(0);
    mDownloading = false;
}

// Code 39: the push asks the receiver's screen-sharing permission first.
void VornixClientMain::shareFileGate()
{
    if (mStartMirror && mStartMirror->isVisible()) {
        castWindowSelect(0);
        mStartMirror->hide();
    }
    switch (mRequests->admit(RequestFlow::File, rs())) {
    case RequestFlow::Go:
        doPlayFile();
        break;
    case RequestFlow::Asked:
        // An allowed request (type 3) pushes the file.
        QLOG_DEBUG() << " CAST_AUTH_MODE_REQUEST currentThreadId" << QThread::currentThreadId();
        break;
    case RequestFlow::Disabled:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    default:
        break;
    }
}
