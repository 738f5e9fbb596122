/*
 * Shows the prompt for a new version and turns the user's answer into a signal. The reply body
 * comes in through a slot, which stores the version number, decodes the description and shows the
 * dialog unless that version is the skipped one. The buttons hide the dialog before they emit,
 * whereas closing the window ends the application. Ignore saves the number stored by the latest
 * reply.
 */
#include "update/updatemessagedialog.h"

#include "shell/httprequest.h"
#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"
#include "ui_updatemessagedialog.h"
#include "update/updatedialogstyle.h"
#include "update/updatelogger.h"
#include "update/updatenotesdocument.h"
#include "update/updatesettings.h"
#include "update/versionupdate.h"

#include <QCloseEvent>
#include "widgets/screenmetrics.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

UpdateMessageDialog::UpdateMessageDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateMessageDialog)
{
    updatestyle::ensureResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowSystemMenuHint);
    setWindowTitle(tr("updateTip"));
    setWindowIcon(QIcon(QStringLiteral(":/res/update/update_badge.png")));
    setStyleSheet(updatestyle::sheet());
    // A quarter of the screen's width in a 4:3 shape: 1920 gives 480 by 360.
    const int w = primaryScreenSize().width() / 4;
    resize(w, 3 * w / 4);
    ui->BtnOk->setDefault(true);
    // The notes stay rich text, but nothing they point at is loaded.
    auto *notes = new UpdateNotesDocument(ui->updateContentLable);
    // A new document starts with the application's default font, so the widget's font is copied
    // before the swap.
    notes->setDefaultFont(ui->updateContentLable->font());
    ui->updateContentLable->setDocument(notes);
}

UpdateMessageDialog::~UpdateMessageDialog() { delete ui; }

void UpdateMessageDialog::saveSkipVersion(int version) { updatesettings::setSkipVersion(version); }

QString UpdateMessageDialog::decodeUpdateInfo(const QString &updateInfo)
{
    // Decoded to bytes before the UTF-8 step because one character may span several sequences:
    // "%C3%A9" is two bytes but the single letter "é".
    QByteArray out = HttpRequest::percentDecode(updateInfo.toUtf8());
    const int zero = out.indexOf('\0');
    if (zero >= 0)
        out.truncate(zero);
    return QString::fromUtf8(out);
}

void UpdateMessageDialog::Slot_EventNewVersion(QByteArray body)
{
    QLOG_INFO() << "Update Result: " << body.left(4000);
    const QJsonDocument doc = jsonFromNetwork(body);
    if (!doc.isObject())
        return;
    const QJsonObject reply = doc.object();
    const QString updateInfo = reply.value(QStringLiteral("updateInfo")).toString();
    // A missing value, or one that is not a JSON boolean, such as 1, reads as false.
    const bool forceUpdate = reply.value(QStringLiteral("force_update")).toBool(false);
    const int skip = VersionUpdate::readSkipVersion();
    m_versionNumber = VersionUpdate::versionCodeOf(reply);
    QLOG_INFO() << QStringLiteral("VersionCode: %1  skipVersionCode: %2 forceUpdate:%3")
                       .arg(m_versionNumber)
                       .arg(skip)
                       .arg(forceUpdate ? 1 : 0);
    if (m_versionNumber == skip)
        return;
    const QString text = decodeUpdateInfo(updateInfo);
    updateLog("utf8 : %s, updateInfo %s", text.toUtf8().constData(), updateInfo.toUtf8().constData());
    // Plain text goes in unparsed, which keeps its line breaks; as HTML they would collapse into
    // spaces.
    if (Qt::mightBeRichText(text))
        ui->updateContentLable->setHtml(text);
    else
        ui->updateContentLable->setPlainText(text);
    ui->BtnIgnore->hide();
    show();
}

// setupUi connects the on_ slots by name, so renaming one, or its button, breaks the link without
// a compile error.
void UpdateMessageDialog::on_BtnOk_clicked()
{
    hide();
    emit EventdownLoadVersion();
}

void UpdateMessageDialog::on_BtnCancel_clicked()
{
    hide();
    emit EventCancel();
}

void UpdateMessageDialog::on_BtnIgnore_clicked()
{
    hide();
    // Saved before the signal, so a listener that reads the skipped version sees the new one.
    saveSkipVersion(m_versionNumber);
    emit EventIgnore();
}

// Escape answers like Cancel, so the main window comes back.
void UpdateMessageDialog::reject() { on_BtnCancel_clicked(); }

// Reached by the window's close button. The answers use hide(), which sends no close event, so
// they do not end the application; the base class is not called, so closing emits no EventCancel.
void UpdateMessageDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    update::exitApplication(0);
}
