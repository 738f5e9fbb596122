#pragma once
#include <QApplication>

class SingleApplicationPrivate;

// The application object: ties the copies of the client that run for one user
// together. The first copy becomes the primary and serves a local socket; later
// copies can send it messages, which it emits as receivedMessage.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    enum Option { UserOnly = 1, NotifySecondaryStart = 4 };

    SingleApplication(int &argc, char **argv, bool allowSecondary = false, int options = UserOnly,
                      int timeout = 100);
    ~SingleApplication() override;

    bool isPrimary() const;
    bool isSecondary() const;
    quint32 instanceId() const;

    bool sendMessage(const QByteArray &message, int timeout = 100);

signals:
    void instanceStarted();
    void receivedMessage(uint instanceId, QByteArray message);

private:
    friend class SingleApplicationPrivate;
    SingleApplicationPrivate *d;
};
