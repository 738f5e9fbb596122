/*
 * Offers the driver installer and tests whether it is needed. The tests are static and work
 * without a dialog: needInstallDriver asks for the service first and then, on Windows builds that
 * pass the version test, for the virtual monitor. In the dialog, OK starts the installer and
 * accepts, while Cancel and the close button only reject.
 */
#include "pages/dialoginstalldriver.h"

#include "pages/deviceclassinfo.h"
#include "pages/dialogframe.h"
#include "platform/launch/programlauncher.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/service_control/qtservicecontroller.h"
#include "ui_dialoginstalldriver.h"

#include <QCoreApplication>

namespace {
const dialogframe::Spec kInstallDriverFrame{350, 0.182, 200, 350};
}

// The parent is not handed to QDialog, so Qt's parent ownership does not apply and the creator
// must see to deletion.
DialogInstallDriver::DialogInstallDriver(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogInstallDriver)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::toolFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Square);
    const float s = dialogframe::applySize(this, kInstallDriverFrame);
    dialogframe::markButtons(this, {"btn_ok"}, {"btn_cancel"});
    dialogframe::setTitleBandHeight(ui->widget_title, kInstallDriverFrame);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->label_title),
                       static_cast<QWidget *>(ui->btn_ok), static_cast<QWidget *>(ui->btn_cancel)})
        dialogframe::scaleFont(w, s, 15);
    setModal(true);
    // Runs at every construction, whichever button is pressed later; the path ends in a slash.
    saveInstallPath(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

DialogInstallDriver::~DialogInstallDriver() { delete ui; }

bool DialogInstallDriver::needInstallDriver()
{
    if (!isRemoteServiceInstalled())
        return true;
    // Reached only with the service installed. On an older build the result is then false without
    // listing devices; on a newer one a missing monitor alone is enough for true.
    return isWindows10Build15063OrLater() && !isVirtualMonitorPresent();
}

bool DialogInstallDriver::isRemoteServiceInstalled()
{
    return QtServiceController(QStringLiteral("VSystemRemoteService")).isInstalled();
}

bool DialogInstallDriver::isVirtualMonitorPresent()
{
    // A growing listing: every present device is seen, however many there are.
    QByteArray listing;
    dumpDeviceClass(-1, 2, listing);
    const QString text = QString::fromLocal8Bit(listing);
    QLOG_DEBUG() << "deviceInfo = " << text;
    // A substring match over the whole listing, so the description may stand anywhere in it, but
    // its letter case must agree.
    return text.contains(QLatin1String(kVirtualMonitorDescription), Qt::CaseSensitive);
}

QString DialogInstallDriver::installerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VornixPublicExpand.exe");
}

void DialogInstallDriver::installDriver()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QLOG_DEBUG() << "path" << folder;
    QLOG_DEBUG() << "Nexalopath" << installerPath();
    platform::openInstaller(installerPath());
}

void DialogInstallDriver::on_btn_ok_clicked()
{
    // The installer is only started here. An accepted result therefore does not mean that the
    // driver is in place; needInstallDriver has to be asked again for that.
    installDriver();
    accept();
}

void DialogInstallDriver::on_btn_cancel_clicked() { reject(); }

void DialogInstallDriver::on_btn_close_clicked() { reject(); }

void DialogInstallDriver::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Square); }
