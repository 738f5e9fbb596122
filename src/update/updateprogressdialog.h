/*
 * Declares a dialog whose slots match the download and check signals of VersionUpdate in name and
 * arguments, so a change to one side needs the same change on the other.
 */
#pragma once

#include <QDialog>

class QAbstractButton;

namespace Ui {
class UpdateProgressDialog;
}

// Follows the package download and its check; its one button, Cancel, ends the
// application.
class UpdateProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *parent = nullptr);
    ~UpdateProgressDialog() override;

    static QString formatSize(qint64 bytes);
    QString labelText() const;
    int barValue() const;

public slots:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    // The name follows Qt's on_object_signal pattern for automatic connection, so a rename can
    // silently drop the connection.
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    Ui::UpdateProgressDialog *ui;
};
