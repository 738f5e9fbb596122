#pragma once
// The desktop's portal for one test: the real xdg-desktop-portal front-end in front
// of a recording back-end of the test's own (set up its interfaces, then start()).
// A front-end already on the bus (the desktop's own) comes back when this ends.

#include "portal/portalfrontend.h"
#include "portal/recordingbackend.h"

#include <QSet>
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

namespace portaltest {
// The move a call is ("NotifyTouchMotion 77 0" for contact 0 on stream 77,
// "NotifyPointerMotionAbsolute 77" for the pointer); empty for any other call.
inline QString moveOf(const QString &call)
{
    const QStringList parts = call.split(QLatin1Char(' '));
    if (parts.value(0) == QLatin1String("NotifyPointerMotionAbsolute"))
        return parts.mid(0, 2).join(QLatin1Char(' '));
    if (parts.value(0) == QLatin1String("NotifyTouchMotion"))
        return parts.mid(0, 3).join(QLatin1Char(' '));
    return QString();
}

// Every order of calls the portal may receive for `sent`: while a call is out, a
// queued move is replaced by a newer one of the same pointer or contact, where only
// moves came between them; nothing else merges, and no call changes place.
inline QSet<QStringList> mayArrive(const QStringList &sent)
{
    QSet<QStringList> out{sent};
    QList<QStringList> todo{sent};
    while (!todo.isEmpty()) {
        const QStringList calls = todo.takeLast();
        for (int later = 1; later < calls.size(); ++later) {
            const QString move = moveOf(calls.at(later));
            if (move.isEmpty())
                continue;
            for (int earlier = later - 1; earlier >= 0 && !moveOf(calls.at(earlier)).isEmpty(); --earlier) {
                if (moveOf(calls.at(earlier)) != move)
                    continue;
                QStringList merged = calls;
                merged[earlier] = calls.at(later);
                merged.removeAt(later);
                if (!out.contains(merged)) {
                    out.insert(merged);
                    todo << merged;
                }
                break; // the latest queued move of the same is the one replaced
            }
        }
    }
    return out;
}
} // namespace portaltest
