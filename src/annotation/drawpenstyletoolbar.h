/*
 * Declares the panel that holds the current pen colour and opacity; changes leave it through two
 * signals.
 */
#pragma once
#include <QButtonGroup>
#include <QColor>
#include <QVector>
#include <QWidget>

namespace Ui {
class DrawPenStyleToolBar;
}

// The pen panel: eight colours, three widths and the opacity.
class DrawPenStyleToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit DrawPenStyleToolBar(QWidget *parent = nullptr);
    ~DrawPenStyleToolBar() override;

    void setPenColor(QColor colour);
    void setPenWidth(int width);

    QColor currentColor() const { return currentColour; }
    qint16 opacity() const { return penOpacity; }
    Ui::DrawPenStyleToolBar *form() const { return ui; }

    // Percentage text of an opacity 0 to 255.
    static QString percentText(int opacity);

signals:
    // Carries the alpha as well, and is also sent for each slider step.
    void draw_style_color(QColor colour);
    void draw_style_width(int width);

public slots:
    void on_horizontalSlider_valueChanged(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::DrawPenStyleToolBar *ui;
    // Placeholder until the constructor sets the palette's entry.
    QColor currentColour{25, 68, 205, 255};
    // The groups only refer to the buttons; the form's widget tree owns them.
    QButtonGroup colourGroup;
    QButtonGroup widthGroup;
    // Alpha from 0 to 255, not a percentage; percentText converts it for display.
    qint16 penOpacity = 255;
};
