// Which translation the session's locale loads: locale name -> language
// identifier -> resource, through the same routines start-up uses.
#include "app/startuproutines.h"
#include "platform/language/uilanguage.h"
#include "widgets/kitresources.h"

#include <QTranslator>
#include <QtTest>

// Each locale test sets environment variables, asks for the user's interface language and compares
// the resource path chosen for it. The last test opens the resources themselves and looks up one
// word in each.
class TstTranslationsLanguage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and before every data row. The variables
    // belong to the whole process, so without this a row would inherit those of the rows before
    // it: the LC_ALL row, expecting ja, would still find LANGUAGE=ru:en and get ru.
    void init()
    {
        for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            qunsetenv(var);
    }

    // Each row sets a single variable and names the resource expected from it. Locales that have
    // no translation of their own are expected to give the English resource, never an empty path.
    void localeToResource_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("resource");
        const QString en = QStringLiteral(":/lang/en.qm");
        QTest::newRow("English (US)") << "LANG" << "en_US.UTF-8" << en;
        QTest::newRow("English (UK)") << "LANG" << "en_GB.UTF-8" << en;
        QTest::newRow("C locale") << "LANG" << "C" << en;
        QTest::newRow("Chinese (Taiwan)") << "LANG" << "zh_TW.UTF-8" << ":/lang/tw.qm";
        QTest::newRow("Chinese (Hong Kong)") << "LANG" << "zh_HK.UTF-8" << ":/lang/tw.qm";
        QTest::newRow("Chinese (China)") << "LANG" << "zh_CN.UTF-8" << ":/lang/zh.qm";
        QTest::newRow("Chinese alone is China's") << "LANG" << "zh" << ":/lang/zh.qm";
        QTest::newRow("Chinese (Singapore): outside the table") << "LANG" << "zh_SG.UTF-8" << en;
        QTest::newRow("Chinese (Macao): outside the table") << "LANG" << "zh_MO.UTF-8" << en;
        QTest::newRow("Japanese") << "LANG" << "ja_JP.UTF-8" << ":/lang/ja.qm";
        QTest::newRow("Polish") << "LANG" << "pl_PL.UTF-8" << ":/lang/pl.qm";
        QTest::newRow("Portuguese (Brazil)") << "LANG" << "pt_BR.UTF-8" << ":/lang/pt.qm";
        QTest::newRow("Portuguese (Portugal): English") << "LANG" << "pt_PT.UTF-8" << en;
        QTest::newRow("Russian") << "LANG" << "ru_RU.UTF-8" << ":/lang/ru.qm";
        QTest::newRow("Russian (Moldova): English") << "LANG" << "ru_MD.UTF-8" << en;
        QTest::newRow("Russian (Ukraine): no identifier") << "LANG" << "ru_UA.UTF-8" << en;
        QTest::newRow("Indonesian") << "LANG" << "id_ID.UTF-8" << ":/lang/id.qm";
        QTest::newRow("Vietnamese") << "LANG" << "vi_VN.UTF-8" << ":/lang/vi.qm";
        QTest::newRow("Spanish (Spain)") << "LANG" << "es_ES.UTF-8" << ":/lang/es.qm";
        QTest::newRow("Spanish (Mexico)") << "LANG" << "es_MX.UTF-8" << ":/lang/es.qm";
        QTest::newRow("Spanish (Argentina)") << "LANG" << "es_AR.UTF-8" << ":/lang/es.qm";
        // This row and the next mark the two sides of a limit: Puerto Rico still gets Spanish,
        // while the United States gets English although the language is the same.
        QTest::newRow("Spanish (Puerto Rico): sublanguage 20") << "LANG" << "es_PR.UTF-8" << ":/lang/es.qm";
        QTest::newRow("Spanish (United States): sublanguage 21") << "LANG" << "es_US.UTF-8" << en;
        QTest::newRow("Spanish (Latin America): English") << "LANG" << "es_419.UTF-8" << en;
        QTest::newRow("Spanish (Cuba): English") << "LANG" << "es_CU.UTF-8" << en;
        QTest::newRow("French: English") << "LANG" << "fr_FR.UTF-8" << en;
        QTest::newRow("German: English") << "LANG" << "de_DE.UTF-8" << en;
        // LANGUAGE may hold several entries parted by colons. Here ru comes first, so the en after
        // it must not win.
        QTest::newRow("LANGUAGE list: its first entry") << "LANGUAGE" << "ru:en" << ":/lang/ru.qm";
        QTest::newRow("LC_ALL") << "LC_ALL" << "ja_JP.UTF-8" << ":/lang/ja.qm";
        QTest::newRow("LC_MESSAGES") << "LC_MESSAGES" << "pl_PL.UTF-8" << ":/lang/pl.qm";
    }
    void localeToResource()
    {
        QFETCH(QString, variable);
        QFETCH(QString, locale);
        QFETCH(QString, resource);
        qputenv(variable.toLatin1().constData(), locale.toLatin1());
        // The language has to be worked out anew on each call, since all rows run in one process
        // and each expects the answer for its own variables. Only the path is compared; nothing is
        // loaded here.
        QCOMPARE(startup::translationResource(platform::userDefaultUiLanguage()), resource);
    }

    // LANGUAGE is read before LC_ALL, LC_ALL before LANG.
    void variableOrder()
    {
        // The variables are added from the weakest to the strongest and none is taken away. With
        // ja in LANG and pl in LC_ALL the answer is pl; once LANGUAGE holds vi as well, it becomes
        // vi.
        qputenv("LANG", "ja_JP.UTF-8");
        qputenv("LC_ALL", "pl_PL.UTF-8");
        QCOMPARE(startup::translationResource(platform::userDefaultUiLanguage()), QStringLiteral(":/lang/pl.qm"));
        qputenv("LANGUAGE", "vi_VN");
        QCOMPARE(startup::translationResource(platform::userDefaultUiLanguage()), QStringLiteral(":/lang/vi.qm"));
    }

    // Each resource the table names is built in and speaks its language.
    void resourcesCarryTheirLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("connect");
        QTest::newRow("en") << "en" << "Connect";
        QTest::newRow("es") << "es" << "Conectar";
        // The rows tw and zh expect different words, so swapping the two Chinese resources would
        // fail both.
        QTest::newRow("tw") << "tw" << "連線";
        QTest::newRow("zh") << "zh" << "连接";
        QTest::newRow("ja") << "ja" << "接続";
        QTest::newRow("pl") << "pl" << "Połącz";
        QTest::newRow("pt") << "pt" << "Conectar";
        QTest::newRow("ru") << "ru" << "Подключить";
        QTest::newRow("vi") << "vi" << "Kết nối";
        QTest::newRow("id") << "id" << "Hubungkan";
    }
    void resourcesCarryTheirLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, connect);
        // The resources are registered first, as the load below reads from the built-in path.
        KitResources::ensureLoaded();
        QTranslator tr;
        QVERIFY(tr.load(QStringLiteral(":/lang/%1.qm").arg(lang)));
        // The translator is asked directly, without being installed. The context and source text
        // must match the entry in the translation; for a missing entry translate() returns a null
        // string, which fails the comparison.
        QCOMPARE(tr.translate("VornixDeviceItemWidget", "connect"), connect);
    }
};

// No widget is created here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TstTranslationsLanguage)
#include "tst_translations_language.moc"
