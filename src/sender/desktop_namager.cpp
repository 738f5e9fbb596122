/*
 * Runs one cast: a worker thread repeatedly chooses the source, grabs a picture, encodes it and
 * pushes it to the frame sink, until a stop is requested or m_error is set. Setters called from
 * other threads only store atomics, which the loop reads as it goes. m_reinitNeeded makes the next
 * pass rebuild encoder and grabber, and m_idrNeeded stays set until a key frame has gone out
 * behind the codec configuration. The sink has to be set before startMirror, and an object can be
 * started only once.
 */
#include "sender/desktop_namager.h"

#include "platform/tick.h"
#include "sender/capture/choosegrabber.h"
#include "sender/capture/iscreengrabber.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/encoder/iscreenencoder.h"
#include "sender/securedesktopreader.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/settingsfiles.h"
#include "shell/socketporttool.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

namespace {

// These names have to match the ones in DefaultPipelineEnvironment::findSlideShowWindow: a program
// listed in only one of the two places would never have its slideshow followed.
bool isSlideShowProgram(const QString &exe)
{
    return exe == QLatin1String("wpp.exe") || exe == QLatin1String("POWERPNT.EXE")
           || exe == QLatin1String("wps.exe");
}

int readCaptureRate()
{
    // The application's own Vornix.ini (the one the update settings use), not one in
    // whatever folder the program was started from. Above 60 the capture cannot keep up.
    QSettings ini(settingsfiles::path(SettingsFile::Vornix), QSettings::IniFormat);
    // A missing or non-numeric entry reads as 0 and so becomes 25; an entry of 120 becomes 60.
    const int fps = ini.value(QStringLiteral("/Video/fps")).toInt();
    return fps < 1 ? 25 : qMin(fps, 60);
}
} // namespace

desktop_namager::desktop_namager(const QString &receiverAddress, IPipelineEnvironment *env)
    : QObject(nullptr)
    , m_env(env ? env : DefaultPipelineEnvironment::instance())
    , m_encodeBuffer(new unsigned char[EncodeBufferSize])
    , m_sink(std::make_unique<SocketFrameSink>(receiverAddress, socketPortTool::getInstance()->getVideoPort(),
                                               [this] { return stopping(); }))
    , m_secure(new SecureDesktopReader)
{
    // This rate holds until updateCastingParams brings another one.
    m_fps.storeRelease(readCaptureRate());
    m_virtualMonitorOnPrimary = isVirtualMonitorOnPrimary();
    // Read once: a later change of the setting does not affect this object, so creating and
    // destroying the virtual monitor stay paired.
    m_extendMode = getExtendScreenEnable() != 0;
    if (m_extendMode) {
        m_env->createVirtualMonitor();
        // Tells the first ScreenCaptureInit to set the new monitor's resolution, which depends on
        // casting parameters that may arrive after construction.
        m_virtualMonitorPlugged = true;
    }
}

desktop_namager::~desktop_namager()
{
    // The worker uses the members, so it must have ended before they are destroyed.
    stopMirror();
    if (m_extendMode)
        m_env->destroyVirtualMonitor();
}

bool desktop_namager::isDesktop(platform::WindowHandle w) const
{
    return w == 0 || w == m_env->desktopWindow();
}

void desktop_namager::setFrameSink(std::unique_ptr<IFrameSink> sink)
{
    QMutexLocker lock(&m_mutex);
    // Once started, the worker uses m_sink without the lock, so replacing it then would pull it
    // away in the middle of a push.
    if (m_started) {
        QLOG_WARN() << "desktop_namager: the frame sink is set before the start";
        return;
    }
    if (sink)
        m_sink = std::move(sink);
}

void desktop_namager::setTargetWindow(platform::WindowHandle window)
{
    m_target.storeRelease(window ? window : m_env->desktopWindow());
}

