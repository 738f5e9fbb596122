#include "widgets/iconhelper.h"

#include "widgets/kitresources.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

IconHelper::IconHelper(QObject *parent)
    : QObject(parent)
{
    KitResources::ensureLoaded();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/res/fontawesome-webfont.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (!families.isEmpty())
        font = QFont(families.first());
}

void IconHelper::setIcon(QLabel *label, QChar glyph, int size)
{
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
