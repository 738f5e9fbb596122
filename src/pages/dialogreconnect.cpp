/*
 * Counts reconnect attempts and shows the count in a modal notice. The owner calls nextAttempt for
 * each try; the dialog appears with the first and closes itself once the limit is passed. Each way
 * of ending resets both the counter and m_reconnecting, but only the user's Cancel emits
 * reconnectCancelSignal.
 */
#include "pages/dialogreconnect.h"

#include "pages/dialogframe.h"
#include "ui_dialogreconnect.h"

namespace {
const dialogframe::Spec kReconnectFrame{420, 0.218, 260, 420};
}

DialogReconnect::DialogReconnect(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogReconnect)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::toolFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kReconnectFrame);
    dialogframe::markButtons(this, {"btn_cancel_request"});
    dialogframe::scaleFont(ui->label_request_msg, s, 16);
    dialogframe::scaleFont(ui->btn_cancel_request, s, 16);
}

DialogReconnect::~DialogReconnect() { delete ui; }

void DialogReconnect::setReconnecting(bool reconnecting)
{
    m_reconnecting = reconnecting;
    m_count = 0;
}

void DialogReconnect::nextAttempt()
{
    ++m_count;
    // With a limit of 3, calls one to three show their number and the fourth closes the dialog.
    if (m_count > m_limit) {
        reject();
        m_count = 0;
        m_reconnecting = false;
        return;
    }
    // The translated text needs two placeholders, the attempt first and the limit second.
    ui->label_request_msg->setText(tr("ReconnectingTip01").arg(m_count).arg(m_limit));
    if (!isVisible()) {
        setModal(true);
        show();
    }
}

void DialogReconnect::stopReconnect()
{
    reject();
    m_count = 0;
    m_reconnecting = false;
}

void DialogReconnect::on_btn_cancel_request_clicked()
{
    reject();
    // Reset before the signal, so a directly connected slot already finds reconnecting ended.
    m_count = 0;
    m_reconnecting = false;
    emit reconnectCancelSignal();
}

void DialogReconnect::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
