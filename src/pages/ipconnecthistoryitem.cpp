/*
 * Turns a history entry into one line of text, cut to a width that grows with the screen. On a
 * long side of 3840 pixels the scale is 2, the font 24 pixels and the width 480.
 */
#include "pages/ipconnecthistoryitem.h"
#include "ui_ipconnecthistoryitem.h"

#include "pages/pagefonts.h"
#include "widgets/screenmetrics.h"

#include <QFontMetrics>

IPConnectHistoryItem::IPConnectHistoryItem(QWidget *parent, const IPConnectData &entry)
    : QWidget(parent), ui(new Ui::IPConnectHistoryItem)
{
    ui->setupUi(this);
    int elideWidth = 240;
    const int longSide = screenLongSide();
    if (longSide > 1920) {
        elideWidth = int(longSide * 240 / 1920.0);
        m_scale = float(longSide / 1920.0);
    }
    // Set before the text is measured, since the elision depends on the final font.
    setPagePixelFont(ui->label, 12 * m_scale);
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(QFontMetrics(ui->label->font()).elidedText(lineText(entry), Qt::ElideRight, elideWidth));
}

IPConnectHistoryItem::~IPConnectHistoryItem()
{
    delete ui;
}

QString IPConnectHistoryItem::lineText(const IPConnectData &entry)
{
    // A name of blanks counts as none.
    if (entry.name.trimmed().isEmpty())
        return QStringLiteral("%1 ").arg(entry.ip);
    // Both values go in with one arg call, so a "%1" inside a name stays as it is.
    return QStringLiteral("%1 (%2)").arg(entry.ip, entry.name);
}
