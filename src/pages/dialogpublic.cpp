/*
 * Serves three prompts from one dialog, each on a page of its own. The show methods go through
 * showPage, which ends the prompt still on screen before it sets the new page and text, and then
 * return without waiting for the user. The invitation and request buttons close the dialog and
 * then emit their signal; the message's OK closes it through m_closeTimer and emits none of the
 * three.
 */
#include "pages/dialogpublic.h"

#include "pages/dialogframe.h"
#include "shell/logging/qslog.h"
#include "shell/prompttimer.h"
#include "ui_dialogpublic.h"
#include "widgets/plaintext.h"

namespace {
const dialogframe::Spec kPublicFrame{420, 0.218, 260, 420};
}

DialogPublic::DialogPublic(QWidget *parent)
    : QDialog(nullptr), ui(new Ui::DialogPublic), m_closeTimer(new PromptTimer(this))
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::toolFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kPublicFrame);
    dialogframe::markButtons(this, {"btn_ok", "btn_OK_msg"}, {"btn_cancel", "btn_cancel_request"});
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->label_request_msg),
                       static_cast<QWidget *>(ui->label_msg_msg)})
        dialogframe::scaleFont(w, s, 20);
    for (QWidget *w : {ui->btn_cancel, ui->btn_ok, ui->btn_cancel_request, ui->btn_OK_msg})
        dialogframe::scaleFont(w, s, 16);
    // The texts come from receivers (names in invitations): never rich text.
    ui->label_msg->setTextFormat(Qt::PlainText);
    ui->label_request_msg->setTextFormat(Qt::PlainText);
    ui->label_msg_msg->setTextFormat(Qt::PlainText);
    // The delayed close ends with the accepted result, as a direct OK would.
    connect(m_closeTimer, &PromptTimer::timeout, this, &QDialog::accept);
    setModal(true);
}

DialogPublic::~DialogPublic() { delete ui; }

// The index selects both the page and the label and is not checked, so it must be 0, 1 or 2, and
// the labels must keep the order of the pages.
void DialogPublic::showPage(int index, const QString &message)
{
    // A close still pending from an OK belongs to the prompt shown before; it must
    // not close the one shown now.
    m_closeTimer->stop();
    // The owner of the replaced prompt sees a rejected result but none of the three button
    // signals.
    if (isVisible())
        reject();
    ui->stackedWidget->setCurrentIndex(index);
    QLabel *labels[] = {ui->label_msg, ui->label_request_msg, ui->label_msg_msg};
    labels[index]->setText(message);
}

void DialogPublic::showInvite(const QString &title, const QString &message)
{
    Q_UNUSED(title)
    showPage(0, message);
    setModal(true);
    show();
}

void DialogPublic::showRequest(const QString &title, const QString &message)
{
    Q_UNUSED(title)
    showPage(1, message);
    setModal(true);
    show();
}

void DialogPublic::showMessage(const QString &title, const QString &message)
{
    Q_UNUSED(title)
    QLOG_DEBUG() << "DialogPublic::showMessage" << " msg:" << message;
    showPage(2, message);
    // Comes after showPage, so the button is already on the current page when it gets the focus.
    ui->btn_OK_msg->setFocus();
    setModal(true);
    show();
    raise();
    activateWindow();
}

QString DialogPublic::fitName(const QString &name)
{
    // The three pages lay their message out alike; only the page on show has
    // been laid out.
    QLabel *labels[] = {ui->label_msg, ui->label_request_msg, ui->label_msg_msg};
    // A stacked widget without a current page reports -1; the bounds turn that into 0 and keep the
    // array access in range.
    return plaintext::elidedFor(name, labels[qBound(0, ui->stackedWidget->currentIndex(), 2)]);
}

void DialogPublic::on_btn_cancel_clicked()
{
    // Closing comes first because a slot may show the next prompt in this same dialog; a reject()
    // after the signal would close that one.
    reject();
    emit denyInviteCastSignal();
}

void DialogPublic::on_btn_ok_clicked()
{
    accept();
    emit allowInviteCastSignal();
}

void DialogPublic::on_btn_cancel_request_clicked()
{
    reject();
    emit cancelRequestSignal();
}

void DialogPublic::on_btn_OK_msg_clicked()
{
    QLOG_DEBUG() << "DialogPublic::on_btn_OK_msg_clicked";
    // The text goes at once, the dialog only when the timer fires. A prompt shown in between stops
    // the timer in showPage and stays open.
    ui->label_msg_msg->setText(QString());
    m_closeTimer->start(100);
}

void DialogPublic::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