void desktop_namager::setSafeMode(bool on)
{
    QLOG_DEBUG() << "desktop_namager::setSafeMode" << (on ? "true" : "false");
    m_safeMode.storeRelease(on ? 1 : 0);
}

void desktop_namager::setCaptureCursor(bool on) { m_captureCursor.storeRelease(on ? 1 : 0); }

void desktop_namager::updateCastingParams(int maxWidth, int maxHeight, int fps, float bitrate)
{
    if (maxWidth <= 0 || maxHeight <= 0 || fps <= 0)
        return;
    // Compared as a whole number, so 4000.2 followed by 4000.7 counts as no change.
    const int rate = int(bitrate);
    // Repeating the same values must not trigger a rebuild, which costs a new encoder, a new
    // grabber and a key frame.
    if (maxWidth == m_maxWidth.loadAcquire() && maxHeight == m_maxHeight.loadAcquire()
        && fps == m_fps.loadAcquire() && rate == m_bitrate.loadAcquire())
        return;
    m_maxWidth.storeRelease(maxWidth);
    m_maxHeight.storeRelease(maxHeight);
    m_fps.storeRelease(fps);
    m_bitrate.storeRelease(rate);
    // Set after the four values: a worker that sees this flag is then sure to see the values
    // stored before it.
    m_reinitNeeded.storeRelease(1);
}

void desktop_namager::setIdrInterval(int ms) { m_idrInterval.storeRelease(ms); }
void desktop_namager::requestIdr() { m_idrRequested.storeRelease(1); }
// The loop keeps running while paused; encodePicture ends each pass before encoding.
void desktop_namager::pause() { m_paused.storeRelease(1); }
void desktop_namager::resume() { m_paused.storeRelease(0); }

void desktop_namager::startMirror()
{
    QMutexLocker lock(&m_mutex);
    QLOG_DEBUG() << "desktop_namage startMirror begin ";
    if (m_started) {
        QLOG_WARN() << "desktop_namager is started once only";
        return;
    }
    m_started = true;
    if (m_target.loadAcquire() == 0)
        m_target.storeRelease(m_env->desktopWindow());
    // The receiver can decode nothing before it has the codec configuration, so the first picture
    // sent must be a key frame.
    m_idrNeeded.storeRelease(1);
    // doWork may already be over (an early error) when this returns.
    m_owner.start([this] { doWork(); }, [] { QLOG_DEBUG() << "desktop_namager wait thread start"; });
    QLOG_DEBUG() << "desktop_namage startMirror over ";
}

void desktop_namager::stopMirror()
{
    // Held during the whole wait, which keeps a start from overlapping a stop. The worker must
    // therefore never take m_mutex, or the wait would not end.
    QMutexLocker lock(&m_mutex);
    QLOG_DEBUG() << "desktop_namage stopMirror ";
    // A grab blocked on the virtual display has to come back before the wait can end;
    // again on every wait step: a wait that began between the device's cancel check and
    // the driver's request would not see the first cancel.
    m_owner.stop([this] { m_env->cancelVirtualMonitorWait(); });
    // The loop has ended and deleted its grabber: nothing waits on the monitor any more.
    if (m_extendMode)
        m_env->destroyVirtualMonitor();
    m_owner.endThread();
    QLOG_DEBUG() << "desktop_namager stopMirror over ";
}

bool desktop_namager::stopping() const { return m_owner.stopRequested(); }

// Body of the worker thread. Encoder and grabber are created, used and deleted here; other threads
// reach them only indirectly, through the atomics.
void desktop_namager::doWork()
{
    debugPrintf("desktop_namager::doWork");
    m_firstFrameSent.storeRelease(0);

    if (!m_sink->open()) {
        m_error.storeRelease(ErrorStreamConnect);
        QThread::msleep(40);
    } else {
        // An error in either init does not return early: frameLoop sees m_error before its first
        // pass, and both uninit calls still clean up.
        ScreenEncoderInit();
        ScreenCaptureInit();
        // Parameters that arrived before this point were already used by the two inits, so the
        // first pass need not build everything again.
        m_reinitNeeded.storeRelease(0);
        frameLoop();
        ScreenEncoderUninit();
        ScreenCaptureUninit();
    }
    m_sink->close();
    debugPrintf("desktop_namager::doWork over");
}

