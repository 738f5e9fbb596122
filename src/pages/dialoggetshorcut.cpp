/*
 * Records one key chord as text. Key presses arrive in keyPressEvent, which writes the chord into
 * label_result, and that label is its only store: capturedKey reads it back from there. m_captured
 * tells a pressed chord from a text put there by presetKey, and OK emits signalAccept only for a
 * pressed one.
 */
#include "pages/dialoggetshorcut.h"

#include "pages/dialogframe.h"
#include "shell/logging/qslog.h"
#include "ui_dialoggetshorcut.h"

#include <QKeyEvent>

namespace {
// On a 1920-pixel screen 0.218 gives 418, so the base width of 420 holds and the font scale is 1.
// At 2560 the width is 558 and the scale about 1.33.
const dialogframe::Spec kGetShortcutFrame{420, 0.218, 260, 420};
}

DialogGetShorCut::DialogGetShorCut(QWidget *parent) : QDialog(parent), ui(new Ui::DialogGetShorCut)
{
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::standardFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kGetShortcutFrame);
    dialogframe::markButtons(this, {"btn_ok"}, {"btn_cancel"});
    dialogframe::scaleFont(ui->label_tip, s, 16);
    dialogframe::scaleFont(ui->btn_cancel, s, 14);
    dialogframe::scaleFont(ui->btn_ok, s, 14);
    dialogframe::scaleFont(ui->label_result, s, 24);
    ui->label_result->setTextFormat(Qt::PlainText);
    ui->label_result->setText(QString());
}

DialogGetShorCut::~DialogGetShorCut() { delete ui; }

void DialogGetShorCut::presetKey(const QString &text)
{
    m_captured = false;
    ui->label_result->setText(text);
}

QString DialogGetShorCut::capturedKey() const
{
    const QString text = ui->label_result->text();
    // The label holds the translated word, so it is turned back into a fixed "NONE" that callers
    // can compare in any interface language.
    return text == tr("NONE") ? QStringLiteral("NONE") : text;
}

void DialogGetShorCut::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    QLOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " key " << key << " modifiers " << int(mods);
    // Qt's letter codes equal the capital letters' character codes whatever Shift does, which is
    // why QChar(key) below gives the letter. Ctrl, Shift and Alt are added in that fixed order, so
    // one chord has one spelling, such as "Ctrl+Shift+K".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        QString text;
        if (mods & Qt::ControlModifier) {
            QLOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " Ctrl";
            text += QStringLiteral("Ctrl+");
        }
        if (mods & Qt::ShiftModifier) {
            QLOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " shift";
            text += QStringLiteral("Shift+");
        }
        if (mods & Qt::AltModifier) {
            QLOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " Alt";
            text += QStringLiteral("Alt+");
        }
        text += QChar(key);
        ui->label_result->setText(text);
        m_captured = true;
    } else if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt) {
        // A modifier alone waits for its letter.
    } else {
        // Digits, function keys, Escape and the rest replace an earlier chord and still count as
        // captured, so OK then reports "NONE".
        ui->label_result->setText(tr("NONE"));
        m_captured = true;
    }
    // Not passed on: Escape and Return are chords to capture, not dialog keys.
}

void DialogGetShorCut::on_btn_cancel_clicked()
{
    m_captured = false;
    reject();
}

void DialogGetShorCut::on_btn_ok_clicked()
{
    // Emitted before accept(), so a directly connected slot runs while the dialog is still open.
    // An untouched preset closes as accepted without the signal.
    if (m_captured)
        emit signalAccept();
    accept();
}

void DialogGetShorCut::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
