// The window's pop-up menus and tray on their own: which signal each entry raises,
// the check marks they keep, and what the tray brings back.
#include "connect/testenv.h"
#include "mainwindow/mainwindowmenus.h"
#include "mainwindow/mainwindowsettings.h"
#include "sender/audio/audiosettings.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// Every entry signal of the menus, as SIGNAL() names.
const char *const kSignals[] = {
    SIGNAL(nameChosen()),        SIGNAL(autoAcceptChosen()),   SIGNAL(needAuthChosen()),
    SIGNAL(shortcutKeysChosen()), SIGNAL(virtualSoundChosen()), SIGNAL(getLogChosen()),
    SIGNAL(aboutChosen()),       SIGNAL(shareScreenChosen()),  SIGNAL(shareAppChosen()),
    SIGNAL(shareExtendChosen()), SIGNAL(openChosen()),         SIGNAL(exitChosen()),
};

// A null return means none or several direct children bear the name, so a duplicated menu fails
// just like an absent one.
QMenu *menuNamed(const QWidget &window, const QString &name)
{
    const QList<QMenu *> all = window.findChildren<QMenu *>(name, Qt::FindDirectChildrenOnly);
    return all.size() == 1 ? all.first() : nullptr;
}
} // namespace

// Each test builds its own window and menus, so check marks and signal counts cannot carry over
// from one row to the next. Only the stored settings outlast a test.
class TstMainWindowMenus : public QObject
{
    Q_OBJECT
    TestHome home;

private slots:
    // Runs once before the tests; if it fails, Qt Test runs none of them, so no setting is written
    // without the temporary home.
    void initTestCase() { QVERIFY(useTemporaryHome(home.runtime())); }

