#pragma once
#include <QWidget>

namespace Ui {
class RemoteDesktopToolBar;
}

// Three-button side toolbar (draw, clear, close) reporting menu codes:
// 4 close, 8 drawing on, 16 drawing off, 32 clear.
class RemoteDesktopToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteDesktopToolBar(QWidget *parent = nullptr);
    ~RemoteDesktopToolBar() override;

    Ui::RemoteDesktopToolBar *form() const { return ui; }

signals:
    void onMenuClicked(int code);

public slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::RemoteDesktopToolBar *ui;
};
