#pragma once
// The button panel that slides in at the right edge of a preview window. It
// turns clicks into menu codes; the window decides what each code does.

#include <QWidget>

namespace Ui {
class desktop_preview_toolbar;
}

class desktop_preview_toolbar : public QWidget {
    Q_OBJECT
public:
    // Menu codes, one bit each.
    enum MenuCode { MenuBack = 1, MenuHome = 2, MenuHide = 4, MenuDrawOn = 8, MenuDrawOff = 16, MenuClear = 32 };

    explicit desktop_preview_toolbar(QWidget *parent = nullptr);
    ~desktop_preview_toolbar() override;

    void setBackBtnVisiable(bool visible);
    // 16 unchecks the draw button, 8 checks it, silently; other values do nothing.
    void setDrawChecked(int code);
    bool isDrawChecked() const;
    Ui::desktop_preview_toolbar *form() const { return ui; }

signals:
    void onMenuClicked(int hint);

public slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

private:
    Ui::desktop_preview_toolbar *ui;
};
