/*
 * Lays out a frameless dialog with the shared dialogframe helpers and fills in the version. The
 * update button only emits updtateClickSignal and leaves the dialog open; the close button rejects
 * it.
 */
#include "pages/dialogabout.h"

#include "pages/dialogframe.h"
#include "ui_dialogabout.h"

namespace {
const dialogframe::Spec kAboutFrame{490, 0.255, 395, 395};
}

// The parent is not passed on to QDialog, so no parent widget deletes the dialog: whoever creates
// it must do so.
DialogAbout::DialogAbout(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogAbout)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::standardFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded, ui->widget);
    ui->label_ver->setText(tr("Ver:%1").arg(versionText()));
    // Sizes the dialog and returns the factor that the scaleFont calls below depend on, so it has
    // to come first.
    const float s = dialogframe::applySize(this, kAboutFrame);
    dialogframe::markButtons(this, {}, {"btn_update"});
    dialogframe::setTitleBandHeight(ui->widget_dailog_title, kAboutFrame);
    dialogframe::scaleFont(ui->label_title, s, 16);
    dialogframe::scaleFont(ui->label_app_name, s, 18);
    dialogframe::scaleFont(ui->label_ver, s, 12);
    dialogframe::scaleFont(ui->btn_update, s, 12);
    dialogframe::scaleFont(ui->btn_policy, s, 12);
    dialogframe::scaleFont(ui->btn_protocol, s, 12);
    ui->btn_policy->hide();
    ui->btn_protocol->hide();
    ui->label_line->hide();
}

DialogAbout::~DialogAbout() { delete ui; }

QString DialogAbout::versionText() { return QStringLiteral("7.6.415"); }

void DialogAbout::on_btn_close_clicked() { reject(); }

void DialogAbout::on_btn_update_clicked() { emit updtateClickSignal(); }

void DialogAbout::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
