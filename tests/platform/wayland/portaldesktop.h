#pragma once
// The desktop's portal for one test: the real xdg-desktop-portal front-end in front
// of a recording back-end of the test's own (set up its interfaces, then start()).
// A front-end already on the bus (the desktop's own) comes back when this ends.

#include "portal/portalfrontend.h"
#include "portal/recordingbackend.h"

#include <QStringList>

#include <memory>

struct PortalDesktop
{
    portaltest::RecordingBackEnd backEnd;
    std::unique_ptr<portaltest::PortalFrontEnd> frontEnd;

    PortalDesktop() : backEnd(nextName()) {}
    bool start(QString *why)
    {
        if (!backEnd.start(why))
            return false;
        frontEnd = std::make_unique<portaltest::PortalFrontEnd>();
        frontEnd->addBackEnd(backEnd);
        return frontEnd->start(why);
    }
    // The RemoteDesktop calls but the input ones, as "CreateSession",
    // "SelectDevices 7", "Start".
    QStringList sessionCalls() const
    {
        QStringList out;
        for (const portaltest::Call &c : backEnd.calls()) {
            if (!c.method.startsWith(QLatin1String("RemoteDesktop.")) || c.method.contains(QLatin1String(".Notify")))
                continue;
            const QString m = c.method.mid(14);
            out << (m == QLatin1String("SelectDevices")
                        ? QStringLiteral("SelectDevices %1").arg(c.options().value(QStringLiteral("types")).toUInt())
                        : m);
        }
        return out;
    }
    QString session() const { return backEnd.lastSession(QStringLiteral("RemoteDesktop")); }
    QStringList input() const { return backEnd.inputCalls(); }
    // The calls naming another session than the one created (should stay empty).
    QStringList foreignSessionCalls() const { return backEnd.callsOnOtherSessions(session()); }

private:
    // A name of its own each: a back-end's name is not taken again while the bus
    // still knows the last owner.
    static QString nextName()
    {
        static int n = 0;
        return QStringLiteral("desktop%1").arg(++n);
    }
};