void desktop_namager::frameLoop()
{
    quint32 passStart = platform::tickMs();
    m_statsTime = passStart;
    while (!stopping() && m_error.loadAcquire() == 0) {
        if (onePass(passStart) == PassResult::Leave)
            break;
    }
}

// Runs the steps in order, each only if the one before said Go. EndPass gives up this picture but
// not the loop; Leave ends the loop. The first-frame flag and the statistics are therefore reached
// only by passes that went through all steps.
desktop_namager::PassResult desktop_namager::onePass(quint32 &passStart)
{
    pace(passStart);
    QSize size;
    // Must start as null: grabPicture takes a null here to mean that no picture was obtained.
    unsigned char *picture = nullptr;
    int grabMs = 0, encodeMs = 0, outLength = 0;
    Step step = chooseSource(&size);
    if (step == Step::Go)
        step = grabPicture(size, &picture, &grabMs);
    if (step == Step::Go)
        step = encodePicture(picture, &outLength, &encodeMs);
    if (step == Step::Go)
        step = frameAndSend(outLength);
    if (step != Step::Go)
        return step == Step::Leave ? PassResult::Leave : PassResult::Next;
    m_firstFrameSent.storeRelease(1);
    reportStats(outLength, grabMs, encodeMs);
    return PassResult::Next;
}

// Holds the loop to the casting rate. At 25 frames a second the period is 40 ms: a pass that took
// 30 ms sleeps 10, one that took 36 goes straight on, because a remainder of 5 ms or less is not
// slept.
void desktop_namager::pace(quint32 &passStart)
{
    const int period = 1000 / qMax(1, m_fps.loadAcquire());
    // Unsigned subtraction stays right when the tick counter wraps around.
    const quint32 elapsed = platform::tickMs() - passStart;
    if (elapsed < quint32(period) && period - int(elapsed) > 5)
        QThread::msleep(ulong(period - int(elapsed)));
    // Taken after the sleep, so the next pass measures only its own work.
    passStart = platform::tickMs();
}

desktop_namager::Step desktop_namager::chooseSource(QSize *size)
{
    // The extended screen moved onto or off the primary's place.
    if (m_extendMode) {
        const bool onPrimary = isVirtualMonitorOnPrimary();
        // The position is part of what chooseGrabber decides on, so a move needs a new choice and
        // not just a new area.
        if (onPrimary != m_virtualMonitorOnPrimary) {
            m_virtualMonitorOnPrimary = onPrimary;
            m_reinitNeeded.storeRelease(1);
            QLOG_INFO() << "Extend screen mode changed!!!" << onPrimary;
        }
    }

    const platform::WindowHandle target = m_target.loadAcquire();
    if (!isDesktop(target)) {
        const Step followed = followWindow(target);
        if (followed != Step::Go)
            return followed;
    } else {
        m_shown.storeRelease(1);
    }

    *size = m_env->windowSize(target);
    if (size->width() <= 0 || size->height() <= 0) {
        // The size is not known at the moment. The short sleep keeps the retries from following
        // each other too fast.
        QThread::msleep(50);
        return Step::EndPass;
    }

    // A new size, new casting parameters or a failed part: build encoder and grabber anew.
    if (!m_encoder || size->width() != m_encoder->GetWidth() || size->height() != m_encoder->GetHeight())
        m_reinitNeeded.storeRelease(1);
    if (m_reinitNeeded.loadAcquire()) {
        debugPrintf("reinit encoder begin");
        // The old encoder has to go first: ScreenEncoderInit overwrites the pointer without
        // deleting what it held.
        ScreenEncoderUninit();
        ScreenEncoderInit();
        ScreenCaptureUninit();
        ScreenCaptureInit();
        // The new encoder starts a stream of its own, so its configuration must reach the receiver
        // before its first picture.
        m_idrNeeded.storeRelease(1);
        m_reinitNeeded.storeRelease(0);
        debugPrintf("reinit encoder over");
        // Either init may have failed for good; going on would use a missing encoder or grabber.
        if (m_error.loadAcquire() != 0)
            return Step::Leave;
    }
    return Step::Go;
}

