#pragma once
#include <QWidget>

namespace Ui {
class RemoteDrawToolBar;
}

// Three-button side toolbar (draw, clear, close) reporting menu codes:
// 4 close, 8 drawing on, 16 drawing off, 32 clear.
class RemoteDrawToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteDrawToolBar(QWidget *parent = nullptr);
    ~RemoteDrawToolBar() override;

    Ui::RemoteDrawToolBar *form() const { return ui; }

signals:
    void onMenuClicked(int code);

public slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::RemoteDrawToolBar *ui;
};
