/*
 * Shows the address entry and the network line without any device list. The slots hand text,
 * focus, key and button events to the AddressEntry, which does the work. setNetworkState decides
 * what is visible and the colour of the network line, while its wording comes separately through
 * setNetworkText.
 */
#include "pages/deviecenotfoundwidget.h"
#include "ui_deviecenotfoundwidget.h"

#include "pages/addressentry.h"
#include "pages/devicelistresources.h"
#include "pages/pagefonts.h"

#include <QKeyEvent>

DevieceNotFoundWidget::DevieceNotFoundWidget(QWidget *parent) : QWidget(parent), ui(new Ui::DevieceNotFoundWidget)
{
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
    // Needs the widgets that setupUi has just created; the entry must not be used once they are
    // gone.
    m_entry = std::make_unique<AddressEntry>(ui->lineEdit_pincode, ui->label_empty, ui->btn_enter, "DevieceNotFoundWidget");
    m_entry->prepare(tr("str_input_ip_pincode"));
    // Both help widgets remain in the form and are only hidden, so the code may still refer to
    // them, as setScaleFactor does.
    ui->btn_help->hide();
    ui->btn_help_text->hide();
    connect(ui->lineEdit_pincode, &MyLineEdit::focusChangeSignal, this, &DevieceNotFoundWidget::lineEditFocusChangeEvent);
    connect(ui->lineEdit_pincode, &QLineEdit::textChanged, this, &DevieceNotFoundWidget::textChangeEvent);
}

DevieceNotFoundWidget::~DevieceNotFoundWidget()
{
    // The entry is destroyed after this page and may lose its focus on the way; its
    // signals must not reach a page that is already gone.
    disconnect(ui->lineEdit_pincode, nullptr, this, nullptr);
    delete ui;
}

void DevieceNotFoundWidget::setScaleFactor(float s)
{
    m_scale = s;
    // Scale 1 is 860 x 590, so 1.5 gives 1290 x 885; int() drops any fraction.
    resize(int(860 * s), int(590 * s));
    setPagePixelFont(ui->label_connect_same_net, 18 * s);
    setPagePixelFont(ui->label_current_net, 16 * s);
    setPagePixelFont(ui->lineEdit_pincode, 16 * s);
    setPagePixelFont(ui->btn_help_text, 16 * s);
    setPagePixelFont(ui->label_empty, 15 * s);
    ui->btn_expansion->hide();
}

void DevieceNotFoundWidget::setNetworkState(bool connected)
{
    if (connected) {
        // Runs on every call with true, even if the network was up already, so repeated calls
        // discard what the user is typing.
        m_entry->clearInput();
        ui->label_connect_same_net->show();
        ui->widget_pincode->show();
        ui->label_current_net->setStyleSheet(QStringLiteral("color:#FA5F33;"));
    } else {
        ui->label_connect_same_net->hide();
        ui->widget_pincode->hide();
        ui->label_current_net->setStyleSheet(QStringLiteral("color:red;"));
    }
}

void DevieceNotFoundWidget::setNetworkText(QString text)
{
    // Leaves colour and visibility alone, so it may be called before or after setNetworkState.
    ui->label_current_net->setText(text);
}

void DevieceNotFoundWidget::clearInput()
{
    m_entry->clearInput();
}

void DevieceNotFoundWidget::focusInput()
{
    m_entry->focusInput();
}

void DevieceNotFoundWidget::connectByInput(QString text)
{
    m_entry->connectByInput(text);
}

void DevieceNotFoundWidget::on_btn_enter_clicked()
{
    m_entry->enter();
}

void DevieceNotFoundWidget::textChangeEvent(QString name)
{
    m_entry->textChanged(name);
}

void DevieceNotFoundWidget::lineEditFocusChangeEvent(bool focused)
{
    m_entry->focusChanged(focused);
}

void DevieceNotFoundWidget::keyPressEvent(QKeyEvent *event)
{
    // The base class handler is not called and the result is not used, so a key the entry does not
    // want has no further effect through this page.
    m_entry->returnKey(event);
}
