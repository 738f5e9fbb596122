#pragma once
#include <QDialog>

class DialogGetShorCut;
class QLabel;
class QPushButton;
class QxtGlobalShortcut;

namespace Ui {
class DialogShortcut;
}

// Owns the three global hot keys (start/stop, pause/resume, mute), shows their
// chords and lets the user change each one or restore the defaults.
class DialogShortcut : public QDialog
{
    Q_OBJECT
public:
    explicit DialogShortcut(QWidget *parent = nullptr);
    ~DialogShortcut() override;

    DialogGetShorCut *captureDialog() const { return m_capture; }
    // The registration of action 0, 1 or 2; null while it has no hot key.
    QxtGlobalShortcut *registration(int action) const;
    int currentAction() const { return m_action; }

signals:
    void signal_start_cast();
    void signal_pause_cast();
    void signal_mute();

private slots:
    void on_btn_close_clicked();
    void on_btn_pause_resume_clicked();
    void shortCutKeyPauseCast();
    void shortCutKeyStartCast();
    void shortCutKeyMute();
    void toDefault();
    void setShortcutKey();
    void on_btn_start_end_clicked();
    void on_btn_mute_clicked();
    void changeShortcutKey();
    void on_btn_OK_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void unregisterShortcuts();
    void changeAction(int action);
    QPushButton *chordButton(int action) const;
    QLabel *rowLabel(int action) const;
    // The chord button of the action: the trigger the desktop reports where it binds
    // the hot keys, else the stored chord.
    void showChord(int action);
    // The Wayland note where the chords act in the desktop's own windows only; the
    // dialog's size for it (returns its scale).
    float showKeysNote();

    Ui::DialogShortcut *ui;
    DialogGetShorCut *m_capture;
    QxtGlobalShortcut *m_shortcuts[3] = {nullptr, nullptr, nullptr};
    int m_action = -1;
};