desktop_namager::Step desktop_namager::followWindow(platform::WindowHandle target)
{
    // A presentation program's slideshow stands in for its editing window while it runs.
    if (isSlideShowProgram(m_targetExe)) {
        const platform::WindowHandle show = m_env->findSlideShowWindow();
        // The window being edited is remembered for the way back. The pass ends here because the
        // caller still holds the old handle; the next one reads the new target and rebuilds for
        // it.
        if (show && show != target) {
            m_savedTarget = target;
            m_target.storeRelease(show);
            m_reinitNeeded.storeRelease(1);
            return Step::EndPass;
        }
        // The slideshow is over: return to the remembered window. This has to come before the
        // isWindow check below, since the target may be the slideshow window that has just closed,
        // and the cast would end as if the user had closed the document.
        if (!show && m_savedTarget) {
            m_target.storeRelease(m_savedTarget);
            m_savedTarget = 0;
            m_reinitNeeded.storeRelease(1);
            return Step::EndPass;
        }
    }
    if (!m_env->isWindow(target)) {
        QLOG_INFO() << "window closed";
        m_error.storeRelease(ErrorWindowClosed);
        m_owner.requestStop();
        return Step::Leave;
    }
    // A window that appears is captured after 8 passes shown; one that disappears is
    // skipped for 60 passes, then captured again every pass.
    const bool visible = m_env->isWindowShown(target);
    const bool shown = m_shown.loadAcquire() != 0;
    if (!shown && visible) {
        // A window that comes back during the skipped passes still has a negative count; it starts
        // from 0 so that it too waits the full 8 passes. The ninth finds the count at 8 and
        // captures.
        if (m_shownCounter < 0)
            m_shownCounter = 0;
        if (m_shownCounter <= 7) {
            ++m_shownCounter;
            return Step::EndPass;
        }
        m_shown.storeRelease(1);
    } else if (shown && !visible) {
        // Counted up by one on each hidden pass. When it reaches 0 the last branch takes over and
        // lets the still hidden window be captured.
        m_shownCounter = -60;
        m_shown.storeRelease(0);
        return Step::EndPass;
    } else if (!shown && !visible && m_shownCounter < 0) {
        ++m_shownCounter;
        return Step::EndPass;
    } else {
        // Reached when the window stays shown, or stays hidden with the count used up. Resetting
        // to 0 makes a window that flickers into view begin its 8 passes again.
        m_shownCounter = 0;
        m_shown.storeRelease(visible ? 1 : 0);
    }
    return Step::Go;
}

