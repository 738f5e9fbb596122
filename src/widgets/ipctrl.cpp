/*
 * Builds an address entry from four line edits with dots between them and moves the focus as the
 * user types. A key press in a field passes through eventFilter first, which handles separators,
 * zero, Backspace and the arrows at once. Zero and the keys without a case of their own also emit
 * signalTextChanged, whose queued slot looks at the field after the key has been applied. The
 * filter passes the key on, so the edit still does its own work.
 */
#include "widgets/ipctrl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

IPCtrl::IPCtrl(QWidget *parent)
    : QFrame(parent)
{
    setWindowTitle(tr("Frame"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    QFont font(QStringLiteral("微软雅黑"), 12);
    setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    // Allows 0 to 255 without leading zeros: 249 and 255 match, 256 and 01 do not.
    const QRegularExpression octetRule(
        QStringLiteral("^(0|[1-9]|[1-9][0-9]|1[0-9][0-9]|2([0-4][0-9]|5[0-5]))$"));
    for (int i = 0; i < 4; ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("lineEdit%1").arg(i + 1));
        edit->installEventFilter(this);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        QFont mono = edit->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
        edit->setFont(mono);
        edit->setValidator(new QRegularExpressionValidator(octetRule, edit));
        edits.append(edit);
        layout->addWidget(edit);
        if (i < 3) {
            auto *dot = new QLabel(tr("."), this);
            dots.append(dot);
            layout->addWidget(dot);
        }
    }
    // Queued because the filter emits before the edit has the new character: on typing 5 after 25
    // the slot must see 255, not 25.
    connect(this, &IPCtrl::signalTextChanged, this, &IPCtrl::slotTextChanged, Qt::QueuedConnection);
}

QString IPCtrl::text() const
{
    QStringList parts;
    for (QLineEdit *e : edits) {
        // One empty field makes the whole address NULL, so a caller does not get a partial one
        // such as 10.0..1.
        if (e->text().isEmpty())
            return QStringLiteral("NULL");
        parts.append(e->text());
    }
    return parts.join(QLatin1Char('.'));
}

void IPCtrl::clear()
{
    for (QLineEdit *e : qAsConst(edits))
        e->clear();
    edits.first()->setFocus();
}

void IPCtrl::moveNext(int i)
{
    if (i < 0 || i >= 3)
        return;
    QLineEdit *next = edits.at(i + 1);
    next->setFocus();
    next->setCursorPosition(0);
    next->selectAll();
}

void IPCtrl::movePrevious(int i)
{
    if (i <= 0)
        return;
    QLineEdit *prev = edits.at(i - 1);
    prev->setFocus();
    prev->setCursorPosition(prev->text().size());
}

void IPCtrl::slotTextChanged(QLineEdit *edit)
{
    const int i = edits.indexOf(edit);
    if (i < 0)
        return;
    const QString t = edit->text();
    // A full field moves on only with the cursor at its end, so correcting a middle digit does not
    // jump; a lone 0 is complete, since no digit may follow it.
    if ((t.size() == 3 && edit->cursorPosition() == t.size()) || t == QLatin1String("0")) {
        if (i < 3) {
            edits.at(i + 1)->setFocus();
            edits.at(i + 1)->selectAll();
        }
    }
}

bool IPCtrl::eventFilter(QObject *watched, QEvent *event)
{
    QLineEdit *edit = qobject_cast<QLineEdit *>(watched);
    // A watched object that is not a line edit casts to null, which is not in the list, so i is
    // -1.
    const int i = edits.indexOf(edit);
    if (i < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString t = edit->text();
    switch (key->key()) {
    case Qt::Key_Comma:
    case Qt::Key_Period:
        if (!t.isEmpty())
            moveNext(i);
        break;
    case Qt::Key_0:
        if (t.isEmpty() || t == QLatin1String("0")) {
            // The key still reaches the edit afterwards, where the validator refuses 00 and the
            // field stays at 0.
            edit->setText(QStringLiteral("0"));
            moveNext(i);
        }
        emit signalTextChanged(edit);
        break;
    case Qt::Key_Backspace:
        if (t.isEmpty() || edit->cursorPosition() == 0)
            movePrevious(i);
        break;
    case Qt::Key_Left:
        if (edit->cursorPosition() == 0)
            movePrevious(i);
        break;
    case Qt::Key_Right:
        if (t.isEmpty() || edit->cursorPosition() == t.size())
            moveNext(i);
        break;
    default:
        emit signalTextChanged(edit);
        break;
    }
    return QFrame::eventFilter(watched, event);
}
