#pragma once
#include "connect/codecandidates.h"
#include "connect/devicelistlookup.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class Port8121Client;
class QThread;

// Turns what the user gave (a picked row, a typed address, a 6-digit or
// 8-letter code, the command line) into a receiver to connect to: asks the
// receiver on port 8121 on a worker thread and reports one connect signal.
// One attempt runs at a time; a cancelled attempt reports nothing.
class ConnectServerHelper : public QObject
{
    Q_OBJECT
public:
    // Receiver port and every wait, with the receivers' documented values.
    struct Endpoints
    {
        quint16 commandPort = 8121;
        int addressConnectMs = 2000;
        int addressReplyMs = 2000;
        int code6ConnectMs = 3000;
        int code6CheckMs = 3000;
        int code6InfoMs = 4000;
        int code8ConnectMs = 4000;
        int code8CheckMs = 4000;
        int code8InfoMs = 4000;
        int portTableMs = 2000;
    };
    using LocalAddressSource = std::function<QStringList()>;
    // Returns the device list, or null while no page has made it.
    using DeviceListSource = std::function<DeviceListLookup *()>;

    static ConnectServerHelper *instance();
    // Tests make their own helpers; the client uses instance().
    ConnectServerHelper();
    ~ConnectServerHelper() override;

    // Configuration: set while no attempt runs.
    void setEndpoints(const Endpoints &endpoints);
    Endpoints endpoints() const;
    void setLocalAddressSource(LocalAddressSource source);
    void setDeviceListSource(DeviceListSource source);

    bool isBusy() const { return m_busy.load(); }
    // Waits (processing nothing) until the running attempt has ended.
    bool waitForIdle(int timeoutMs);

    void connectByCmd(QString ip, QString password);
    void showIPConnectHistory(QString text);
    void hideIPConnectHistory();
    void emitFromDiscovery(const QString &ip, const QString &name, const QString &sn);

    static QStringList candidateAddresses(const QString &code, const QStringList &localAddresses);
    // How this helper builds a code's candidates and walks them (6-digit or 8-letter waits).
    static CodeCandidateRules candidateRules();
    static CodeExchangeRules codeRules(const Endpoints &endpoints, bool eightLetters);
    static QStringList defaultLocalAddresses();

    // Feature-word readers over a feature text.
    static bool havePassword(const QString &sn);
    static bool isProVersion(const QString &sn);
    static bool isWindows(const QString &sn);
    static bool isTessmorPro(const QString &sn);
    static bool isPreviewV2(const QString &sn);
    static bool isDynamicPort(const QString &sn);
    static bool needsServerQuery(const QString &sn);

signals:
    void connect_device_signal(QString ip, bool isTessmorPro, QString name, bool havePassword, bool byIp,
                               bool isPreviewV2, bool isProVsion, QString pincode, bool byCmd, bool isWindows,
                               int product_type);
    void connect_device_signal(QString ip, bool isTessmorPro, QString name, bool havePassword, bool byIp,
                               bool isPreviewV2, bool isProVsion, QString pincode, bool byCmd, bool isWindows);
    void signalGetServerInforError();
    void showIPConnectHistorySignal(QString text);
    void hideIPConnectHistorySignal();
    void signalIPError();
    void connecttingSignal();
    void connectFinishSignal();

public slots:
    void doConnectDeviceIP();
    void doConnectDevice8BitLetter();
    void doConnectDevice6BitDigital();
    void doConnectDeviceByCmd();
    void on_btn_enter_clicked(QString pincode, bool formDeviceList);
    void on_btn_enter_clicked(QString pincode);
    void on_clicked_connect_device(QString ip, QString name, QString sn);
    void cancelConnectEvent();

private:
    struct Flow;
    struct Result;
    enum class Kind { Address, Command, Code8, Code6 };

    void startFlow(Kind kind);
    void runFlow(Flow &flow);
    void runAddressFlow(Flow &flow, Port8121Client &client);
    void runCode8Flow(Flow &flow, Port8121Client &client);
    void runCode6Flow(Flow &flow, Port8121Client &client);
    void runCodeFlow(Flow &flow, Port8121Client &client, const QStringList &candidates, const CodeExchangeRules &rules,
                     const CodeExchangeHooks &hooks);
    CodeExchangeHooks codeHooks(Flow &flow, bool logCandidates, bool checkAsNumber);
    bool discoveryShortcut(Flow &flow);
    bool fetchPortTable(Flow &flow, Port8121Client &client, const QString &feature);
    void emitResult(Flow &flow, const Result &r);
    void emitServerInfoError(Flow &flow);

    std::atomic<bool> m_busy{false};
    QPointer<QThread> m_worker;
    QString m_ip;
    QString m_code;
    bool m_byIp = false;
    std::shared_ptr<std::atomic<bool>> m_cancelled;

    mutable QMutex m_configMutex;
    Endpoints m_endpoints;
    LocalAddressSource m_localAddresses;
    DeviceListSource m_deviceList;
    // Held while a flow emits a result and while a cancel is recorded, so
    // that nothing is reported once cancelConnectEvent has returned.
    QMutex m_emitMutex;
};
