#pragma once

#include <QDialog>

namespace Ui {
class UpdateMessageDialog;
}

// The update prompt: the new version's description with Update, Cancel and (hidden)
// Ignore.
class UpdateMessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateMessageDialog(QWidget *parent = nullptr);
    ~UpdateMessageDialog() override;

    static void saveSkipVersion(int version);
    int versionNumber() const { return m_versionNumber; }
    // updateInfo as shown: percent sequences decoded to bytes, read as UTF-8 up to
    // the first zero byte; a "%" without two hex digits stays as it is.
    static QString decodeUpdateInfo(const QString &updateInfo);

signals:
    void EventdownLoadVersion();
    void EventCancel();
    void EventIgnore();

public slots:
    void on_BtnOk_clicked();
    void on_BtnCancel_clicked();
    void Slot_EventNewVersion(QByteArray body);
    void on_BtnIgnore_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    Ui::UpdateMessageDialog *ui;
    int m_versionNumber = 0;
};
