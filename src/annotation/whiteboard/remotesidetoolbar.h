#pragma once
#include <QWidget>

namespace Ui {
class RemoteSideToolBar;
}

// Three-button side toolbar (draw, clear, close) reporting menu codes:
// 4 close, 8 drawing on, 16 drawing off, 32 clear. Each showing starts from the
// bar's own draw state, given at construction.
class RemoteSideToolBar : public QWidget
{
    Q_OBJECT
public:
    ~RemoteSideToolBar() override;

    Ui::RemoteSideToolBar *form() const { return ui; }

signals:
    void onMenuClicked(int code);

public slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

protected:
    // name: the bar's object name; drawChecked: the draw button's state at each showing.
    RemoteSideToolBar(const char *name, bool drawChecked, QWidget *parent);
    void showEvent(QShowEvent *event) override;

private:
    Ui::RemoteSideToolBar *ui;
    const bool drawChecked;
};
