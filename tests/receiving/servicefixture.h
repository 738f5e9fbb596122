#pragma once
// A receiving service with a run-time key, recording handlers and a log
// recorder, for the service tests.

#include "receiver_sim/pushingsender.h"
#include "receiving/receivingsettings.h"
#include "receiving/service/raop_service.h"
#include "serviceconfig.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qslogdest.h"
#include "testkey.h"

#include <QMutex>

#include <arpa/inet.h>
#include <cstring>
#include <QStringList>
#include <QVector>

struct VideoPacket {
    QString remote;
    QByteArray payload;
    int type;
};

struct ServiceRecorder {
    QMutex mutex;
    QVector<VideoPacket> video;
    QVector<int> audioSequences;
    QVector<int> audioTypes;
    QStringList audioRemotes; // the address each audio block was handed on with
    QStringList stops;
    QStringList log;

    int videoCount() { QMutexLocker l(&mutex); return video.size(); }
    int audioCount() { QMutexLocker l(&mutex); return audioSequences.size(); }
    int stopCount() { QMutexLocker l(&mutex); return stops.size(); }
    bool logged(const QString &text)
    {
        QMutexLocker l(&mutex);
        for (const QString &line : log)
            if (line.contains(text))
                return true;
        return false;
    }
};

// The recorder in charge. The service's threads read it while a test puts
// a scope of its own in front of the fixture's, so it is only read and
// changed under recorderGuard(), which a handler holds while it records.
inline ServiceRecorder *&serviceRecorder()
{
    static ServiceRecorder *r = nullptr;
    return r;
}

inline QMutex &recorderGuard()
{
    static QMutex m;
    return m;
}

inline void recordVideo(void *, const char *remote, const unsigned char *payload, int length, int16_t type)
{
    QMutexLocker g(&recorderGuard());
    ServiceRecorder *r = serviceRecorder();
    if (!r)
        return;
    QMutexLocker l(&r->mutex);
    r->video.append({QString::fromLatin1(remote), QByteArray(reinterpret_cast<const char *>(payload), length), type});
}

inline void recordAudio(void *, const char *remote, const void *data, int length, int type)
{
    QMutexLocker g(&recorderGuard());
    ServiceRecorder *r = serviceRecorder();
    if (!r)
        return;
    QMutexLocker l(&r->mutex);
    r->audioRemotes.append(QString::fromLatin1(remote ? remote : "(none)"));
    const uchar *d = static_cast<const uchar *>(data);
    r->audioSequences.append(length >= 2 ? quint16(d[0] | (d[1] << 8)) : -1);
    r->audioTypes.append(type);
}

inline void recordStop(void *notify, const char *remote)
{
    QMutexLocker g(&recorderGuard());
    ServiceRecorder *r = serviceRecorder();
    if (!r)
        return;
    QMutexLocker l(&r->mutex);
    r->stops.append(QString::fromLatin1(remote) + (notify ? QStringLiteral("+ctx") : QString()));
}

inline void recordLog(const QString &message, QsLogging::Level)
{
    QMutexLocker g(&recorderGuard());
    ServiceRecorder *r = serviceRecorder();
    if (!r)
        return;
    QMutexLocker l(&r->mutex);
    r->log.append(message);
}

// Installs the recorder as the log's and the handlers' sink for its lifetime;
// the one it stood in front of takes over again after it.
struct RecorderScope {
    ServiceRecorder rec;
    ServiceRecorder *previous = nullptr;
    QsLogging::DestinationPtr dest;
    RecorderScope()
    {
        {
            QMutexLocker g(&recorderGuard());
            previous = serviceRecorder();
            serviceRecorder() = &rec;
        }
        dest = QsLogging::DestinationFactory::createFunctorDestination(recordLog);
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(dest);
    }
    ~RecorderScope()
    {
        QsLogging::Logger::instance().removeDestination(dest);
        QMutexLocker g(&recorderGuard());
        serviceRecorder() = previous;
    }
};

inline raop_service_config testConfig(const QByteArray &pem, quint32 bindAddress, quint16 rtspPort, quint16 mirrorPort)
{
    raop_service_config c = serviceConfig(pem, bindAddress, rtspPort, mirrorPort);
    c.on_video = recordVideo;
    c.on_audio = recordAudio;
    return c;
}

// Only 127.0.0.1 may set up streams: the other loopback addresses play hosts
// the client never connected to.
inline int allowFirstLoopbackOnly(void *, const char *remote)
{
    return remote && !strcmp(remote, "127.0.0.1") ? 1 : 0;
}

// A service on loopback that records into a scope of its own for one test
// function, and the senders aimed at it.
struct LoopbackService {
    RecorderScope *scope = nullptr;
    raop_service *service = nullptr;
    // True when both its servers listen.
    bool start(const raop_service_config &config)
    {
        scope = new RecorderScope;
        service = raop_service_create_with(&scope->rec, recordStop, config);
        raop_service_start(service);
        return raop_service_rtsp_listening(service) && raop_service_mirror_listening(service);
    }
    void stop()
    {
        raop_service_destroy(service);
        service = nullptr;
        delete scope;
        scope = nullptr;
    }
    // From source (null: the system's choice), checking the key's answers.
    void aim(receiversim::PushingSender &s, const TestKey &key, const QHostAddress &source, int timeoutMs) const
    {
        s.setTarget(QHostAddress::LocalHost, raop_service_rtsp_port(service), raop_service_mirror_port(service));
        s.setSourceAddress(source);
        s.setPublicKeyPem(key.publicPem);
        s.setHardwareAddress(testHardwareAddress());
        s.setTimeoutMs(timeoutMs);
    }
};
