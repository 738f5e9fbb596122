#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;
class QWidget;
class VersionUpdate;
class UpdateProgressDialog;
class UpdateMessageDialog;

// One update check on the user's request and the update flow after it: the prompt,
// the package download, its check and the installer's start. Each check ends in
// exactly one of the three outcome signals.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    explicit UpdateManager(QWidget *mainWindow);
    ~UpdateManager() override;

    void checkUpdate(QString appKey, QString appName, QString updateUrl, QString versionNumber, QString versionName);

    // The main window's entry: a check against the configured service with this
    // build's identity. Without a usable service (no host or key, or a host that is
    // not https) no request is made; the log says why and the check ends with
    // EventNoUpdateService(), never with a network error that did not happen.
    void checkConfiguredUpdate();
    static bool isConfigured();

    void setCheckTimeout(int ms) { m_timeoutMs = ms; }
    VersionUpdate *versionUpdate() const { return m_versionUpdate; }
    UpdateProgressDialog *progressDialog() const { return m_progressDialog; }
    UpdateMessageDialog *messageDialog() const { return m_messageDialog; }

signals:
    void EventAlreadyNewestVersion();
    void sinnalNetworkError();
    void signalNewVersion();
    void EventNoUpdateService();

public slots:
    void checkUpdateResult();
    void checkTimeout();
    void installPackage(QString path);

private:
    // Logs why and ends the check with outcome once control is back in the event loop.
    void endLater(const char *why, void (UpdateManager::*outcome)());

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    VersionUpdate *m_versionUpdate;
    UpdateProgressDialog *m_progressDialog;
    UpdateMessageDialog *m_messageDialog;
    QPointer<QWidget> m_mainWindow;
    int m_timeoutMs = 12000;
};
