#pragma once
#include <QWidget>

#include <memory>

namespace Ui {
class DevieceNotFoundWidget;
}
class AddressEntry;

// The main window's page while no receiver is listed: a spinner, a hint to
// join the receiver's network, the current network and the address-or-code
// entry. A lost network hides the entry and turns the network line red.
class DevieceNotFoundWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DevieceNotFoundWidget(QWidget *parent = nullptr);
    ~DevieceNotFoundWidget() override;

    void setScaleFactor(float s);
    void setNetworkState(bool connected);
    void setNetworkText(QString text);
    void clearInput();
    void focusInput();
    void connectByInput(QString text);

private slots:
    void on_btn_enter_clicked();
    void textChangeEvent(QString name);
    void lineEditFocusChangeEvent(bool);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::DevieceNotFoundWidget *ui;
    float m_scale = 1.0f;
    std::unique_ptr<AddressEntry> m_entry;
};
