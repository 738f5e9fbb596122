#pragma once
#include <QDialog>

namespace Ui {
class DialogGetShorCut;
}

// Captures one chord: Ctrl/Shift/Alt with a letter A..Z, or "None" for any other key.
class DialogGetShorCut : public QDialog
{
    Q_OBJECT
public:
    explicit DialogGetShorCut(QWidget *parent = nullptr);
    ~DialogGetShorCut() override;

    void presetKey(const QString &text);
    // The chord shown, "NONE" when it is the "None" text.
    QString capturedKey() const;
    bool isCaptured() const { return m_captured; }

signals:
    void signalAccept();

private slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogGetShorCut *ui;
    bool m_captured = false;
};
