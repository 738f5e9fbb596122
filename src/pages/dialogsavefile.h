#pragma once
#include <QDialog>

#include <functional>

class PromptTimer;

namespace Ui {
class DialogSaveFile;
}

// Asks whether to take a file a receiver offers, and where to store it. Results:
// 1 saved to savePath(), 0 refused, 10 no answer within 10 seconds.
class DialogSaveFile : public QDialog
{
    Q_OBJECT
public:
    enum { NoAnswer = 10 };

    explicit DialogSaveFile(QWidget *parent = nullptr);
    ~DialogSaveFile() override;

    // Prepares the prompt; the owner shows it with exec() right after.
    // host: where the file would come from, shown beside its name.
    void showMessage(const QString &server, const QString &fileName, const QString &host = QString());
    QString savePath() const { return m_savePath; }
    QString fileName() const { return m_fileName; }

    // The file name a receiver offered, reduced to a plain base name.
    static QString safeFileName(const QString &offered);

    // The save-file chooser (caption, start path, filter) -> chosen path; tests
    // answer it. An empty function restores the standard dialog.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    static void setFileChooser(FileChooser chooser);

    PromptTimer *answerTimer() const { return m_timer; }

private slots:
    void on_btn_cancel_clicked();
    void on_btn_save_clicked();
    void checkTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogSaveFile *ui;
    QString m_fileName;
    QString m_savePath;
    PromptTimer *m_timer;
    quint32 m_shownTick = 0;
};
