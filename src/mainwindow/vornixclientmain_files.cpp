// The main window's file push to the receiver and the save prompt of the receiver's file offers.
#include "mainwindow/vornixclientmain.h"

#include "connect/port8121request.h"
#include "mainwindow/filepushserver.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/pushmimetypes.h"
#include "pages/dialogsavefile.h"
#include "platform/launch/desktoplauncher.h"
#include "session/connectioncontroller.h"
#include "session/fileofferflow.h"
#include "shell/logging/qslog.h"
#include "windowpicker/startmirror.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

// Can be called before every push: a running server is left alone. A positive result from start()
// is the port in use and is remembered, both for the next start and for the auth message of
// doPlayFile(). Any other result leaves the old number in place, so callers test isRunning() to
// learn of a failure.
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

// Offers one local file to the receiver: the file server holds the content, while a separate
// command connection tells the receiver to open it. It runs on the calling thread, which can wait
// up to 4 seconds for the connection plus the 200 ms pause.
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
    // Lower-casing lets "REPORT.PDF" and "report.pdf" get the same type. A name without a suffix
    // is pushed with an empty type.
    const QString type = suffix.isEmpty() ? QString() : pushMimeTypeForSuffix(suffix.toLower());
    if (!mFileServer->isRunning()) {
        QLOG_ERROR() << "VornixClientMain::doPlayFile the file server is not running";
        return;
    }
    // Only the connected receiver may fetch it.
    mFileServer->setServedFile(path, type, QHostAddress(rs().serverIp));

    // One command socket is kept at a time. Deleting the previous one closes its connection, and
    // on the first push the pointer is expected to be null, which delete accepts.
    delete mFileSocket;
    mFileSocket = new QTcpSocket(this);
    mFileSocket->connectToHost(rs().serverIp, mParts->commandPort(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    QLOG_DEBUG() << "CONNECT 8121";
    // A failed or late connection ends the push without a message to the user; the socket object
    // stays until the next push replaces it.
    if (!mFileSocket->waitForConnected(4000))
        return;
    // Turns off the delay TCP puts on small writes, so these short commands leave promptly.
    mFileSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The auth message carries the file server's port, so it can only be built once
    // startFileServer() has settled that number.
    const QByteArray auth = Port8121Request::auth(mFileServerPort);
    mFileSocket->write(auth);
    mFileSocket->flush();
    QLOG_DEBUG() << "send auth " << auth;
    // TCP keeps no message boundaries: written back to back, auth and open could reach the
    // receiver in a single read. The pause makes that unlikely.
    QThread::msleep(200);
    const QByteArray open = Port8121Request::openFile(path, type);
    mFileSocket->write(open);
    mFileSocket->flush();
    QLOG_DEBUG() << "send openfile " << open;
}

// ---------------------------------------------------------------- receiver file offer

void VornixClientMain::initFileTransfer()
{
    // Session and messenger are passed as functions, not values, so the flow gets the ones current
    // at the moment it asks.
    mFileOffers = new FileOfferFlow(
        this, [this]() -> const ReceiverSession & { return rs(); },
        [this] { return mConnection->messenger(); }, this);
    mFileOffers->takeOffersFrom(mConnection.get());
    mSaveFileDialog = new DialogSaveFile(nullptr);
    // finished is emitted for acceptance and rejection alike, so closing the prompt with Escape
    // also answers the offer, with an empty path.
    connect(mSaveFileDialog, &QDialog::finished, this, [this](int result) {
        mFileOffers->fileOfferAnswered(result == QDialog::Accepted ? mSaveFileDialog->savePath() : QString());
    });
}

void VornixClientMain::showFileOffer(const QString &receiverName, const QString &name, const QString &host)
{
    mSaveFileDialog->move(centerPosFor(mSaveFileDialog));
    mSaveFileDialog->showMessage(receiverName, name, host);
    // Modal, but not a nested event loop: the next offer can still arrive.
    if (!mSaveFileDialog->isVisible()) {
        // Modality only takes effect on showing, so it is set while the dialog is hidden. An offer
        // arriving while the prompt is open reuses the visible dialog and skips this block.
        mSaveFileDialog->setWindowModality(Qt::ApplicationModal);
        mSaveFileDialog->show();
    }
}

// Code 39: the push asks the receiver's screen-sharing permission first.
void VornixClientMain::shareFileGate()
{
    if (mStartMirror && mStartMirror->isVisible()) {
        castWindowSelect(0);
        mStartMirror->hide();
    }
    // Only Go pushes at once. Asked leaves the push to the receiver's answer, Disabled tells the
    // user, and any other result ends without a message.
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
