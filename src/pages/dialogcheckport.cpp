/*
 * Frees the receiving ports with the user's consent. OK stops the named programs, sends a stop
 * message from a separate thread, switches to the waiting page and starts a port test on a pool
 * thread. The test's result either accepts the dialog or starts a poll that repeats it. A run
 * counter ties each test to the run that started it, so a late result cannot close a later run.
 */
#include "pages/dialogcheckport.h"

#include "pages/dialogframe.h"
#include "platform/proc/processes.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "ui_dialogcheckport.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

namespace {
const dialogframe::Spec kCheckPortFrame{350, 0.182, 200, 350};
const QByteArray kStopMessage("{\"stopRunning\":\"N\"}");

// A free function with no access to the dialog: QtConcurrent::run copies its arguments, so the
// pool thread shares no members with the GUI thread.
bool portsFree(const QList<int> &ports, quint32 ownPid)
{
    bool free = true;
    // The port call stands left of the &&, so a port already found busy cannot short-circuit the
    // checks after it.
    for (int port : ports) // always every port, as the log shows each
        free = isPortAvailable(port, int(ownPid)) && free;
    return free;
}
} // namespace

// Skips this process without counting it: for the pids 10 (this one), 20 and 30 it stops 20 and
// leaves 30 running. No match means nothing happens.
void killProcessByName(const QString &imageName)
{
    const int self = platform::currentProcessId();
    for (int pid : platform::processesByImageName(imageName)) {
        if (pid == self)
            continue;
        QLOG_DEBUG() << "killProcessByName" << imageName << "pid" << pid;
        if (!platform::stopProcess(pid, 2000))
            QLOG_WARN() << "killProcessByName" << imageName << "pid" << pid << "is still running";
        return; // only the first one of each name
    }
}

DialogCheckPort::DialogCheckPort(QWidget *parent)
    : QDialog(nullptr), ui(new Ui::DialogCheckPort), m_pollTimer(new QTimer(this)),
      m_ownPid(quint32(platform::currentProcessId())), m_programNames(familyProgramNames())
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::standardFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Square);
    const float s = dialogframe::applySize(this, kCheckPortFrame);
    dialogframe::markButtons(this, {"btn_ok", "btn_cancel_request"}, {"btn_cancel"});
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->label_request_msg),
                       static_cast<QWidget *>(ui->btn_ok), static_cast<QWidget *>(ui->btn_cancel),
                       static_cast<QWidget *>(ui->btn_cancel_request)})
        dialogframe::scaleFont(w, s, 16);
    ui->stackedWidget->setCurrentIndex(0);
    connect(m_pollTimer, &QTimer::timeout, this, &DialogCheckPort::checkPort);
    // The watcher lives in the GUI thread, so portTestDone runs there and may touch widgets
    // although the test ran elsewhere.
    connect(&m_portTest, &QFutureWatcher<bool>::finished, this, &DialogCheckPort::portTestDone);
}

DialogCheckPort::~DialogCheckPort()
{
    // The timer stops first so that no new test is queued. The running test cannot be cancelled,
    // only waited for.
    m_pollTimer->stop();
    m_portTest.waitForFinished();
    // The thread runs a method of this dialog and reads its members, so it has to end before they
    // go. Its two socket waits add up to 4 seconds, inside the 5 allowed.
    if (m_stopThread)
        m_stopThread->wait(5000);
    delete ui;
}

QStringList DialogCheckPort::familyProgramNames()
{
    return {QStringLiteral("VornixPro.exe"), QStringLiteral("Torvin Pro.exe"), QStringLiteral("Nexalo.exe"),
            QStringLiteral("VornixServer.exe")};
}

// The stop thread reads both values without a lock, so set them before OK is pressed.
void DialogCheckPort::setStopMessageTarget(const QHostAddress &host, quint16 port)
{
    m_stopHost = host;
    m_stopPort = port;
}

int DialogCheckPort::execPortCheck()
{
    // A new number makes any test left over from an earlier run stale.
    ++m_run;
    ui->stackedWidget->setCurrentIndex(0);
    return exec();
}

// Tests the ports on the calling thread and returns only when done, unlike startPortTest.
bool DialogCheckPort::checkPortAvailable() { return portsFree(m_ports, m_ownPid); }

void DialogCheckPort::startPortTest(bool acceptOrPoll)
{
    if (m_portTest.isRunning())
        return; // the poll finds the answer of the test under way
    // True for the first test after OK, whose failure has to start the poll timer; false for tests
    // that the timer itself began.
    m_pollAfterTest = acceptOrPoll;
    m_testRun = m_run;
    // The port test reads the system's socket tables: off the GUI thread, so the
    // dialog keeps drawing and its Cancel works while it runs.
    m_portTest.setFuture(QtConcurrent::run(portsFree, m_ports, m_ownPid));
}

void DialogCheckPort::portTestDone()
{
    // A test started for a run that has ended (Cancel, or a new run) decides nothing.
    if (m_testRun != m_run || !isVisible() || ui->stackedWidget->currentIndex() != 1)
        return;
    if (m_portTest.result()) {
        // Stopped before accept so that no tick starts another test after the dialog has closed.
        m_pollTimer->stop();
        accept();
    } else if (m_pollAfterTest) {
        m_pollAfterTest = false;
        m_pollTimer->start(2000);
    }
}

void DialogCheckPort::stopWaiting()
{
    // A poll left running would accept a later run behind the user's back.
    m_pollTimer->stop();
    // Disowns a test still under way: one started in run 3 keeps m_testRun 3 while m_run is now 4,
    // so portTestDone ignores it.
    ++m_run;
    reject();
}

void DialogCheckPort::on_btn_cancel_clicked() { stopWaiting(); }

void DialogCheckPort::on_btn_cancel_request_clicked() { stopWaiting(); }

void DialogCheckPort::on_btn_ok_clicked()
{
    for (const QString &name : qAsConst(m_programNames))
        killProcessByName(name);

    auto *thread = new QThread;
    // The dialog belongs to the GUI thread, so the default connection would queue the slot there.
    // Its waits would then freeze the window, and its quit() would act on the GUI thread.
    connect(thread, &QThread::started, this, &DialogCheckPort::doSendeStopRunMsg, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A QPointer turns null once deleteLater has removed the thread, so the destructor does not
    // wait on a deleted object.
    m_stopThread = thread;
    thread->start(QThread::InheritPriority);

    ui->stackedWidget->setCurrentIndex(1);
    startPortTest(true);
}

void DialogCheckPort::checkPort() { startPortTest(false); }

void DialogCheckPort::doSendeStopRunMsg()
{
    QLOG_DEBUG() << "DialogCheckPort::doSendeStopRunMsg";
    {
        // A socket belongs to the thread that creates it, so it is made, used and destroyed here,
        // before the thread is told to quit. A failed connection is passed over and the port test
        // decides alone.
        QTcpSocket socket;
        socket.connectToHost(m_stopHost, m_stopPort, QIODevice::ReadWrite);
        if (socket.waitForConnected(2000)) {
            socket.write(kStopMessage);
            socket.flush();
            socket.waitForBytesWritten(2000);
        }
        socket.close();
    }
    // Runs in the message's own thread, which ends with it.
    QThread::currentThread()->quit();
}

void DialogCheckPort::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Square); }
