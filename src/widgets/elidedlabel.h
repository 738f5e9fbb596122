#pragma once
#include <QLabel>

// A one-line label for a text from the network (a receiver's name or address):
// always plain text, elided at the right to the width the layout gives it, the
// whole text in its tool tip when elided. It asks its layout for the whole
// text's width but can be shrunk below it, so a long name never makes its
// window wider than the window's design. No meta-object of its own: style
// sheets and the kit's walkers see a QLabel.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // What the label shows at its present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
};
