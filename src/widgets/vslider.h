#pragma once
#include <QSlider>
#include <QStringList>

// A slider that styles itself at the screen factor and reports where it was clicked.
class VSlider : public QSlider
{
    Q_OBJECT
public:
    explicit VSlider(QWidget *parent = nullptr);

    int setColor(const QString &colour);
    int applyStyle();

    const QString &styleText() const { return style; }

signals:
    void jumpClicked(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void assembleStyle();

    QString style;
    QStringList unused;
    QString handleColour = QStringLiteral("dc4b29");
    QString grooveTemplate;
    QString subPageTemplate;
    QString handleTemplate;
};