// Leaves the picture's address in *picture and notes in m_unencoded what changed in it. The memory
// belongs to the grabber or to m_securePicture, so it is good only for this pass.
desktop_namager::Step desktop_namager::grabPicture(const QSize &size, unsigned char **picture, int *grabMs)
{
    // Four bytes a pixel: 1920 x 1080 makes 8294400.
    const int pictureBytes = size.width() * size.height() * 4;
    // A secure-desktop picture stands in for the screen while it is shown.
    if (m_secure->isVisible()) {
        debugPrintf("attach begin");
        // Not into the grabber's buffer: the grabber's next picture builds on what it left there.
        if (m_grabber && m_grabber->getBufferSize() == pictureBytes) {
            m_securePicture.resize(size_t(pictureBytes));
            // If the read fails, *picture stays null and the pass ends below without sending
            // anything.
            if (m_secure->readPicture(m_securePicture.data(), pictureBytes)) {
                *picture = m_securePicture.data();
                // The encoder last saw the ordinary screen, so no part of its previous picture can
                // be reused.
                m_unencoded = FrameChange::everything();
                m_afterSecurePicture = true;
            }
        }
        debugPrintf("attach over");
    } else if (m_grabber) {
        // Swapping with an empty vector gives the memory back, about 8 MB for a full HD screen;
        // clear() would keep it allocated.
        std::vector<unsigned char>().swap(m_securePicture);
        m_grabber->setCaptureCursor(m_captureCursor.loadAcquire() != 0);
        QElapsedTimer t;
        t.start();
        *picture = m_grabber->grab();
        *grabMs = int(t.elapsed());
        // Added to what is already there, not assigned: pictures grabbed but not encoded, as
        // during a pause, leave changes the encoder has yet to see.
        if (*picture) {
            // The encoder last saw the secure picture: the grabber's is new all over.
            m_unencoded.add(m_afterSecurePicture ? FrameChange::everything() : m_grabber->lastChange());
            m_afterSecurePicture = false;
        }
    }
    if (!*picture) {
        if (m_grabberKind == CaptureBackend::Portal && (!m_grabber || m_grabber->getBufferSize() == 0)) {
            // The desktop ended the portal stream: for one window that is its closing.
            QLOG_INFO() << "the portal stream of the cast has ended";
            m_error.storeRelease(isDesktop(m_target.loadAcquire()) ? ErrorStreamLost : ErrorWindowClosed);
            return Step::Leave;
        }
        // No picture but a buffer with a size is an ordinary empty grab, and the next pass tries
        // again. No grabber or no buffer means the back-end failed: noting it lets the rebuild
        // choose differently.
        if (!m_grabber || m_grabber->getBufferSize() == 0) {
            m_env->noteCaptureFailed();
            m_reinitNeeded.storeRelease(1);
        }
        return Step::EndPass;
    }
    if (stopping())
        return Step::Leave;
    // The grabber is set here, as a secure picture also requires one. The encoder was built for
    // size, so a buffer of other dimensions would be read wrongly or past its end; this pass is
    // dropped.
    if (m_grabber->getBufferSize() != pictureBytes) {
        QLOG_DEBUG() << "Screen resolution changed" << m_grabber->getBufferSize() << size.width() << size.height();
        return Step::EndPass;
    }
    return Step::Go;
}

desktop_namager::Step desktop_namager::encodePicture(const unsigned char *picture, int *outLength, int *encodeMs)
{
    // Paused: captured but neither encoded nor sent.
    if (m_paused.loadAcquire()) {
        // Leaving before the key-frame flags are read keeps a request made during the pause alive
        // until resume.
        debugPrintf("encoder frame output delayed...... ");
        return Step::EndPass;
    }

    const quint32 now = platform::tickMs();
    const int interval = m_idrInterval.loadAcquire();
    // Three reasons for a key frame: the receiver asked, the stream has just started or been
    // rebuilt, or the interval has passed. An interval below 1000 switches the timer off; with
    // 5000, a key frame 5200 ms old brings the next one.
    const bool keyFrame = m_idrRequested.loadAcquire() || m_idrNeeded.loadAcquire()
                          || (interval >= 1000 && quint32(now - m_lastIdrTime) >= quint32(interval));
    if (keyFrame) {
        m_lastIdrTime = now;
        m_idrRequested.storeRelease(0);
        // The request is carried over into m_idrNeeded, which only frameAndSend clears. If the
        // encoder gives no output this time, the next pass asks for a key frame again.
        m_idrNeeded.storeRelease(1);
        QLOG_DEBUG() << "IDR Request";
    }

    *outLength = 0;
    QElapsedTimer et;
    et.start();
    const int rc = m_encoder->EncodeChanged(picture, m_unencoded, m_encodeBuffer.get(), outLength, keyFrame ? 1 : 0);
    *encodeMs = int(et.elapsed());
    // The encoder has taken these changes in. After a failure nothing is lost either, since the
    // rebuild marks the whole picture as changed.
    m_unencoded = FrameChange::nothing();
    if (rc < 0) {
        QLOG_ERROR() << "Encoder error " << rc;
        if (!m_encoderIsHardware) {
            // Nothing left to fall back to: end the session rather than cast nothing.
            m_error.storeRelease(ErrorStreamLost);
            return Step::Leave;
        }
        // Never reset, so after one failure while encoding, this cast stays with the software
        // encoder.
        m_encoderFailed = true;
        m_reinitNeeded.storeRelease(1);
        return Step::EndPass;
    }
    // Everything after this reads outLength bytes from the encode buffer, so a length outside it
    // must not get through.
    if (*outLength < 0 || *outLength > EncodeBufferSize) {
        QLOG_ERROR() << "Encoder output length out of range" << *outLength;
        m_error.storeRelease(ErrorStreamLost);
        return Step::Leave;
    }
    if (isIdrNal(m_encodeBuffer.get(), *outLength))
        QLOG_DEBUG() << "KeyFrame size: " << *outLength;
    if (*outLength > 511999)
        debugPrintf("vornix encode frame = %d bytes", *outLength);
    if (*outLength == 0) {
        debugPrintf("encoder frame output delayed...... ");
        return Step::EndPass;
    }
    return Step::Go;
}

// Sends the encoded picture. When a key frame is due, the codec configuration goes out first as a
// packet of its own.
desktop_namager::Step desktop_namager::frameAndSend(int outLength)
{
    // A key frame goes behind the codec configuration.
    int sent = 0;
    if (m_idrNeeded.loadAcquire()) {
        QLOG_DEBUG() << "Display first frame";
        unsigned char header[1024];
        // Goes in as the room available and comes back as the length of the configuration.
        int headerLength = int(sizeof(header));
        if (m_encoder->GetHeader(header, &headerLength) != 0 || headerLength <= 0
            || headerLength > int(sizeof(header))) {
            QLOG_ERROR() << "encoder gave no codec configuration";
            m_error.storeRelease(ErrorStreamLost);
            return Step::Leave;
        }
        // The configuration packet's result decides the pass. A stream the receiver drops
        // while the key frame is still on its way is seen by the next packet: left to the
        // picture, the outcome would be the scheduler's, whether the picture's last chunk
        // left before the receiver's close came back (the session then reported the first
        // frame or not, at random).
        sent = pushPacket(header, headerLength, STREAM_TYPE_CONFIG);
        // The picture is sent from its first start code on; bytes in front of it are left out.
        const int start = findStartCode(m_encodeBuffer.get(), outLength);
        if (sent >= 0 && start >= 0)
            pushPacket(m_encodeBuffer.get() + start, outLength - start, STREAM_TYPE_FRAME);
        m_idrNeeded.storeRelease(0);
    } else {
        sent = pushPacket(m_encodeBuffer.get(), outLength, STREAM_TYPE_FRAME);
    }
    if (sent < 0) {
        // A connection lost while stopping is part of the shutdown and is not reported as an
        // error.
        if (!stopping())
            m_error.storeRelease(ErrorStreamLost);
        return Step::Leave;
    }
    return Step::Go;
}

// Returns -1 only when the stream is lost. A cancelled push returns 0, because the loop notices
// the stop request by itself and no error must be recorded.
int desktop_namager::pushPacket(const unsigned char *data, int length, quint16 type)
{
    // Declared outside the block because data points into it until the push is done.
    QByteArray scrambled;
    if (m_safeMode.loadAcquire() && type == STREAM_TYPE_FRAME) {
        // Scramble a copy: the encoder's buffer is ours, but keep it intact for the stats.
        scrambled = QByteArray(reinterpret_cast<const char *>(data), length);
        scrambleFrameHead(reinterpret_cast<unsigned char *>(scrambled.data()), length);
        data = reinterpret_cast<const unsigned char *>(scrambled.constData());
        // The separate type marks the packet as scrambled. Configuration packets keep their type
        // and go out as they are.
        type = STREAM_TYPE_SAFE_FRAME;
    }
    switch (m_sink->push(data, length, type)) {
    case IFrameSink::Push::Lost:
        return -1;
    case IFrameSink::Push::Cancelled:
        return 0;
    case IFrameSink::Push::Sent:
        break;
    }
    // By now type may be the safe one, so both kinds of picture packet are counted and only the
    // configuration is not.
    if (type != STREAM_TYPE_CONFIG)
        m_framesSent.fetchAndAddRelease(1);
    return 0;
}

void desktop_namager::ScreenCaptureInit()
{
    const platform::WindowHandle target = m_target.loadAcquire();
    if (m_virtualMonitorPlugged) {
        const int w = m_maxWidth.loadAcquire();
        const int h = m_maxHeight.loadAcquire();
        // The limit is 1920 x 1080 = 2073600 pixels, inclusive. 2560 x 1440 has 3686400 and is set
        // to 1920 x 1080 instead. The 64-bit product cannot overflow.
        if (qint64(w) * h < 2073601)
            m_env->setVirtualMonitorResolution(w, h);
        else
            m_env->setVirtualMonitorResolution(1920, 1080);
        m_virtualMonitorPlugged = false;
    }
    CaptureSituation situation;
    situation.portalOnly = m_env->screenOnlyThroughPortal();
    situation.target = target;
    situation.targetIsDesktop = isDesktop(target);
    if (!situation.portalOnly) {
        // The portal stream is the only picture there is: the other back-ends' state
        // is not asked for there.
        situation.extendMode = m_extendMode;
        situation.virtualMonitorOnPrimary = m_virtualMonitorOnPrimary;
        situation.virtualDisplayOpen = m_env->isVirtualDisplayOpen();
        situation.duplicationAvailable = m_env->isDuplicationAvailable();
        situation.captureFailedBefore = m_env->captureFailedBefore();
        situation.desktopArea = m_env->desktopArea();
    }
    ChosenGrabber chosen = chooseGrabber(situation, *m_env);
    // Kept even without a grabber: the checks below and grabPicture use the kind to tell an ended
    // portal stream from a failed back-end.
    m_grabberKind = chosen.kind;
    m_grabber = std::move(chosen.grabber);
    if (!m_grabber && m_grabberKind == CaptureBackend::Portal) {
        // No portal stream (any more): for one window that is its closing.
        m_error.storeRelease(situation.targetIsDesktop ? ErrorStreamLost : ErrorWindowClosed);
        return;
    }
    // The program's name is what lets followWindow look for a slideshow; it is needed only when a
    // single window is cast.
    if (m_grabberKind == CaptureBackend::Window)
        m_targetExe = m_env->processName(target);
    if (!m_grabber && m_grabberKind == CaptureBackend::ScreenCopy) {
        // Plain screen capture is the last resort; without it nothing can be cast.
        QLOG_ERROR() << "no capture back-end for the target";
        m_error.storeRelease(ErrorStreamLost);
        return;
    }
    // Another kind without a grabber is no error yet: grabPicture finds it missing, notes the
    // failure and asks for a rebuild.
    if (m_grabber)
        m_grabber->setCaptureCursor(m_captureCursor.loadAcquire() != 0);
}

void desktop_namager::ScreenCaptureUninit()
{
    m_grabber.reset();
    // The next grabber knows nothing of what the encoder saw last, so its first picture has to
    // count as changed all over.
    m_unencoded = FrameChange::everything();
    QLOG_DEBUG() << "desktop_namager::ScreenCaptureUninit";
}

