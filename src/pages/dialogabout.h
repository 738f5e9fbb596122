#pragma once
#include <QDialog>

namespace Ui {
class DialogAbout;
}

// The product's logo, name and version, and a button that asks for an update check.
class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent = nullptr);
    ~DialogAbout() override;

    // The version this client reports to receivers.
    static QString versionText();

signals:
    void updtateClickSignal();

private slots:
    void on_btn_close_clicked();
    void on_btn_update_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogAbout *ui;
};
