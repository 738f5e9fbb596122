#include "pages/dialogchangename.h"

#include "pages/dialogframe.h"
#include "shell/sendersettings.h"
#include "ui_dialogchangename.h"

#include <QEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QWindow>

namespace {
const dialogframe::Spec kChangeNameFrame{490, 0.255, 395, 395};
}

DialogChangeName::DialogChangeName(QWidget *parent) : QDialog(nullptr), ui(new Ui::DialogChangeName)
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    // The one dialog that does not stay on top. A dialog still, so that it is
    // mapped transient for the window it is shown over (showOver).
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    const float s = dialogframe::applySize(this, kChangeNameFrame);
    dialogframe::markButtons(this, {"btn_ok"}, {"btn_cancel"});
    dialogframe::setTitleBandHeight(ui->widget_dailog_title, kChangeNameFrame);
    dialogframe::scaleFont(ui->label_title, s, 16);
    dialogframe::scaleFont(ui->label_name, s, 16);
    dialogframe::scaleFont(ui->label_tip, s, 14);
    dialogframe::scaleFont(ui->lineEdit, s, 16);
    dialogframe::scaleFont(ui->label_empty, s, 14);
    dialogframe::scaleFont(ui->btn_cancel, s, 16);
    dialogframe::scaleFont(ui->btn_ok, s, 16);
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^.{1,30}$")), ui->lineEdit));
    ui->label_empty->hide();
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &DialogChangeName::textChangeEvent);
}

DialogChangeName::~DialogChangeName() { delete ui; }

void DialogChangeName::loadCurrentName()
{
    ui->lineEdit->setText(readClientName());
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
    ui->label_empty->hide();
}

void DialogChangeName::showOver(QWidget *window, const QPoint &pos)
{
    if (mOver != window) {
        if (mOver)
            mOver->removeEventFilter(this);
        mOver = window;
        window->installEventFilter(this);
    }
    // Both native windows exist before the dialog maps, so that it is mapped
    // transient for the window even when the window itself is not shown yet.
    window->winId();
    winId();
    windowHandle()->setTransientParent(window->windowHandle());
    mOverAt = window->pos();
    move(pos);
    setAttribute(Qt::WA_ShowModal, true);
    show();
}

bool DialogChangeName::eventFilter(QObject *watched, QEvent *event)
{
    // The window is mapped only after its show event has been handled.
    if (watched == mOver && event->type() == QEvent::Show && isVisible())
        QTimer::singleShot(0, this, &DialogChangeName::raiseOverWindow);
    return QDialog::eventFilter(watched, event);
}

void DialogChangeName::raiseOverWindow()
{
    if (!mOver || !isVisible())
        return;
    // A window moved since the dialog was placed (the first start places the
    // dialog before its window) takes the dialog along.
    if (mOver->pos() != mOverAt) {
        move(pos() + mOver->pos() - mOverAt);
        mOverAt = mOver->pos();
    }
    raise();
    activateWindow();
}

void DialogChangeName::on_btn_ok_clicked()
{
    const QString name = ui->lineEdit->text().trimmed();
    if (name.isEmpty()) {
        ui->label_empty->show();
        ui->lineEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    writeClientName(name);
    ui->label_empty->hide();
    emit signalNameChange();
    accept();
}

void DialogChangeName::on_btn_cancel_clicked() { reject(); }

void DialogChangeName::on_btn_close_clicked() { reject(); }

void DialogChangeName::textChangeEvent(const QString &text)
{
    if (!text.isEmpty())
        ui->label_empty->hide();
}

void DialogChangeName::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }
