#pragma once
// The real xdg-desktop-portal front-end (/usr/libexec/xdg-desktop-portal) on the
// test's session bus, in front of the back-ends the test names and nothing else:
// its XDG_DESKTOP_PORTAL_DIR is a folder of this fixture's own holding one *.portal
// file per back-end (UseIn: the fixture's desktop, which the front-end also sees as
// XDG_CURRENT_DESKTOP). The fixture starts the front-end itself (never through bus
// activation) and xdg-permission-store where the bus has none.
//
// A front-end already on the bus (the test desktop's own, scripts/wayland-session)
// is replaced for as long as this one runs and started again, as it was, by stop().
// The front-end reads its back-ends' properties once, when it starts: start the
// back-ends first, and start the front-end again after changing a property.
//
//     portaltest::RecordingBackEnd backEnd;          // org.freedesktop.impl.portal.desktop.pctest
//     backEnd.globalShortcuts()->grant = portaltest::GlobalShortcutsBackEnd::Grant::None;
//     QVERIFY(backEnd.start());
//     portaltest::PortalFrontEnd frontEnd;           // the desktop: XDG_CURRENT_DESKTOP or "pctest"
//     frontEnd.addBackEnd(backEnd);
//     QString why;
//     QVERIFY2(frontEnd.start(&why), qPrintable(why));
//     ... the client talks to org.freedesktop.portal.Desktop ...
//     QCOMPARE(backEnd.methods(), ...);

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace portaltest {

class RecordingBackEnd;

class PortalFrontEnd
{
public:
    // desktop empty: the test's XDG_CURRENT_DESKTOP, or "pctest" where that is unset.
    explicit PortalFrontEnd(const QString &desktop = QString());
    ~PortalFrontEnd();
    PortalFrontEnd(const PortalFrontEnd &) = delete;
    PortalFrontEnd &operator=(const PortalFrontEnd &) = delete;

    // A back-end the front-end may use: org.freedesktop.impl.portal.desktop.<name>
    // with these impl interfaces ("org.freedesktop.impl.portal.ScreenCast", ...).
    void addPortal(const QString &name, const QStringList &interfaces);
    void addBackEnd(const RecordingBackEnd &backEnd);

    // Starts the front-end and waits until it owns org.freedesktop.portal.Desktop;
    // false (and why, with the front-end's log) when it does not within 10 s.
    bool start(QString *why = nullptr);
    // Ends it (and gives the bus back the front-end it replaced).
    void stop();
    bool running() const;
    // A hung front-end: stopped (SIGSTOP), so that no call gets a reply, until thawed.
    void freeze();
    void thaw();

    QString desktop() const { return m_desktop; }
    QString portalDir() const;
    QString log() const; // what the front-end printed (-v where PC_PORTAL_VERBOSE=1)

private:
    bool ensurePermissionStore(QString *why);
    void restoreReplaced();

    QString m_desktop;
    QTemporaryDir m_dir;
    QStringList m_portalFiles;
    std::unique_ptr<QProcess> m_frontEnd;
    std::unique_ptr<QProcess> m_permissionStore;
    bool m_replaced = false;
    int m_runs = 0;
};

} // namespace portaltest
