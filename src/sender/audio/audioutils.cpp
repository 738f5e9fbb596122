/*
 * Guards the default playback device around the arrival of the virtual one and builds key events
 * for an injector set from outside. startDeaultAudio() saves the current default and starts a
 * helper thread, where doSetDeaultAudio() polls for the new device and then sets the saved default
 * again. m_busy lets one such wait run at a time, and m_abort cuts it short on destruction. The
 * key functions are static and share one injector behind a mutex. setWaitSchedule() writes plain
 * fields that the helper reads, so call it before starting.
 */
#include "sender/audio/audioutils.h"

#include "platform/audio/audiobackend.h"
#include "sender/audio/audioendpoints.h"
#include "shell/logging/qslog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_injectorMutex;
AudioUtils::KeyInjector g_injector;
} // namespace

AudioUtils *AudioUtils::instance()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // This object is never deleted, so the destructor runs only for instances created separately.
    static AudioUtils *utils = new AudioUtils;
    return utils;
}

AudioUtils::AudioUtils(QObject *parent) : QObject(parent) {}

AudioUtils::~AudioUtils()
{
    // Ends the polling at its next check, at most one interval later. The wait is needed because
    // the helper thread still uses this object's members.
    m_abort.storeRelease(1);
    if (m_helper)
        m_helper->wait();
}

void AudioUtils::setWaitSchedule(int attempts, int intervalMs)
{
    m_attempts = qMax(1, attempts);
    m_intervalMs = qMax(0, intervalMs);
}

void AudioUtils::startDeaultAudio()
{
    // Claims the busy flag in one atomic step, so of two callers at the same moment only one goes
    // on and the other returns without starting a thread.
    if (!m_busy.testAndSetOrdered(0, 1))
        return;
    QLOG_DEBUG() << "AudioUtils::startDeaultAudio";
    // Taken here, before the thread starts: the installer may already be changing it.
    m_saved = platform::audioBackend()->defaultEndpoint(platform::AudioFlow::Playback);
    auto *thread = new QThread;
    // The direct connection makes the slot run in the new thread. An automatic one would queue it
    // to the thread this object lives in and block that thread with the polling sleeps.
    connect(thread, &QThread::started, this, &AudioUtils::doSetDeaultAudio, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_helper = thread;
    thread->start(QThread::InheritPriority);
}

bool AudioUtils::waitDefaultAudioDone(int timeoutMs)
{
    // The pointer turns null once the finished thread has been deleted, so null counts as done, as
    // it does when no helper was ever started.
    QPointer<QThread> helper = m_helper;
    return !helper || helper->wait(ulong(timeoutMs));
}

// May also be called directly, without the helper. An empty m_saved then makes it read the default
// itself, and the quit at the end is skipped in this object's own thread so that its event loop
// goes on.
void AudioUtils::doSetDeaultAudio()
{
    m_busy.storeRelease(1);
    QLOG_DEBUG() << "AudioUtils::doSetDeaultAudio";
    const QString saved =
        m_saved.isEmpty() ? platform::audioBackend()->defaultEndpoint(platform::AudioFlow::Playback) : m_saved;
    m_saved.clear();
    for (int attempt = 1;; ++attempt) {
        QLOG_DEBUG() << "AudioUtils::doSetDeaultAudio attempt" << attempt;
        // Looks first and sleeps afterwards, so a device that is already there costs no delay.
        // With 61 attempts 1000 ms apart there are at most 60 sleeps, about a minute. The saved
        // default is set again however the loop ends.
        if (findVornixAudio() || attempt >= m_attempts || m_abort.loadAcquire())
            break;
        QThread::msleep(ulong(m_intervalMs));
    }
    if (!saved.isEmpty())
        setDefaultAudioEndpoint(saved);
    QLOG_DEBUG() << "AudioUtils::doSetDeaultAudio" << " end !";
    m_busy.storeRelease(0);
    // The work is done: let the helper thread end (its finished() deletes it).
    if (QThread::currentThread() != thread())
        QThread::currentThread()->quit();
}

bool AudioUtils::findVornixAudio()
{
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Playback);
    for (const platform::AudioEndpoint &e : list) {
        if (audioNameContains(e.name, kVornixAudioName)) {
            QLOG_DEBUG() << "Find Vornix Audio " << e.name;
            return true;
        }
    }
    return false;
}

void AudioUtils::switchToNoVornixAudio()
{
    platform::AudioBackend *backend = platform::audioBackend();
    const QList<platform::AudioEndpoint> list = backend->endpoints(platform::AudioFlow::Playback);
    const platform::AudioEndpoint current =
        platform::findEndpoint(list, backend->defaultEndpoint(platform::AudioFlow::Playback));
    // Goes on only if the present default is named like one of these two; any other default is
    // kept.
    if (!audioNameContains(current.name, kVornixAudioName) && !audioNameContains(current.name, kVozeZozuvName)) {
        QLOG_DEBUG() << "AudioUtils::switchToNoVornixAudio" << " current no the virtual audio return";
        return;
    }
    // Sets each remaining device in turn, so the last one in the list stays the default. If none
    // remains, nothing changes.
    for (const platform::AudioEndpoint &e : list) {
        if (!audioNameContains(e.name, "virtual audio cable") && !audioNameContains(e.name, kVozeZozuvName)
            && !audioNameContains(e.name, kScreenshareName) && !audioNameContains(e.name, kVornixAudioName))
            setDefaultAudioEndpoint(e.id);
    }
}

void AudioUtils::setKeyInjector(KeyInjector injector)
{
    QMutexLocker lock(&g_injectorMutex);
    g_injector = std::move(injector);
}

AudioUtils::KeyStroke AudioUtils::keyStroke(int key, bool down)
{
    KeyStroke k;
    // Keys below 0xFFF are used as they are, others have 0xFFF taken off. Both 0xAD and 0x10AC
    // give virtual key 0xAD, but only the first sets scanCodeFlag. The scan code is (173 + 128) &
    // 0xFF = 45 for both.
    const int vk = key < 0xFFF ? key : key - 0xFFF;
    k.virtualKey = quint8(vk & 0xFF);
    k.scanCode = quint8((vk + 128) & 0xFF);
    k.scanCodeFlag = key < 0xFFF;
    k.keyUp = !down;
    return k;
}

void AudioUtils::sendKey(int key, bool down)
{
    const KeyStroke k = keyStroke(key, down);
    // Held during the call, so setKeyInjector() cannot swap the function while it runs. The
    // injector must not call back into sendKey() or setKeyInjector(), as this mutex is not
    // recursive.
    QMutexLocker lock(&g_injectorMutex);
    if (g_injector)
        g_injector(k);
    else
        QLOG_DEBUG() << "no key injection available; key" << key << (down ? "down" : "up") << "dropped";
}

void AudioUtils::sendKeyDown(int key) { sendKey(key, true); }
void AudioUtils::sendKeyUp(int key) { sendKey(key, false); }
