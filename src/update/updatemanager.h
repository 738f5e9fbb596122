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
    // build's identity. Without a configured host or key no request is made; the log
    // says so and the check ends with sinnalNetworkError().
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

public slots:
    void checkUpdateResult();
    void checkTimeout();
    void installPackage(QString path);

private:
    void failLater(const char *why);

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    VersionUpdate *m_versionUpdate;
    UpdateProgressDialog *m_progressDialog;
    UpdateMessageDialog *m_messageDialog;
    QPointer<QWidget> m_mainWindow;
    int m_timeoutMs = 12000;
};
