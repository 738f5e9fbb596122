#pragma once
#include <QAtomicInt>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

// Which playback device is the system default, around the family's virtual audio
// device: after its installer ran, wait for it and put the user's default back; at
// start-up or after casting, move the default away from it. Also the media-key
// injection that remote input uses.
class AudioUtils : public QObject
{
    Q_OBJECT
public:
    // One key event as the input layer injects it (virtual key, scan code, flags).
    struct KeyStroke
    {
        quint8 virtualKey = 0;
        quint8 scanCode = 0;
        bool scanCodeFlag = false;
        bool keyUp = false;
    };
    // The input layer fills this in; until then key events are only logged.
    using KeyInjector = std::function<void(const KeyStroke &)>;

    static AudioUtils *instance();
    explicit AudioUtils(QObject *parent = nullptr);
    ~AudioUtils() override;

    // Starts the wait for the virtual device in a thread of its own (once at a time).
    void startDeaultAudio();
    bool isBusy() const { return m_busy.loadAcquire() != 0; }
    // Waits until the helper thread of startDeaultAudio has ended; true when it has.
    bool waitDefaultAudioDone(int timeoutMs);
    // How often and how far apart the wait looks for the device (61 x 1 s normally).
    void setWaitSchedule(int attempts, int intervalMs);

    static bool findVornixAudio();
    static void switchToNoVornixAudio();

    static void setKeyInjector(KeyInjector injector);
    static KeyStroke keyStroke(int key, bool down);
    static void sendKeyDown(int key);
    static void sendKeyUp(int key);
    static void sendKey(int key, bool down);

public slots:
    void doSetDeaultAudio();

private:
    QAtomicInt m_busy{0};
    QAtomicInt m_abort{0};
    QPointer<QThread> m_helper;
    QString m_saved; // default device taken before the helper started
    int m_attempts = 61;
    int m_intervalMs = 1000;
};
