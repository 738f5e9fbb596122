/*
 * Turns the user's language settings into a Windows language identifier. The environment yields a
 * locale name, QLocale parses it, and the first table row that fits gives the result. Nothing is
 * cached, so each call reads the environment again.
 */
#include "platform/system/uilanguage.h"

#include <QLocale>

namespace platform {

namespace {
struct Entry
{
    QLocale::Language language;
    QLocale::Country country; // AnyCountry: the language's primary identifier
    quint16 id;
};

// The first match wins, so a language's AnyCountry row must come after its country rows or it
// would hide them. Spanish for Colombia passes the four country rows and ends at 0x0C0A.
const Entry Table[] = {
    {QLocale::English, QLocale::UnitedStates, 0x0409},
    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::AnyCountry, 0x0409},
    {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::HongKong, 0x0C04},
    {QLocale::Chinese, QLocale::China, 0x0804},
    {QLocale::Chinese, QLocale::AnyCountry, 0x0804},
    {QLocale::Japanese, QLocale::AnyCountry, 0x0411},
    {QLocale::Polish, QLocale::AnyCountry, 0x0415},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},
    {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Portuguese, QLocale::AnyCountry, 0x0416},
    {QLocale::Russian, QLocale::AnyCountry, 0x0419},
    {QLocale::Indonesian, QLocale::AnyCountry, 0x0421},
    {QLocale::Vietnamese, QLocale::AnyCountry, 0x042A},
    {QLocale::Spanish, QLocale::Spain, 0x0C0A},
    {QLocale::Spanish, QLocale::Mexico, 0x080A},
    {QLocale::Spanish, QLocale::Argentina, 0x2C0A},
    {QLocale::Spanish, QLocale::UnitedStates, 0x540A},
    {QLocale::Spanish, QLocale::AnyCountry, 0x0C0A},
    {QLocale::French, QLocale::France, 0x040C},
    {QLocale::French, QLocale::Belgium, 0x080C},
    {QLocale::French, QLocale::Canada, 0x0C0C},
    {QLocale::French, QLocale::Switzerland, 0x100C},
    {QLocale::French, QLocale::Luxembourg, 0x140C},
    {QLocale::French, QLocale::AnyCountry, 0x040C},
    {QLocale::Italian, QLocale::Italy, 0x0410},
    {QLocale::Italian, QLocale::Switzerland, 0x0810},
    {QLocale::Italian, QLocale::AnyCountry, 0x0410},
    {QLocale::German, QLocale::AnyCountry, 0x0407},
    {QLocale::Korean, QLocale::AnyCountry, 0x0412},
};
} // namespace

quint16 userDefaultUiLanguage()
{
    // LANGUAGE may hold a list, of which only the first item counts: "pt_PT:en" gives "pt_PT" and
    // so 0x0816. If that item is empty, the variables below are tried in turn.
    QString name = QString::fromLocal8Bit(qgetenv("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!name.isEmpty())
            break;
        name = QString::fromLocal8Bit(qgetenv(var));
    }
    // The charset suffix is cut off before parsing: "zh_TW.UTF-8" becomes "zh_TW", which gives
    // 0x0404.
    const QLocale locale = name.isEmpty() ? QLocale::system() : QLocale(name.section(QLatin1Char('.'), 0, 0));
    for (const Entry &e : Table) {
        if (e.language == locale.language()
            && (e.country == QLocale::AnyCountry || e.country == locale.country()))
            return e.id;
    }
    // Languages without a row, the "C" locale among them, count as US English.
    return 0x0409;
}

} // namespace platform
