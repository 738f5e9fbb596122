/*
 * Finds the icon font once per process and applies it, with a glyph as text, to labels and
 * buttons.
 */
#include "widgets/iconhelper.h"

#include "widgets/kitresources.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

IconHelper::IconHelper(QObject *parent)
    : QObject(parent)
{
    KitResources::ensureLoaded();
    // Without the icon font the default font stays, and glyphs are drawn with whatever that font
    // offers.
    const QString family = iconFontFamily();
    if (!family.isEmpty())
        font = QFont(family);
}

// The lambda runs only at the first call and its result is kept, even when empty, so a font
// installed later is not noticed until a restart.
QString IconHelper::iconFontFamily()
{
    // Font Awesome is a third-party font: it comes from the system's font package
    // (fonts-font-awesome), found through fontconfig or in the data folders.
    static const QString family = [] {
        const QString name = QStringLiteral("FontAwesome");
        if (QFontDatabase().families().contains(name))
            return name;
        const QStringList files = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, QStringLiteral("fonts/truetype/font-awesome/fontawesome-webfont.ttf"));
        for (const QString &file : files) {
            // A negative id means the file could not be loaded; the search then goes on to the
            // next data folder.
            const int id = QFontDatabase::addApplicationFont(file);
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (!families.isEmpty())
                return families.first();
        }
        return QString();
    }();
    return family;
}

void IconHelper::setIcon(QLabel *label, QChar glyph, int size)
{
    // The member font is shared and keeps the last size, while widgets set earlier hold their own
    // copy. The size must be above 0, as Qt requires for point sizes.
    font.setPointSize(size);
    label->setFont(font);
    label->setText(glyph);
}

void IconHelper::setIcon(QPushButton *button, QChar glyph, int size)
{
    font.setPointSize(size);
    button->setFont(font);
    button->setText(glyph);
}
