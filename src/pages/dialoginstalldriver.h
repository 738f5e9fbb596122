#pragma once
#include "platform/osversion/osversion.h"

#include <QDialog>

namespace Ui {
class DialogInstallDriver;
}

// The family's version test behind the virtual display driver (and the main
// window's extended screen): one rule, kept with the version query.
using platform::isWindows10Build15063OrLater;

// Tells the user that the extended screen needs the family's driver and offers its
// installer; also the tests whether the driver's components are missing.
class DialogInstallDriver : public QDialog
{
    Q_OBJECT
public:
    explicit DialogInstallDriver(QWidget *parent = nullptr);
    ~DialogInstallDriver() override;

    // True when the installer should be run.
    static bool needInstallDriver();
    // Starts the installer next to the program; returns at once.
    static void installDriver();
    static bool isRemoteServiceInstalled();
    static bool isVirtualMonitorPresent();
    static QString installerPath();

private slots:
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_close_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogInstallDriver *ui;
};
