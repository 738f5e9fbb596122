/*
 * Drives an update from the version request to the installer's start. A check posts the version
 * data, and the reply body goes to the VersionUpdate object, whose signals are wired here to the
 * prompt, the progress dialog and the install step. The pending reply and the timer are the state
 * that belongs to a check; a new check clears both before it begins. Outcomes known before a
 * request is sent are emitted later from the event loop, so they do not arrive inside the caller's
 * own call.
 */
#include "update/updatemanager.h"

#include "platform/launch/programlauncher.h"
#include "shell/logging/qslog.h"
#include "shell/hardinfomanager.h"
#include "update/downloadmanager.h"
#include "update/updatelogger.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/updatesettings.h"
#include "update/versionupdate.h"

#include <QLocale>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>
#include <QWidget>

namespace {
// checkConfiguredUpdate passes these on: the version number is sent to the service as
// version_code, while the application name and version name reach just the log.
const char *kAppName = "Palvento";
const char *kVersionNumber = "470";
const char *kVersionName = "7.6.415";
} // namespace

UpdateManager::UpdateManager(QWidget *mainWindow)
    : QObject(nullptr), m_versionUpdate(new VersionUpdate), m_progressDialog(new UpdateProgressDialog(nullptr)),
      m_messageDialog(new UpdateMessageDialog(nullptr)), m_mainWindow(mainWindow)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateManager::checkTimeout);
    VersionUpdate *vu = m_versionUpdate;
    UpdateProgressDialog *pd = m_progressDialog;
    // Direct connections run the dialog's slot inside the emit, so these signals have to be
    // emitted on the GUI thread, where widgets may be touched.
    connect(vu, &VersionUpdate::EventCheckingFileFailed, pd, &UpdateProgressDialog::EventCheckingFileFailed,
            Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventCheckingFile, pd, &UpdateProgressDialog::EventCheckingFile, Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventDownloadStart, pd, &UpdateProgressDialog::EventDownloadStart,
            Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventDownloadFinish, pd, &UpdateProgressDialog::EventDownloadFinish,
            Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventDownloadError, pd, &UpdateProgressDialog::EventDownloadError,
            Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventDownloadProgress, pd, &UpdateProgressDialog::EventDownloadProgress,
            Qt::DirectConnection);
    connect(vu, &VersionUpdate::EventNewVersion, m_messageDialog, &UpdateMessageDialog::Slot_EventNewVersion,
            Qt::DirectConnection);
    // Qt calls slots in the order they were connected, so the prompt has handled the reply before
    // the main window is hidden.
    connect(vu, &VersionUpdate::EventNewVersion, this, [this] {
        // A QPointer, null once the window has been destroyed, so the manager may outlive it.
        if (m_mainWindow)
            m_mainWindow->hide();
        emit signalNewVersion();
    });
    // Connected after the progress dialog's slot for the same signal, so the dialog hears of the
    // finished download before the install step runs.
    connect(vu, &VersionUpdate::EventDownloadFinish, this, &UpdateManager::installPackage);
    connect(m_messageDialog, &UpdateMessageDialog::EventdownLoadVersion, this, [this] {
        if (!m_versionUpdate->packageUrl().isEmpty())
            m_versionUpdate->downloadPackage();
    });
    connect(m_messageDialog, &UpdateMessageDialog::EventIgnore, this, [this] {
        if (m_mainWindow)
            m_mainWindow->show();
    });
    connect(m_messageDialog, &UpdateMessageDialog::EventCancel, this, [this] {
        if (m_mainWindow)
            m_mainWindow->show();
    });
    connect(vu, &VersionUpdate::EventAlreadyNewestVersion, this, [this] {
        updateLog("%s", "already newest version");
        emit EventAlreadyNewestVersion();
    });
}

