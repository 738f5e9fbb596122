#include "pages/dialogchangename.h"

#include "pages/dialogframe.h"
#include "shell/sendersettings.h"
#include "ui_dialogchangename.h"

#include <QRegularExpressionValidator>

namespace {
const dialogframe::Spec kChangeNameFrame{490, 0.255, 395, 395};
}

DialogChangeName::DialogChangeName(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogChangeName)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    // The one dialog that does not stay on top.
    setWindowFlags(Qt::FramelessWindowHint);
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kChangeNameFrame);
    dialogframe::markButtons(this, {"btn_ok"}, {"btn_cancel"});
    dialogframe::setTitleBandHeight(ui->widget_dailog_title, kChangeNameFrame);
    dialogframe::scaleFont(ui->label_title, s, 16);
    dialogframe::scaleFont(ui->label_name, s, 16);
    dialogframe::scaleFont(ui->label_tip, s, 14);
    dialogframe::scaleFont(ui->lineEdit, s, 16);
    dialogframe::scaleFont(ui->label_empty, s, 14);
    dialogframe::scaleFont(ui->btn_cancel, s, 16);
    dialogframe::scaleFont(ui->btn_ok, s, 16);
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^.{1,30}$")), ui->lineEdit));
    ui->label_empty->hide();
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &DialogChangeName::textChangeEvent);
}

DialogChangeName::~DialogChangeName() { delete ui; }

void DialogChangeName::loadCurrentName()
{
    ui->lineEdit->setText(readClientName());
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
    ui->label_empty->hide();
}

void DialogChangeName::on_btn_ok_clicked()
{
    const QString name = ui->lineEdit->text().trimmed();
    if (name.isEmpty()) {
        ui->label_empty->show();
        ui->lineEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    writeClientName(name);
    ui->label_empty->hide();
    emit signalNameChange();
    accept();
}

void DialogChangeName::on_btn_cancel_clicked() { reject(); }

void DialogChangeName::on_btn_close_clicked() { reject(); }

void DialogChangeName::textChangeEvent(const QString &text)
{
    if (!text.isEmpty())
        ui->label_empty->hide();
}

void DialogChangeName::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
