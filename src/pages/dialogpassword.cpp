/*
 * Asks for a password and lets a worker thread check it while the dialog stays responsive.
 * on_btn_ok_clicked starts the thread, checkFinished takes the answer back in the dialog's thread,
 * and SignalNotifyStatus leads to changeLayoutStatus, which turns the page or accepts and so ends
 * exec(). m_attempt ties these steps together: showings and checks raise it, and an answer
 * carrying an older number is dropped.
 */
#include "pages/dialogpassword.h"
#include "ui_dialogpassword.h"

#include "connect/serverfeaturebits.h"
#include "pages/devicelistresources.h"
#include "pages/dialogframe.h"
#include "pages/dialogpasswordworker.h"
#include "pages/pagefonts.h"
#include "widgets/plaintext.h"

#include <QRegularExpressionValidator>
#include <QThread>

namespace {
const dialogframe::Spec kFrame{480, 0.25, 313, 480};
} // namespace

DialogPassword::DialogPassword(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogPassword), m_closing(std::make_shared<std::atomic<bool>>(false))
{
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowStaysOnTopHint);
    dialogframe::prepareSurface(this, dialogframe::Form::Rounded);
    applyFrame();

    // Typing is held to at most eight letters and digits; zero is allowed so that the field can be
    // emptied.
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{0,8}")), ui->lineEdit));
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &DialogPassword::textChangedEvent);
    connect(this, &DialogPassword::SignalNotifyStatus, this, &DialogPassword::changeLayoutStatus);
}

DialogPassword::~DialogPassword()
{
    // A running check stops at its next wait step and reports to nobody.
    m_closing->store(true);
    // The thread deletes itself when done, and the QPointer is then null. The wait is limited to
    // one second; a check that outlasts it still holds its own share of m_closing, so the flag
    // outlives the dialog.
    if (m_worker)
        m_worker->wait(1000);
    delete ui;
}

void DialogPassword::applyFrame()
{
    const float s = dialogframe::applySize(this, kFrame);
    dialogframe::markButtons(this, {"btn_ok", "btn_retry"}, {"btn_cancel", "btn_cancel_2"});
    // The refusal's message spans the panel; its text keeps clear of the sides.
    dialogframe::insetText(ui->label_error_tip, kFrame);
    // Nominal pixel sizes at scale 1. On a 2560-pixel screen the content is 640 wide, the scale is
    // 640 / 480, and the title's 21 becomes 28.
    const struct
    {
        QWidget *widget;
        int size;
    } fonts[] = {
        {ui->label_title, 21},   {ui->lineEdit, 18},     {ui->label_empty, 14},       {ui->btn_cancel, 16},
        {ui->btn_ok, 16},        {ui->label_loading, 18}, {ui->label_error_tip, 18},  {ui->btn_cancel_2, 16},
        {ui->btn_retry, 16},     {ui->label_error_tip_2, 21}, {ui->btn_reinput, 21},
    };
    for (const auto &f : fonts)
        setPagePixelFont(f.widget, s * f.size);
}

void DialogPassword::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Rounded); }

void DialogPassword::resetInputPage()
{
    ui->lineEdit->clear();
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
    ui->stackedWidget->setCurrentIndex(0);
    ui->label_empty->hide();
}

void DialogPassword::setTitle(const QString &name)
{
    // The name comes from the network; the label shows plain text only, and the
    // name at most one line of it.
    ui->label_title->setText(name.isEmpty() ? tr("input password")
                                            : tr("input %1 password").arg(plaintext::elidedFor(name, ui->label_title)));
}

bool DialogPassword::execForDevice(QString ip, QString name, QString password, bool autoSubmit)
{
    // Refused while the dialog is open (the address notice, say), and that
    // showing keeps its own mode.
    if (isVisible())
        return false;
    m_useAddress = true;
    m_ipErrorMode = false;
    ++m_attempt; // whatever an earlier showing still has running no longer counts
    m_autoSubmitted = false;
    resetInputPage();
    m_address = ip;
    setTitle(name);
    // Must follow resetInputPage, which clears the field.
    if (!password.isEmpty())
        ui->lineEdit->setText(password);
    if (autoSubmit && !password.isEmpty()) {
        on_btn_ok_clicked();
        // Set after the check has started, yet in time: the answer comes through a queued
        // connection and cannot be handled before exec() runs the event loop.
        m_autoSubmitted = true;
    }
    return exec() == QDialog::Accepted;
}

