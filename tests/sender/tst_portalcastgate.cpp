// What the Wayland cast gate keeps between casts (the portal's restore tokens in the
// client's settings) and how long it waits for the desktop's answer.
#include "platform/screencast/screencastportal.h"
#include "sender/portalcastgate.h"
#include "shell/settingsfiles.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

using Source = platform::ScreenCastSource;
Q_DECLARE_METATYPE(Source)

class tst_PortalCastGate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void restoreTokens_data();
    void restoreTokens();
    void oneWaitForTheDesktop();

private:
    QSettings settings() const
    {
        return QSettings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
    }
    TestHome m_home;
};

void tst_PortalCastGate::initTestCase()
{
    QVERIFY(m_home.install());
    QVERIFY(settingsfiles::path(SettingsFile::Settings).startsWith(m_home.path()));
}

void tst_PortalCastGate::init()
{
    QSettings s = settings();
    s.clear();
}

// Casts one after another, each kept its token as the portal's grant gave it; then
// the token each kind is started with. "shared:" puts a token where the client kept
// its one token for the screen and windows before.
void tst_PortalCastGate::restoreTokens_data()
{
    QTest::addColumn<QStringList>("granted"); // kind=token, in order
    QTest::addColumn<Source>("asking");
    QTest::addColumn<QString>("expected");
    QTest::newRow("screen, then window: the window's own") << QStringList{"screen=S1", "window=W1"} << Source::Window
                                                           << "W1";
    QTest::newRow("screen, window, then screen again: the screen's") << QStringList{"screen=S1", "window=W1"}
                                                                     << Source::Monitor << "S1";
    QTest::newRow("window, screen, then window again: the window's") << QStringList{"window=W1", "screen=S1"}
                                                                     << Source::Window << "W1";
    QTest::newRow("screen twice: the newer") << QStringList{"screen=S1", "screen=S2"} << Source::Monitor << "S2";
    QTest::newRow("extended beside the screen") << QStringList{"screen=S1", "extended=E1"} << Source::Virtual << "E1";
    QTest::newRow("screen beside the extended") << QStringList{"screen=S1", "extended=E1"} << Source::Monitor << "S1";
    QTest::newRow("no grant for a window yet") << QStringList{"screen=S1"} << Source::Window << "";
    QTest::newRow("an empty token keeps the one before") << QStringList{"screen=S1", "screen="} << Source::Monitor
                                                         << "S1";
    // From before: the one shared token still opens the screen's cast.
    QTest::newRow("shared token: the screen reads it") << QStringList{"shared=OLD"} << Source::Monitor << "OLD";
    QTest::newRow("shared token: not a window's") << QStringList{"shared=OLD"} << Source::Window << "";
    QTest::newRow("shared token: not the extended screen's") << QStringList{"shared=OLD"} << Source::Virtual << "";
    QTest::newRow("shared token: used up by a window's grant") << QStringList{"shared=OLD", "window=W1"}
                                                               << Source::Monitor << "";
    QTest::newRow("shared token: the screen's own comes first") << QStringList{"shared=OLD", "screen=S1"}
                                                                << Source::Monitor << "S1";
}

void tst_PortalCastGate::restoreTokens()
{
    QFETCH(QStringList, granted);
    QFETCH(Source, asking);
    QFETCH(QString, expected);
    for (const QString &grant : granted) {
        const QString kind = grant.section(QLatin1Char('='), 0, 0);
        const QString token = grant.section(QLatin1Char('='), 1);
        if (kind == QLatin1String("shared")) {
            QSettings s = settings();
            s.setValue(PortalCastGate::sharedRestoreTokenKey(), token);
            continue;
        }
        const Source source = kind == QLatin1String("window")     ? Source::Window
                              : kind == QLatin1String("extended") ? Source::Virtual
                                                                  : Source::Monitor;
        PortalCastGate::keepRestoreToken(source, token);
    }
    QCOMPARE(PortalCastGate::restoreToken(asking), expected);
}

// The gate and the portal session wait for the desktop's dialog equally long: a
// user who answers after the one has given up would find the cast failed although
// the other still listens.
void tst_PortalCastGate::oneWaitForTheDesktop()
{
    PortalCastGate gate;
    platform::ScreenCastPortal portal;
    QCOMPARE(gate.answerTimeoutMs(), portal.startTimeoutMs());
}

QTEST_GUILESS_MAIN(tst_PortalCastGate)
#include "tst_portalcastgate.moc"
