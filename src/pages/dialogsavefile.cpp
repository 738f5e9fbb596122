#include "pages/dialogsavefile.h"

#include "pages/dialogframe.h"
#include "platform/tick.h"
#include "shell/logging/qslog.h"
#include "shell/prompttimer.h"
#include "ui_dialogsavefile.h"
#include "widgets/plaintext.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {
const dialogframe::Spec kSaveFileFrame{340, 0.177, 234, 340};
DialogSaveFile::FileChooser &chooser()
{
    static DialogSaveFile::FileChooser c;
    return c;
}
} // namespace

DialogSaveFile::DialogSaveFile(QWidget *parent)
    : QDialog(nullptr), ui(new Ui::DialogSaveFile), m_timer(new PromptTimer(this))
{
    Q_UNUSED(parent)
    dialogframe::ensureResources();
    ui->setupUi(this);
    setWindowFlags(dialogframe::standardFlags());
    dialogframe::prepareSurface(this, dialogframe::Form::Square);
    const float s = dialogframe::applySize(this, kSaveFileFrame);
    dialogframe::markButtons(this, {"btn_save"}, {"btn_cancel"});
    dialogframe::scaleFont(ui->label_msg, s, 16);
    dialogframe::scaleFont(ui->btn_cancel, s, 16);
    dialogframe::scaleFont(ui->btn_save, s, 16);
    ui->label_msg->setTextFormat(Qt::RichText);
    connect(m_timer, &PromptTimer::timeout, this, &DialogSaveFile::checkTimeout);
}

DialogSaveFile::~DialogSaveFile() { delete ui; }

void DialogSaveFile::setFileChooser(FileChooser c) { chooser() = std::move(c); }

QString DialogSaveFile::safeFileName(const QString &offered)
{
    // Only a name inside the Downloads folder is proposed: no folders, no
    // parent references, no control characters.
    QString name = offered;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    QString clean;
    for (const QChar c : name) {
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    clean = clean.trimmed();
    if (clean == QLatin1String(".") || clean == QLatin1String(".."))
        clean.clear();
    return clean;
}

void DialogSaveFile::showMessage(const QString &server, const QString &fileName, const QString &host)
{
    m_timer->stop();
    m_timer->start(10000);
    m_shownTick = platform::tickMs();
    // Both names and the host come from the receiver: each is elided to one line
    // of the message (the file name in the middle, so its type stays in view),
    // then escaped, so only our own markup renders.
    const QString shownServer = plaintext::elidedFor(server, ui->label_msg).toHtmlEscaped();
    const QString shownFile = plaintext::elidedFor(fileName, ui->label_msg, Qt::ElideMiddle).toHtmlEscaped();
    const QString shownHost = plaintext::elidedFor(host, ui->label_msg).toHtmlEscaped();
    const QString text = tr("server %1,send file %2")
                             .arg(QStringLiteral("<font color = #DC4B29>") + shownServer + QStringLiteral("</font>"),
                                  host.isEmpty() ? shownFile
                                                 : shownFile + QStringLiteral(" (") + shownHost + QLatin1Char(')'));
    QLOG_DEBUG() << "DialogSaveFile::showMessage" << " msg:" << text;
    if (isVisible())
        reject();
    ui->label_msg->setText(text);
    m_fileName = fileName;
}

void DialogSaveFile::checkTimeout() { done(NoAnswer); }

void DialogSaveFile::on_btn_cancel_clicked()
{
    m_timer->stop();
    reject();
}

void DialogSaveFile::on_btn_save_clicked()
{
    m_timer->stop();
    const QString caption = tr("save");
    // A fresh account may have no Downloads folder yet; the chooser would then
    // start in the working folder, wherever the program happened to be started.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!QDir().mkpath(folder)) {
        QLOG_WARN() << "DialogSaveFile: cannot create" << folder << "; proposing the home folder";
        folder = QDir::homePath();
    }
    const QString start = folder + QLatin1Char('/') + safeFileName(m_fileName);
    const QString filter = QStringLiteral("All Files(*.*)");
    m_savePath = chooser() ? chooser()(caption, start, filter)
                           : QFileDialog::getSaveFileName(nullptr, caption, start, filter);
    QLOG_DEBUG() << "DialogSaveFile::on_btn_save_clicked" << " savePath " << m_savePath;
    if (!m_savePath.isEmpty()) {
        accept();
        return;
    }
    if (quint32(platform::tickMs() - m_shownTick) <= 10000)
        reject();
    else
        done(NoAnswer);
}

void DialogSaveFile::paintEvent(QPaintEvent *) { dialogframe::paint(this, dialogframe::Form::Square); }
