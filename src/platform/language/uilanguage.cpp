/*
 * Turns the session's locale into a 16-bit language identifier by a linear search of a fixed
 * table. The locale's name is the first non-empty value among four environment variables, or
 * QLocale's system locale when they are all empty. QLocale splits that name into a language and a
 * country, and the first row that fits both gives the result. Nothing is cached, so each call
 * reads the environment again.
 */
#include "platform/language/uilanguage.h"

#include <QLocale>

namespace platform {

namespace {
// In id the low ten bits are the language and the bits above them its variant: 0x0C0A is language
// 0x0A (Spanish), variant 3.
struct Entry
{
    QLocale::Language language;
    QLocale::Country country; // AnyCountry: the language's identifier in every country
    quint16 id;
};

// The identifiers Windows gives these locales. A locale is looked up by its
// language and country, so that e.g. Chinese (Singapore) keeps its own
// identifier 0x1004 instead of becoming Chinese (China); a locale Windows
// has no identifier for falls back to 0x0409.
const Entry Table[] = {
    {QLocale::English, QLocale::UnitedStates, 0x0409},
    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::Australia, 0x0C09},
    {QLocale::English, QLocale::Canada, 0x1009},
    {QLocale::English, QLocale::NewZealand, 0x1409},
    {QLocale::English, QLocale::Ireland, 0x1809},
    {QLocale::English, QLocale::SouthAfrica, 0x1C09},
    {QLocale::English, QLocale::India, 0x4009},
    {QLocale::English, QLocale::Singapore, 0x4809},
    {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::China, 0x0804},
    {QLocale::Chinese, QLocale::HongKong, 0x0C04},
    {QLocale::Chinese, QLocale::Singapore, 0x1004},
    {QLocale::Chinese, QLocale::Macau, 0x1404},
    {QLocale::Japanese, QLocale::Japan, 0x0411},
    {QLocale::Polish, QLocale::Poland, 0x0415},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},
    {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Russian, QLocale::RussianFederation, 0x0419},
    {QLocale::Russian, QLocale::Moldova, 0x0819},
    {QLocale::Indonesian, QLocale::Indonesia, 0x0421},
    {QLocale::Vietnamese, QLocale::Vietnam, 0x042A},
    {QLocale::Spanish, QLocale::Spain, 0x0C0A},
    {QLocale::Spanish, QLocale::Mexico, 0x080A},
    {QLocale::Spanish, QLocale::Guatemala, 0x100A},
    {QLocale::Spanish, QLocale::CostaRica, 0x140A},
    {QLocale::Spanish, QLocale::Panama, 0x180A},
    {QLocale::Spanish, QLocale::DominicanRepublic, 0x1C0A},
    {QLocale::Spanish, QLocale::Venezuela, 0x200A},
    {QLocale::Spanish, QLocale::Colombia, 0x240A},
    {QLocale::Spanish, QLocale::Peru, 0x280A},
    {QLocale::Spanish, QLocale::Argentina, 0x2C0A},
    {QLocale::Spanish, QLocale::Ecuador, 0x300A},
    {QLocale::Spanish, QLocale::Chile, 0x340A},
    {QLocale::Spanish, QLocale::Uruguay, 0x380A},
    {QLocale::Spanish, QLocale::Paraguay, 0x3C0A},
    {QLocale::Spanish, QLocale::Bolivia, 0x400A},
    {QLocale::Spanish, QLocale::ElSalvador, 0x440A},
    {QLocale::Spanish, QLocale::Honduras, 0x480A},
    {QLocale::Spanish, QLocale::Nicaragua, 0x4C0A},
    {QLocale::Spanish, QLocale::PuertoRico, 0x500A},
    {QLocale::Spanish, QLocale::UnitedStates, 0x540A},
    {QLocale::Spanish, QLocale::LatinAmerica, 0x580A},
    {QLocale::Spanish, QLocale::Cuba, 0x5C0A},
    {QLocale::French, QLocale::France, 0x040C},
    {QLocale::French, QLocale::Belgium, 0x080C},
    {QLocale::French, QLocale::Canada, 0x0C0C},
    {QLocale::French, QLocale::Switzerland, 0x100C},
    {QLocale::French, QLocale::Luxembourg, 0x140C},
    {QLocale::Italian, QLocale::Italy, 0x0410},
    {QLocale::Italian, QLocale::Switzerland, 0x0810},
    {QLocale::German, QLocale::Germany, 0x0407},
    {QLocale::German, QLocale::Switzerland, 0x0807},
    {QLocale::German, QLocale::Austria, 0x0C07},
    {QLocale::Korean, QLocale::SouthKorea, 0x0412},
};
} // namespace

// With only LANG=pt_BR.UTF-8 set, the name is cut to pt_BR, read as Portuguese and Brazil, and
// gives 0x0416.
quint16 userDefaultUiLanguage()
{
    // LANGUAGE may be a colon-separated list in order of preference; its first item alone counts,
    // so "de_CH:fr" gives de_CH and 0x0807.
    QString name = QString::fromLocal8Bit(qgetenv("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
    // The order is the usual precedence of the locale variables. The test comes before each read,
    // so a name already found is not overwritten by a weaker variable.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!name.isEmpty())
            break;
        name = QString::fromLocal8Bit(qgetenv(var));
    }
    // The part from the dot on is the character set, which plays no role in the lookup.
    const QLocale locale = name.isEmpty() ? QLocale::system() : QLocale(name.section(QLatin1Char('.'), 0, 0));
    for (const Entry &e : Table) {
        if (e.language == locale.language()
            && (e.country == QLocale::AnyCountry || e.country == locale.country()))
            return e.id;
    }
    // Reached also for a known language in a country without a row, such as French in Senegal, and
    // for the "C" locale.
    return 0x0409;
}

} // namespace platform
