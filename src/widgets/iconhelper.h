#pragma once
#include <QFont>
#include <QObject>

class QLabel;
class QPushButton;

// Puts icon-font glyphs on labels and buttons. No meta-object of its own.
class IconHelper : public QObject
{
public:
    explicit IconHelper(QObject *parent = nullptr);

    void setIcon(QLabel *label, QChar glyph, int size);
    void setIcon(QPushButton *button, QChar glyph, int size);

    const QFont &iconFont() const { return font; }
    // The icon font's family from the system, or empty when it is not installed.
    static QString iconFontFamily();

private:
    QFont font;
};