void desktop_namager::ScreenEncoderInit()
{
    const platform::WindowHandle target = m_target.loadAcquire();
    QSize size = m_env->windowSize(target);
    // The encoder needs real dimensions even when the target has none at the moment. Once the
    // target's size is known, chooseSource sees the difference and rebuilds.
    if (size.width() <= 0 || size.height() <= 0)
        size = m_env->primaryScreenSize();
    const int width = size.width();
    const int height = size.height();
    const int fps = m_fps.loadAcquire();
    const int bitrate = m_bitrate.loadAcquire();
    const int maxW = m_maxWidth.loadAcquire();
    const int maxH = m_maxHeight.loadAcquire();

    // Hardware is tried unless it failed earlier in this cast, the setting is off, or the height
    // is 1824.
    if (!m_encoderFailed && getHardwareEncode() != 0 && height != 1824) {
        if (IScreenEncoder *hw = m_env->createHardwareEncoder()) {
            QLOG_INFO() << "useHWEncoder";
            if (hw->Init(width, height, 0, fps, bitrate, maxW, maxH) == 0) {
                m_encoder = hw;
                m_encoderIsHardware = true;
                return;
            }
            // Failing to open does not set m_encoderFailed, so the next rebuild tries the hardware
            // again, perhaps with a size or rate it accepts.
            hw->Close();
            delete hw;
        } else {
            QLOG_INFO() << "other Encoder";
        }
    }
    QLOG_INFO() << "useFFEncoder" << " getHardwareEncode " << getHardwareEncode() << "height" << height;
    m_encoder = m_env->createSoftwareEncoder();
    m_encoderIsHardware = false;
    if (!m_encoder || m_encoder->Init(width, height, 0, fps, bitrate, maxW, maxH) != 0) {
        // An encoder that did not open cannot produce a stream: end with a status.
        QLOG_ERROR() << "software encoder failed to open for" << width << "x" << height;
        if (m_encoder) {
            m_encoder->Close();
            delete m_encoder;
            m_encoder = nullptr;
        }
        m_error.storeRelease(ErrorStreamLost);
        return;
    }
    QLOG_INFO() << "Use FFEncoder";
}

// Does nothing without an encoder, so it can follow an init that failed.
void desktop_namager::ScreenEncoderUninit()
{
    if (m_encoder) {
        m_encoder->Close();
        delete m_encoder;
        m_encoder = nullptr;
    }
}

void desktop_namager::reportStats(int length, int grabMs, int encodeMs)
{
    m_byteCount += length;
    ++m_frameCount;
    const quint32 now = platform::tickMs();
    const quint32 spent = now - m_statsTime;
    // Totals are printed and restarted about once a second, while grabMs and encodeMs are those of
    // the latest pass alone. 26 frames in 1040 ms print as 25 a second.
    if (spent > 1000) {
        const int fps = int(qint64(m_frameCount) * 1000 / spent);
        debugPrintf("%d/%d/%d/%d/%d/%d/%d", m_maxWidth.loadAcquire(), m_maxHeight.loadAcquire(),
                    int(m_byteCount / 1024), grabMs, encodeMs, m_frameCount, fps);
        m_byteCount = 0;
        m_frameCount = 0;
        m_statsTime = now;
    }
}

int desktop_namager::findStartCode(const unsigned char *data, int length)
{
    if (!data)
        return -1;
    // At least one byte has to follow the start code, so four bytes holding nothing but the code
    // give -1.
    for (int i = 0; i < length - 4; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
            return i;
    }
    return -1;
}

// Looks only at the first unit of the data. In H.264 the low five bits after the start code are
// the unit type, and 5 is a key-frame slice: 0x65 & 0x1f is 5, while a leading parameter set 0x67
// gives 7 and false. Only the log depends on it.
bool desktop_namager::isIdrNal(const unsigned char *data, int length)
{
    return data && length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1
           && (data[4] & 0x1f) == 5;
}