    // The index is the entry's position in QMenu::actions(), where a separator counts too. Adding
    // or moving an entry shifts the rows behind it in that menu.
    void entryRaisesItsSignal_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("device name") << "SettingsMenu" << 0 << "device_name" << QByteArray(SIGNAL(nameChosen()));
        QTest::newRow("hot keys") << "SettingsMenu" << 2 << "shortCut" << QByteArray(SIGNAL(shortcutKeysChosen()));
        QTest::newRow("virtual sound") << "SettingsMenu" << 3 << "str_virtual_sound"
                                       << QByteArray(SIGNAL(virtualSoundChosen()));
        QTest::newRow("logs") << "SettingsMenu" << 5 << "GetLog" << QByteArray(SIGNAL(getLogChosen()));
        QTest::newRow("about") << "SettingsMenu" << 6 << "about" << QByteArray(SIGNAL(aboutChosen()));
        QTest::newRow("auto accept") << "InviteCastMenu" << 0 << "Auto Accept" << QByteArray(SIGNAL(autoAcceptChosen()));
        QTest::newRow("need auth") << "InviteCastMenu" << 1 << "need Auth" << QByteArray(SIGNAL(needAuthChosen()));
        QTest::newRow("share screen") << "MirrorContent" << 0 << "share screen" << QByteArray(SIGNAL(shareScreenChosen()));
        QTest::newRow("share app") << "MirrorContent" << 1 << "share appliction" << QByteArray(SIGNAL(shareAppChosen()));
        QTest::newRow("share extend") << "MirrorContent" << 2 << "share extend" << QByteArray(SIGNAL(shareExtendChosen()));
        QTest::newRow("tray open") << "TrayMenu" << 0 << "open" << QByteArray(SIGNAL(openChosen()));
        QTest::newRow("tray exit") << "TrayMenu" << 2 << "exit" << QByteArray(SIGNAL(exitChosen()));
    }

    // One entry, one signal: a crossed wire would start another flow than the one
    // the entry names.
    void entryRaisesItsSignal()
    {
        QFETCH(QString, menu);
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QByteArray, chosen);
        // Declared before the menus so that it outlives them: it is the parent under which
        // menuNamed() finds them.
        QWidget window;
        // The last argument has to be true here. With false the virtual sound entry is left out,
        // and the SettingsMenu rows from index 3 on would no longer fit.
        MainWindowMenus menus(&window, 1.0f, true);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // All twelve signals are watched, not just the expected one, so a second signal from the
        // same entry is caught too. The spies are held by pointer because a QSignalSpy can be
        // neither copied nor moved into a vector.
        for (const char *signal : kSignals)
            spies.push_back(std::make_unique<QSignalSpy>(&menus, signal));
        QMenu *found = menuNamed(window, menu);
        QVERIFY2(found, qPrintable(menu));
        // value() gives null for an index past the end, so a menu that is too short fails the next
        // check instead of crashing.
        QAction *entry = found->actions().value(index);
        QVERIFY(entry);
        QCOMPARE(entry->text(), key);
        // A disabled action ignores trigger(), which would otherwise show up below only as a
        // missing signal.
        QVERIFY(entry->isEnabled());
        entry->trigger();
        // The name is paired with the count so that a failure tells which signal was wrong. For
        // the "about" row, i = 6 expects 1 and the other eleven expect 0.
        for (size_t i = 0; i < spies.size(); ++i)
            QCOMPARE(qMakePair(QByteArray(kSignals[i]), spies[i]->count()),
                     qMakePair(QByteArray(kSignals[i]), chosen == kSignals[i] ? 1 : 0));
    }

    void virtualSoundEntry_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("settingAfter");
        QTest::newRow("offered: kept") << true << 1;
        QTest::newRow("not offered: left out, turned off") << false << 0;
    }

    // Where the system cannot add a sound device the entry is left out and the
    // setting turned off, so no cast asks for a device that never comes.
    void virtualSoundEntry()
    {
        QFETCH(bool, offered);
        QFETCH(int, settingAfter);
        // Starts from 1 so that a 0 read afterwards can only come from building the menus.
        writeVirtualAudioEnable(1);
        QWidget window;
        MainWindowMenus menus(&window, 1.0f, offered);
        QStringList keys;
        for (QAction *a : menuNamed(window, QStringLiteral("SettingsMenu"))->actions())
            keys << a->text();
        QCOMPARE(keys.contains(QStringLiteral("str_virtual_sound")), offered);
        // No entry was triggered, so the constructor alone accounts for the value: 1 stays 1 when
        // offered and becomes 0 when not.
        QCOMPARE(getVirtualAudioEnable(), settingAfter);
        writeVirtualAudioEnable(0);
    }

    void checkSourceMarksItsEntry_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("checkedIndex");
        QTest::newRow("screen") << int(MainWindowMenus::SourceScreen) << 0;
        QTest::newRow("application") << int(MainWindowMenus::SourceApp) << 1;
        QTest::newRow("extended screen") << int(MainWindowMenus::SourceExtendScreen) << 2;
    }

    // The source menu's numbers are the window's share modes, not the menu order.
    void checkSourceMarksItsEntry()
    {
        QFETCH(int, source);
        QFETCH(int, checkedIndex);
        QWidget window;
        MainWindowMenus menus(&window, 1.0f, true);
        const QList<QAction *> entries = menuNamed(window, QStringLiteral("MirrorContent"))->actions();
        // With no mark at the start, the one found later must come from checkSource().
        for (QAction *a : entries)
            QVERIFY(!a->isChecked());
        menus.checkSource(MainWindowMenus::Source(source));
        // Checks the unmarked entries as well: for the application, entry 1 is checked while 0 and
        // 2 are not.
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(entries.at(i)->isChecked(), i == checkedIndex);
    }

    // The tray's "open" brings back a running preview rather than the window.
    void restoreBringsBackThePreview()
    {
        QWidget window;
        MainWindowMenus menus(&window, 1.0f, true);
        QWidget preview;
        menus.restoreWindow(&preview);
        QVERIFY(preview.isVisible());
        QVERIFY(window.isHidden());
        // Null stands for no running preview, and then the window itself is shown.
        menus.restoreWindow(nullptr);
        QVERIFY(window.isVisible());
    }
};

// Creates the application object that widgets need before any test runs.
QTEST_MAIN(TstMainWindowMenus)
#include "tst_mainwindow_menus.moc"
