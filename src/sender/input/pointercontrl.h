#pragma once
#include "platform/input/inputinjector.h"
#include "sender/input/heldinput.h"
#include "sender/input/inputfloodgate.h"
#include "sender/isessioninput.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QRect>
#include <QThread>

#include <memory>

class QTcpSocket;
class QTimer;
class QUdpSocket;

// Where the remote-input receiver connects and where it hands events to the family's
// remote-control service.
struct PointerControlEndpoints
{
    int remotePort = -1;                        // -1: the port table's remote-input port
    QHostAddress forwardAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 forwardPort1 = 51060;
    quint16 forwardPort2 = 51050;
};

// Receives the receiver's 8-byte input events over TCP and injects them into the
// desktop, or passes them on to the remote-control service while that runs.
// Threads: created, paused and deleted by the session thread; it lives in (and is) its
// own thread, where every event is handled in arrival order.
class pointercontrl : public QThread, public ISessionInput
{
    Q_OBJECT
public:
    explicit pointercontrl(const QString &receiverAddress,
                           const PointerControlEndpoints &endpoints = PointerControlEndpoints());
    ~pointercontrl() override;

    void setMouse(ISessionCursor *mouse) override;
    void setPause(bool pause) override;

    // Messages accepted so far (for tests and the developer tools).
    int messageCount() const { return m_count.loadAcquire(); }
    bool isConnected() const { return m_connected.loadAcquire() != 0; }
    bool serviceRunning() const { return m_serviceRunning.loadAcquire() != 0; }

    // The cast area events are mapped into: the primary screen, or the virtual monitor
    // in extend-screen mode. Tests may fix it; an empty rect asks the screens again.
    void setCastAreaOverride(const QRect &area);
    // Maps a point of the receiver's 1920 x 1080 space into the cast area (clamped to it).
    static QPoint mapToArea(int x, int y, const QRect &area);

    // The key code that shows or hides the on-screen keyboard instead of being a key.
    static constexpr quint32 KeyToggleKeyboard = 0xFFC4;

    // The key code to X keysym step of the keyboard events: 0 for codes that are ignored.
    static quint32 acceptedKeysym(quint32 keyCode);

    // The wheel data of one mouse message: the action gives the direction (sign), the
    // amount is bounded (see kMaxWheelNotches in the source).
    static int wheelData(int sign, int amount, int factor);
    // Messages the flood bound dropped so far.
    int floodDropped() const { return m_floodDropped.loadAcquire(); }

protected:
    void run() override;

private slots:
    void dataReceived2();

private:
    // arrived: the tick at which the message was there to read.
    void admit(const InputFloodGate::Message &m, quint32 arrived);
    void releaseKeptMoves();
    void handleMessage(const uchar *m);
    void injectMouse(const uchar *m);
    void injectTouch(const uchar *m);
    void injectKeyboard(const uchar *m);
    void toggleOnScreenKeyboard();
    void pauseCursor(bool pause);
    bool extendedMode() const;
    QRect castArea();

    // Everything is injected through it; it lifts what the receiver left held down.
    std::unique_ptr<HeldInput> m_held;
    InputFloodGate m_gate;                 // used in the object's own thread only
    QTimer *m_floodTimer = nullptr;        // hands on kept-back moves; created by run()
    QAtomicInt m_floodDropped{0};
    QTcpSocket *m_connection = nullptr;
    QUdpSocket *m_forward = nullptr;
    QString m_address;
    PointerControlEndpoints m_endpoints;
    bool m_secondContact = false;
    QVector<platform::TouchContact> m_contacts;
    ISessionCursor *m_mouse = nullptr;
    QMutex m_mutex;
    QAtomicInt m_serviceRunning{0}; // written once, before the thread starts
    QAtomicInt m_paused{0};
    quint32 m_lastKeyboardStart = 0;
    bool m_keyboardStarted = false;
    QRect m_areaCache;
    QRect m_areaOverride;
    QAtomicInt m_areaStale{1};
    QAtomicInt m_count{0};
    QAtomicInt m_connected{0};
};