UpdateManager::~UpdateManager()
{
    if (m_reply) {
        // abort() emits finished at once; without the disconnect, checkUpdateResult would run on a
        // manager that is being destroyed.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    // The dialogs were given no parent, so their deletion falls to this destructor.
    delete m_messageDialog;
    delete m_progressDialog;
    delete m_versionUpdate;
}

bool UpdateManager::isConfigured()
{
    return !updatesettings::serviceUrl().isEmpty() && !updatesettings::appKey().isEmpty();
}

void UpdateManager::checkConfiguredUpdate()
{
    const QString url = updatesettings::serviceUrl();
    const QString key = updatesettings::appKey();
    if (url.isEmpty() || key.isEmpty()) {
        // An empty URL with a host set gets its own text, so the log tells a refused host from
        // settings that are absent.
        endLater(url.isEmpty() && !updatesettings::serviceHost().isEmpty()
                      ? "update service host must be https, no update check made"
                      : "no update service configured (Update/ServiceHost, Update/AppKey), no update check made",
                 &UpdateManager::EventNoUpdateService);
        return;
    }
    checkUpdate(key, QLatin1String(kAppName), url, QLatin1String(kVersionNumber), QLatin1String(kVersionName));
}

void UpdateManager::endLater(const char *why, void (UpdateManager::*outcome)())
{
    updateLog("%s", why);
    // With this as the context object, the emit is dropped if the manager is deleted before the
    // event loop gets to it.
    QTimer::singleShot(0, this, [this, outcome] { emit(this->*outcome)(); });
}

void UpdateManager::checkUpdate(QString appKey, QString appName, QString updateUrl, QString versionNumber,
                                QString versionName)
{
    // Stopped first, or the old check's timeout could abort the new request.
    m_timer.stop();
    if (m_reply) {
        // A newer check replaces a pending one; the old one reports nothing.
        disconnect(m_reply, nullptr, this, nullptr);
        // Emits finished at once, which goes unheard here because the connection was cut just
        // before.
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    updateLog("updater thread is is %llx", (unsigned long long)(quintptr)QThread::currentThreadId());
    updateLog("APP_NAME:%s", qPrintable(appName));
    updateLog("APP_UPDATE_URL:%s", qPrintable(updateUrl));
    updateLog("VERSION_NUMBER:%s", qPrintable(versionNumber));
    updateLog("VERSION_NAME:%s", qPrintable(versionName));
    const QUrl url(updateUrl, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        endLater("update service URL refused, not https", &UpdateManager::sinnalNetworkError);
        return;
    }
    // The service publishes no signature today, so the key stays optional; the
    // user's log says what the check then rests on.
    if (updatesettings::signingPublicKeyFile().isEmpty())
        QLOG_WARN() << "update check: a package found will be verified by its checksum only"
                    << "(TLS and the MD5 of the same reply); set Update/SigningPublicKeyFile to check a signature";
    QNetworkRequest request(url);
    // Redirects are followed except from https to http, so the scheme test above holds for the
    // addresses that follow too.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    updateLog("local:%s", qPrintable(QLocale().name()));
    HardInfoManager hardInfo;
    // The address is sent as bare upper-case digits: "aa:bb:cc:00:11:22" becomes "AABBCC001122".
    const QString mac = hardInfo.getMacAddress().toUpper().remove(QLatin1Char(':'));
    // Each value is percent-encoded so that a "&" or "=" inside it cannot split the form: "a&b"
    // goes out as "a%26b".
    const QByteArray body = "app_key=" + QUrl::toPercentEncoding(appKey)
                            + "&version_code=" + QUrl::toPercentEncoding(versionNumber)
                            + "&mac_address=" + QUrl::toPercentEncoding(mac);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    m_reply = m_network.post(request, body);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateManager::checkUpdateResult);
    // Covers the whole exchange, not a pause within it: the timer is not restarted as data
    // arrives.
    m_timer.start(m_timeoutMs);
    updateLog("%s", "update timer start");
}

void UpdateManager::checkUpdateResult()
{
    m_timer.stop();
    QNetworkReply *reply = m_reply;
    // Accepts just the finished signal of the current reply; a call with another sender, or with
    // none, goes no further.
    if (!reply || sender() != reply)
        return;
    // Cleared before anything is emitted, so a slot that starts a new check does not abort this
    // finished reply. The reply is the sender of the running signal, so it is released with
    // deleteLater and stays readable below.
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit sinnalNetworkError();
        updateLog("update request errorCode is %d", int(reply->error()));
        return;
    }
    m_versionUpdate->parseUpdateReply(reply->readAll());
}

void UpdateManager::checkTimeout()
{
    // A check without an answer is a network failure, never "already newest".
    updateLog("%s", "check timeout");
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort(); // finishes with code 5 and reaches checkUpdateResult
        return;
    }
    // No request is running, so there is no finished signal to wait for and the failure is
    // reported directly.
    emit sinnalNetworkError();
}

// Called with the downloaded file's path. A failed check returns before the exit below, so the
// application stays open with the failure shown in the progress dialog.
void UpdateManager::installPackage(QString path)
{
    updateLog("do install %s", qPrintable(path));
    // The file is checked again as it is now, right before it runs.
    if (!m_versionUpdate->verifyPackage(path)) {
        updateLog("%s", "package changed after its check, not started");
        m_progressDialog->EventCheckingFileFailed();
        return;
    }
    if (!platform::programLauncher().startProgram(path, QStringList()))
        updateLog("installer %s could not be started", qPrintable(path));
    update::exitApplication(0);
}