bool DialogPassword::execForDevice(const DiscoveredDevice &device)
{
    m_useAddress = false;
    m_record = device;
    ++m_attempt;
    m_autoSubmitted = false;
    resetInputPage(); // the title's page first, so the title is measured on it
    setTitle(device.name);
    // A record whose feature bits ask for no password succeeds here without the dialog being
    // shown.
    if (!ServerFeatureBits::fromText(device.sn).havePassword())
        return true;
    return exec() == QDialog::Accepted;
}

// Returns at once, unlike execForDevice. It borrows the refusal's page, and m_ipErrorMode makes
// the re-enter button there close the dialog as well.
void DialogPassword::execIpError()
{
    m_ipErrorMode = true;
    ++m_attempt;
    setModal(true);
    ui->stackedWidget->setCurrentIndex(3);
    show();
}

void DialogPassword::on_btn_cancel_2_clicked()
{
    reject();
}

void DialogPassword::on_btn_cancel_clicked()
{
    reject();
}

void DialogPassword::on_btn_ok_clicked()
{
    m_typedPassword = ui->lineEdit->text().trimmed();
    // An empty entry starts no check; the hint appears and the input page stays.
    if (m_typedPassword.isEmpty()) {
        ui->label_empty->show();
        ui->lineEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    ui->label_empty->hide();
    emit SignalNotifyStatus(0);

    DialogPasswordWorker::Attempt attempt;
    attempt.address = m_useAddress ? m_address : m_record.ip;
    attempt.port = m_endpoints.commandPort;
    attempt.password = m_typedPassword;
    attempt.connectMs = m_endpoints.connectMs;
    attempt.replyMs = m_endpoints.replyMs;
    // The worker gets the new number as a copy. If a showing raised m_attempt to 5, its first
    // check carries 6.
    attempt.id = ++m_attempt;

    auto *thread = new QThread;
    // Created without a parent, because Qt does not move an object that has one to another thread.
    auto *worker = new DialogPasswordWorker(attempt, m_closing);
    worker->moveToThread(thread);
    // started is emitted in the new thread, so the direct connection runs doWork there and not in
    // the dialog's thread. The queued connection below brings the answer back, which matters
    // because widgets may be touched only in the GUI thread.
    connect(thread, &QThread::started, worker, &DialogPasswordWorker::doWork, Qt::DirectConnection);
    connect(worker, &DialogPasswordWorker::finished, this, &DialogPassword::checkFinished, Qt::QueuedConnection);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_worker = thread;
    thread->start(QThread::InheritPriority);
}

void DialogPassword::checkFinished(int status, quint64 attempt, QString password)
{
    if (attempt != m_attempt)
        return; // a late answer to an attempt that is over
    // Stored before the signal, since the signal leads to accept() and the caller may read
    // password() as soon as exec() returns. A refusal leaves the stored value alone.
    if (status == 1)
        m_acceptedPassword = password;
    emit SignalNotifyStatus(status);
}

void DialogPassword::changeLayoutStatus(int status)
{
    switch (status) {
    case 0:
        ui->stackedWidget->setCurrentIndex(1);
        break;
    case 1:
        ui->stackedWidget->setCurrentIndex(0);
        accept();
        break;
    case -1:
        // A password submitted automatically was not typed by the user, so its refusal leads to an
        // empty input page instead of the refusal message. Clearing the flag lets the next refusal
        // show the message.
        if (m_autoSubmitted) {
            m_autoSubmitted = false;
            resetInputPage();
        } else {
            ui->stackedWidget->setCurrentIndex(3);
        }
        break;
    default:
        break;
    }
}

void DialogPassword::on_btn_retry_clicked()
{
    resetInputPage();
}

void DialogPassword::on_btn_reinput_clicked()
{
    resetInputPage();
    if (m_ipErrorMode)
        reject();
}

void DialogPassword::textChangedEvent(QString text)
{
    if (!text.isEmpty())
        ui->label_empty->hide();
    const QString upper = text.toUpper();
    // setText emits textChanged again and re-enters this slot once: "ab1" becomes "AB1", which
    // equals its upper case, and the recursion ends.
    if (upper != text)
        ui->lineEdit->setText(upper);
}
