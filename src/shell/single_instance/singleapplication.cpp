/*
 * Decides at construction whether this copy becomes the primary, stays as a secondary or hands
 * over and exits. The shared block's lock guards that decision, so two copies starting together
 * cannot both take over a dead primary's role. Afterwards a secondary can send messages through
 * the private object, which holds the block and the sockets.
 */
#include "shell/single_instance/singleapplication.h"

#include "platform/sharedmem/sharedsegment.h"
#include "shell/single_instance/instanceprotocol.h"
#include "shell/single_instance/singleapplicationprivate.h"

#include <QDebug>
#include <QLocalSocket>
#include <QtEndian>

#include <cstdlib>

SingleApplication::SingleApplication(int &argc, char **argv, bool allowSecondary, int options,
                                     int timeout)
    : QApplication(argc, argv), d(new SingleApplicationPrivate(this))
{
    d->options = options;
    d->blockServerName = SingleApplicationPrivate::genBlockServerName();
    d->memory = new platform::SharedSegment(d->blockServerName);

    if (d->memory->create(instanceprotocol::BlockSize)) {
        d->memory->lock();
        d->startPrimary(true);
        d->memory->unlock();
        return;
    }
    if (d->memory->attach()) {
        d->memory->lock();
        if (!d->primaryAlive()) {
            // The primary died but its block remains; the counter is kept, so new secondaries do
            // not reuse numbers already given out.
            d->startPrimary(false);
            d->memory->unlock();
            return;
        }
        if (allowSecondary) {
            auto *block = static_cast<char *>(d->memory->data());
            // Counted under the lock so that each secondary gets its own number: a stored 2
            // becomes 3, in the block and here.
            const quint32 count = qFromLittleEndian<quint32>(block + 4) + 1;
            qToLittleEndian<quint32>(count, block + 4);
            d->instanceNumber = count;
            if (options & NotifySecondaryStart)
                d->connectToPrimary(timeout, instanceprotocol::TypeSecondary);
            d->memory->unlock();
            return;
        }
        d->memory->unlock();
    }
    d->connectToPrimary(timeout, instanceprotocol::TypeNewInstance);
    // exit does not unwind the stack, so the destructor would not run; the socket and the block
    // are let go here.
    delete d;
    d = nullptr;
    ::exit(EXIT_SUCCESS);
}

SingleApplication::~SingleApplication()
{
    delete d;
}

bool SingleApplication::isPrimary() const
{
    return d->server != nullptr;
}

bool SingleApplication::isSecondary() const
{
    return d->server == nullptr;
}

quint32 SingleApplication::instanceId() const
{
    return d->instanceNumber;
}

bool SingleApplication::sendMessage(const QByteArray &message, int timeout)
{
    if (isPrimary()) {
        qDebug() << "::::::::::::sendMessage fail";
        return false;
    }
    // An open connection is reused. A new one announces itself as a reconnect, which does not
    // raise instanceStarted in the primary.
    d->connectToPrimary(timeout, instanceprotocol::TypeReconnect);
    if (d->socket->state() != QLocalSocket::ConnectedState)
        return false;
    d->socket->write(message);
    const bool flushed = d->socket->flush();
    // The timeout applies to each wait separately, so the whole call can take longer than one
    // timeout.
    d->socket->waitForBytesWritten(timeout);
    return flushed;
}
