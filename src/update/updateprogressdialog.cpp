/*
 * Shows the state of the download and of the file check in a label and a bar. The event slots
 * write straight to the widgets, which hold all the state there is. The download's start resets
 * the bar and shows the dialog, and a failed check also shows it if it is hidden; the other slots
 * just change what it displays. A click in the button box ends the application.
 */
#include "update/updateprogressdialog.h"

#include "ui_updateprogressdialog.h"
#include "update/updatedialogstyle.h"
#include "update/updatelogger.h"
#include "update/updatesettings.h"

#include "widgets/screenmetrics.h"
#include <QLocale>
#include <QPushButton>

UpdateProgressDialog::UpdateProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateProgressDialog)
{
    updatestyle::ensureResources();
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint);
    setWindowTitle(tr("Dialog"));
    setWindowIcon(QIcon(QStringLiteral(":/res/update/update_download.png")));
    if (QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel))
    {
        cancel->setText(tr("Cancel"));
        cancel->setIcon(QIcon()); // the platform theme's stock icon does not belong to our look
    }
    setStyleSheet(updatestyle::sheet());
    const double f = updatestyle::factor();
    const int m = int(24 * f + 0.5);
    // Margins and spacing are set in code because the style sheet does not cover the layout; at
    // width 1920 they are 24, 16 and 8 pixels.
    ui->gridLayout->setContentsMargins(m, int(16 * f + 0.5), m, int(16 * f + 0.5));
    ui->gridLayout->setVerticalSpacing(int(8 * f + 0.5));
    const int w = primaryScreenSize().width();
    resize(w / 4, w / 12);
}

UpdateProgressDialog::~UpdateProgressDialog() { delete ui; }

QString UpdateProgressDialog::labelText() const { return ui->progressLable->text(); }
int UpdateProgressDialog::barValue() const { return ui->progressBar->value(); }

QString UpdateProgressDialog::formatSize(qint64 n)
{
    const QLocale locale;
    // Values below 1024, zero and negative ones included, are shown as plain bytes.
    if (n / 1024 <= 0)
        return tr("%L1 Bytes").arg(n);
    double d = 0;
    int divisions = 0;
    // Each round divides by 1024 and keeps the fraction in d, while n carries the whole part on.
    // 1536 stops after one round as 1.50 KB; 5000000 goes through 4882.81 to 4.77 MB. Three rounds
    // are the limit, so 1024 GB is not turned into a larger unit.
    while (divisions < 3) {
        d = n / 1024.0;
        n = qint64(d);
        ++divisions;
        if (n / 1024 <= 0)
            break;
    }
    const char *unit = divisions == 1 ? "%L1 KB" : divisions == 2 ? "%L1 MB" : "%L1 GB";
    return tr(unit).arg(d, 0, 'f', 2);
}

void UpdateProgressDialog::EventDownloadStart()
{
    updateLog("%s", "UpdateProgressDialog show");
    ui->progressLable->setText(tr("Updating"));
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
    show();
}

void UpdateProgressDialog::EventDownloadProgress(qint64 read, qint64 total)
{
    ui->progressLable->setText(tr("Updating") + QLatin1Char('(') + formatSize(read) + QLatin1Char('/')
                               + formatSize(total) + QLatin1Char(')'));
    if (total <= 0) {
        // The server gives no length: a busy bar instead of a division by zero.
        ui->progressBar->setRange(0, 0);
        return;
    }
    // Set again on each call, since an earlier one without a length may have left the busy bar on.
    ui->progressBar->setRange(0, 100);
    // 150 of 200 gives 75. The multiplication is done in 64 bits, so large files do not overflow
    // it, and the bound keeps the bar at 100 if more is read than was announced.
    ui->progressBar->setValue(int(qBound<qint64>(0, read * 100 / total, 100)));
}

void UpdateProgressDialog::EventDownloadFinish(QString) { updateLog("%s", "UpdateProgressDialog EventDownloadFinish"); }

// Changes just the text; the bar stays where the download stopped.
void UpdateProgressDialog::EventDownloadError() { ui->progressLable->setText(tr("DownloadError")); }

void UpdateProgressDialog::EventCheckingFile() { ui->progressLable->setText(tr("CheckingFile")); }

void UpdateProgressDialog::EventCheckingFileFailed()
{
    ui->progressLable->setText(tr("CheckingFileFailed"));
    // A package refused before its download leaves nothing else on screen.
    if (!isVisible())
        show();
}

// The button is not looked at, so a click on whichever one the box holds ends the application.
void UpdateProgressDialog::on_buttonBox_clicked(QAbstractButton *)
{
    updateLog("%s", "UpdateProgressDialog closeEvent");
    update::exitApplication(0);
}
