/*
 * Shows a modal busy notice in one of two forms. showLoading picks the size and the page for the
 * form and returns at once, since it uses show() and not exec(). The owner closes the notice, or
 * the user does with Cancel, which also emits cancelConnectSignal.
 */
#include "pages/dialogloading.h"

#include "pages/dialogframe.h"
#include "ui_dialogloading.h"

namespace {
const dialogframe::Spec kLoadingFrame{420, 0.218, 260, 420};
const dialogframe::Spec kLoadingCancelableFrame{480, 0.25, 313, 480};
} // namespace

DialogLoading::DialogLoading(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogLoading)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::toolFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kLoadingFrame);
    dialogframe::markButtons(this, {"btn_cancel_request"});
    dialogframe::scaleFont(ui->label_loading, s, 18);
    dialogframe::scaleFont(ui->label_loading_2, s, 18);
    dialogframe::scaleFont(ui->btn_cancel_request, s, 16);
    // Markup characters in the owner's text appear as typed.
    ui->label_loading_2->setTextFormat(Qt::PlainText);
    setModal(true);
}

DialogLoading::~DialogLoading() { delete ui; }

void DialogLoading::showLoading(bool cancelable)
{
    // The two forms have sizes of their own; the fonts keep the constructor's.
    dialogframe::applySize(this, cancelable ? kLoadingCancelableFrame : kLoadingFrame);
    ui->stackedWidget->setCurrentIndex(cancelable ? 0 : 1);
    setModal(true);
    show();
}

void DialogLoading::setLoadingText(const QString &text) { ui->label_loading_2->setText(text); }

void DialogLoading::on_btn_cancel_request_clicked()
{
    // Closed before the signal, so a directly connected slot finds the dialog hidden and can show
    // it again without this reject() closing it.
    reject();
    emit cancelConnectSignal();
}

void DialogLoading::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
