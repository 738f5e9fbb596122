#pragma once
#include <QDialog>

namespace Ui {
class DialogLoading;
}

// The busy indicator: "Connecting..." with Cancel, or an owner's text without a button.
class DialogLoading : public QDialog
{
    Q_OBJECT
public:
    explicit DialogLoading(QWidget *parent = nullptr);
    ~DialogLoading() override;

    void showLoading(bool cancelable);
    void setLoadingText(const QString &text);

signals:
    void cancelConnectSignal();

private slots:
    void on_btn_cancel_request_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogLoading *ui;
};
