#pragma once
#include <QDialog>
#include <QPointer>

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
    // Shows the dialog, modal, at pos over window: transient for it, so that a
    // window manager keeps it above, and raised over it again whenever the window
    // is shown after it, as a bare X server stacks the window mapped last on top.
    void showOver(QWidget *window, const QPoint &pos);

signals:
    void signalNameChange();

private slots:
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_close_clicked();
    void textChangeEvent(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void raiseOverWindow();

    Ui::DialogChangeName *ui;
    QPointer<QWidget> mOver;
    QPoint mOverAt; // the window's position when the dialog was placed
};
