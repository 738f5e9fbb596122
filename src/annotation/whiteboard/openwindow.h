#pragma once
#include <QDialog>
#include <QPoint>

namespace Ui {
class OpenWindow;
}

// A small square button that can be dragged anywhere; a quick click asks to
// open the whiteboard.
class OpenWindow : public QDialog
{
    Q_OBJECT
public:
    explicit OpenWindow(QWidget *parent = nullptr);
    ~OpenWindow() override;

    static int sideFor(int screenWidth);
    Ui::OpenWindow *form() const { return ui; }

signals:
    void SignalClick();

public slots:
    void on_pushButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::OpenWindow *ui;
    QPoint dragOffset;
    quint32 pressTime = 0;
};
