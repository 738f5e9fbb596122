#pragma once
#include "connect/codecandidates.h"

#include <QObject>
#include <QString>

#include <atomic>

class Port8121Client;

// Port-8121 work behind "connectDevice", "checkPassword" and "getExtraInfo":
// one job at a time, each in a thread of its own, one result signal per job.
class ConnectDeviceHelper : public QObject
{
    Q_OBJECT
public:
    explicit ConnectDeviceHelper(QObject *parent = nullptr);
    ~ConnectDeviceHelper() override;

    // Each returns false (and does nothing) while a job runs; a connect text that is
    // neither a code nor an address is refused (result 0, "0.0.0.0") in any case.
    bool connectDevice(const QString &text);
    bool checkPassword(const QString &address, const QString &password);
    bool getExtraInfo(const QString &address);
    bool isBusy() const { return m_busy.load(); }

    // The addresses a 6-digit code may stand for on this PC's networks.
    static QStringList candidateAddresses(const QString &code, const QStringList &localIps);
    // How the code jobs build their candidates and walk them (6-digit or 8-letter waits).
    static CodeCandidateRules candidateRules();
    static CodeExchangeRules codeRules(bool eightLetters);

signals:
    void connectResultSignal(int result, QString name);
    void connectResultSignal(int result, QString ip, QString name);
    void checkPsResultSignal(int result);
    void getExtraInfoSignal(QString infor);

private slots:
    void doConnectDeviceIP();
    void doConnectDevice8BitLetter();
    void doConnectDevice6BitDigital();
    void doCheckPassword();
    void doGetExtraInfor();

private:
    void startJob(void (ConnectDeviceHelper::*job)());
    // Server information on a connected socket: the name, and the port table when the receiver moves its ports.
    QString readServerInfo(Port8121Client &client, int waitMs, bool *needsPassword);
    void getDynamicPort(Port8121Client &client);
    bool checkCode(Port8121Client &client, const QString &code, int waitMs);
    // The code jobs' walk over their candidates, with the API's rules.
    CodeExchangeResult exchangeCode(const QStringList &candidates, bool eightLetters);

    QString m_code;
    QString m_address;
    std::atomic<bool> m_busy{false};
    QList<class QThread *> m_threads;
};
