/*
 * Ties three actions, numbered 0 to 2, to a stored chord, a registered hot key and a button of the
 * form. setShortcutKey builds the registrations from the settings, and a pressed hot key leaves
 * the dialog as one of its three signals. A click on a chord button notes the action in m_action
 * and opens the capture dialog; its acceptance leads to changeShortcutKey, which writes the
 * setting, drops the registrations and builds them anew. The settings hold the chords, so the code
 * reads them again instead of keeping a copy.
 */
#include "pages/dialogshortcut.h"

#include "pages/dialogframe.h"
#include "pages/dialoggetshorcut.h"
#include "pages/shortcutsettings.h"
#include "platform/desktopcapabilities.h"
#include "platform/hotkeys/globalhotkeys.h"
#include "shell/hot_keys/qxtglobalshortcut.h"
#include "shell/logging/qslog.h"
#include "ui_dialogshortcut.h"

namespace {
const dialogframe::Spec kShortcutFrame{490, 0.255, 395, 395};
// Taller by the Wayland note's row, so that the other rows keep their heights.
const dialogframe::Spec kShortcutWaylandFrame{490, 0.255, 468, 395};

// Numbers other than 0 and 1 read as the mute chord, here and in rowLabel and chordButton, so the
// order start/stop, pause/resume, mute must stay the same in the three switches.
QString readAction(int action)
{
    switch (action) {
    case 0:
        return readCastShortcut();
    case 1:
        return readPauseCastShortcut();
    default:
        return readMuteShortcut();
    }
}
} // namespace

DialogShortcut::DialogShortcut(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogShortcut), m_capture(new DialogGetShorCut(nullptr))
{
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::standardFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    // Needs the form from setupUi, since it shows or hides the note; the scale it returns sizes
    // the fonts below.
    const float s = showKeysNote();
    dialogframe::markButtons(this, {"btn_OK"});
    // Measured from the plain frame even when the taller one is in use, so the note's row does not
    // stretch the title band.
    dialogframe::setTitleBandHeight(ui->widget_shortcut_title, kShortcutFrame);
    dialogframe::scaleFont(ui->label_title, s, 14);
    dialogframe::scaleFont(ui->label_wayland_note, s, 12);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_start_stop), static_cast<QWidget *>(ui->label_pause_resume),
                       static_cast<QWidget *>(ui->label_mute), static_cast<QWidget *>(ui->btn_start_end),
                       static_cast<QWidget *>(ui->btn_pause_resume), static_cast<QWidget *>(ui->btn_mute),
                       static_cast<QWidget *>(ui->label_to_default), static_cast<QWidget *>(ui->btn_OK)})
        dialogframe::scaleFont(w, s, 12);
    setShortcutKey();
    connect(ui->label_to_default, &ClickableLabel::clicked, this, &DialogShortcut::toDefault);
    connect(m_capture, &DialogGetShorCut::signalAccept, this, &DialogShortcut::changeShortcutKey);
}

DialogShortcut::~DialogShortcut()
{
    // The capture dialog was created without a parent, so Qt does not delete it with this one.
    delete m_capture;
    delete ui;
}

QxtGlobalShortcut *DialogShortcut::registration(int action) const
{
    // A number outside 0 to 2 gives null, the same answer as an action without a hot key.
    return action >= 0 && action < 3 ? m_shortcuts[action] : nullptr;
}

QLabel *DialogShortcut::rowLabel(int action) const
{
    switch (action) {
    case 0: return ui->label_start_stop;
    case 1: return ui->label_pause_resume;
    default: return ui->label_mute;
    }
}

QPushButton *DialogShortcut::chordButton(int action) const
{
    switch (action) {
    case 0:
        return ui->btn_start_end;
    case 1:
        return ui->btn_pause_resume;
    default:
        return ui->btn_mute;
    }
}

// Expects the entries of m_shortcuts to be null: it overwrites them without deleting, and an
// action set to "NONE" leaves its entry untouched. After the first call, unregisterShortcuts has
// to run before it.
void DialogShortcut::setShortcutKey()
{
    using Slot = void (DialogShortcut::*)();
    // Indexed by action number, in the order of readAction.
    const Slot actionSlots[3] = {&DialogShortcut::shortCutKeyStartCast, &DialogShortcut::shortCutKeyPauseCast,
                           &DialogShortcut::shortCutKeyMute};
    for (int action = 0; action < 3; ++action) {
        const QString text = readAction(action);
        if (text != QLatin1String("NONE")) {
            m_shortcuts[action] = new QxtGlobalShortcut(QKeySequence(text, QKeySequence::NativeText), this);
            m_shortcuts[action]->setDescription(rowLabel(action)->text());
            connect(m_shortcuts[action], &QxtGlobalShortcut::activated, this, actionSlots[action]);
            // The desktop may report its trigger after the registration, so the button is
            // refreshed then; the note is too, as the answer can change whether the chords act
            // globally.
            connect(m_shortcuts[action], &QxtGlobalShortcut::systemTriggerChanged, this, [this, action] {
                showChord(action);
                showKeysNote();
            });
        }
        showChord(action);
    }
}

float DialogShortcut::showKeysNote()
{
    // A Wayland desktop hands no application the keys pressed in other ones; unless
    // its portal binds shortcuts for us, the chords cannot act globally there, and the
    // note says so above them. A desktop that bound none of them is such a desktop.
    const bool localKeys =
        !platform::desktopCapabilities().globalKeys || platform::globalhotkeys::desktopGrantedNone();
    ui->widget_wayland_note->setVisible(localKeys);
    return dialogframe::applySize(this, localKeys ? kShortcutWaylandFrame : kShortcutFrame);
}

void DialogShortcut::showChord(int action)
{
    // The comparison uses the untranslated "NONE" of the settings; the translated word is for
    // display and is never compared.
    const QString text = readAction(action);
    if (text == QLatin1String("NONE")) {
        chordButton(action)->setText(tr("NONE"));
        return;
    }
    // Where the desktop binds the hot keys, what it reports is the key that acts.
    const QString trigger = m_shortcuts[action] ? m_shortcuts[action]->systemTrigger() : QString();
    chordButton(action)->setText(trigger.isEmpty() ? text : trigger);
}

void DialogShortcut::unregisterShortcuts()
{
    // A reference to the array's pointer, so that setting it to null below clears the entry
    // itself; showChord would otherwise ask a deleted object for its trigger.
    for (QxtGlobalShortcut *&s : m_shortcuts) {
        if (!s)
            continue;
        // Cut before the deletion, so that an activation raised meanwhile starts no casting
        // action.
        disconnect(s, &QxtGlobalShortcut::activated, this, nullptr);
        delete s; // frees the chord
        s = nullptr;
    }
}

void DialogShortcut::shortCutKeyStartCast()
{
    QLOG_DEBUG() << "DialogShortcut::shortCutKeyStartCast";
    emit signal_start_cast();
}

void DialogShortcut::shortCutKeyPauseCast()
{
    QLOG_DEBUG() << "DialogShortcut::shortCutKeyPauseCast";
    emit signal_pause_cast();
}

void DialogShortcut::shortCutKeyMute()
{
    QLOG_DEBUG() << "DialogShortcut::shortCutKeyMute";
    emit signal_mute();
}

void DialogShortcut::changeAction(int action)
{
    // Kept for changeShortcutKey, because the capture dialog's signal does not say which action
    // was being edited.
    m_action = action;
    QString text = readAction(action);
    if (text == QLatin1String("NONE"))
        text = tr("NONE");
    const QRect me = geometry();
    const QRect it = m_capture->geometry();
    // Centres the capture dialog on this one: with this dialog at left 100 and 490 wide, a capture
    // dialog 300 wide goes to 100 + (490 - 300) / 2 = 195.
    m_capture->move(me.left() + (me.width() - it.width()) / 2, me.top() + (me.height() - it.height()) / 2);
    m_capture->presetKey(text);
    m_capture->setModal(true);
    // Returns at once; the answer arrives later through signalAccept, and a cancelled capture
    // changes nothing here.
    m_capture->show();
}

void DialogShortcut::on_btn_start_end_clicked() { changeAction(0); }

void DialogShortcut::on_btn_pause_resume_clicked() { changeAction(1); }

void DialogShortcut::on_btn_mute_clicked() { changeAction(2); }

void DialogShortcut::changeShortcutKey()
{
    const QString text = m_capture->capturedKey();
    QLOG_DEBUG() << "DialogShortcut::changeShortcutKey" << " action " << m_action << " key " << text;
    switch (m_action) {
    case 0:
        writeCastShortcut(text);
        break;
    case 1:
        writePauseCastShortcut(text);
        break;
    case 2:
        writeMuteShortcut(text);
        break;
    // m_action is -1 until a chord button is clicked; nothing is written then, though the
    // registrations are still rebuilt.
    default:
        break;
    }
    // The old chords are freed before new ones are claimed, so an action can take a chord that
    // another one has just given up. The three are rebuilt together, even when one changed.
    unregisterShortcuts();
    setShortcutKey();
}

void DialogShortcut::toDefault()
{
    QLOG_DEBUG() << "DialogShortcut::toDefault";
    // The same texts are the fallbacks in shortcutsettings.cpp; a changed default has to be
    // changed in both places.
    writeCastShortcut(QStringLiteral("Ctrl+E"));
    writePauseCastShortcut(QStringLiteral("Ctrl+P"));
    writeMuteShortcut(QStringLiteral("Ctrl+Alt+M"));
    unregisterShortcuts();
    setShortcutKey();
}

void DialogShortcut::on_btn_OK_clicked() { accept(); }

void DialogShortcut::on_btn_close_clicked() { reject(); }

void DialogShortcut::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
