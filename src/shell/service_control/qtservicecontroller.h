#pragma once
#include <QString>

#include <memory>

class QtServiceControllerPrivate;

// Asks the machine's service manager about one service: is it installed, is it running.
// Cheap to construct; callers make one on the stack, ask and drop it.
class QtServiceController
{
public:
    explicit QtServiceController(const QString &name);
    virtual ~QtServiceController();

    QString serviceName() const;
    bool isInstalled() const;
    // Anything but stopped counts as running (pending and paused states too).
    bool isRunning() const;

private:
    std::unique_ptr<QtServiceControllerPrivate> d_ptr;
};
