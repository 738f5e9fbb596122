#pragma once
#include <QDialog>

namespace Ui {
class DialogChangeName;
}

// Changes the name under which receivers show this PC ("client_name").
class DialogChangeName : public QDialog
{
    Q_OBJECT
public:
    explicit DialogChangeName(QWidget *parent = nullptr);
    ~DialogChangeName() override;

    void loadCurrentName();

signals:
    void signalNameChange();

private slots:
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_close_clicked();
    void textChangeEvent(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogChangeName *ui;
};
