/*
 * Shows the stored addresses that match the typed text and sends out the one clicked.
 * updateHistory refills the list, then sizes the panel to the number of rows or hides it when none
 * match. The panel paints its own card and soft shadow in a fixed margin around the list.
 */
#include "pages/ipconnecthistorywidget.h"
#include "ui_ipconnecthistorywidget.h"

#include "connect/ipconnectdatahelper.h"
#include "pages/ipconnecthistorylistview.h"
#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"

#include <QPainter>

IPConnectHistoryWidget::IPConnectHistoryWidget(QWidget *parent) : QWidget(parent), ui(new Ui::IPConnectHistoryWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint);
    // Lets the half-transparent shadow of paintEvent blend with what lies under the panel.
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->listWidget, &QListWidget::itemClicked, this, &IPConnectHistoryWidget::onItemClickedEvent);
    const int longSide = screenLongSide();
    if (longSide > 1920)
        m_scale = float(longSide / 1920.0);
}

IPConnectHistoryWidget::~IPConnectHistoryWidget()
{
    delete ui;
}

IPConnectHistoryListView *IPConnectHistoryWidget::listView() const
{
    return ui->listWidget;
}

void IPConnectHistoryWidget::updateHistory(QString input)
{
    if (IPConnectDataHelper::instance()->list().isEmpty())
        return;
    const int n = ui->listWidget->updateData(input);
    if (n > 0) {
        // Three rows at scale 1 give 264 x 112. The 22 pixels for the margins are not scaled, as
        // the 10-pixel border in paintEvent is not either.
        resize(int(264 * m_scale), int(n * 30 * m_scale + 22));
        show();
    } else {
        hide();
    }
}

void IPConnectHistoryWidget::onItemClickedEvent(QListWidgetItem *item)
{
    QLOG_DEBUG() << "IPConnectHistoryWidget::onItemClickedEvent";
    if (IPConnectDataHelper::instance()->list().isEmpty())
        return;
    // Taken from the list's entries, not from the row's label, whose text may be elided and
    // carries the name.
    const QString ip = ui->listWidget->ipAt(ui->listWidget->row(item));
    if (!ip.isEmpty())
        emit ipClickSignal(ip);
}

void IPConnectHistoryWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(10, 10, width() - 20, height() - 20), Qt::white);
    // Ten frames, each one pixel further out, fade from an alpha of 15 at the card's edge to 1 at
    // the outermost.
    for (int i = 0; i < 10; ++i) {
        p.setPen(QPen(QColor(0, 0, 0, int(15 - 1.5 * i)), 1));
        p.drawRect(QRect(10 - i, 10 - i, width() - 20 + 2 * i, height() - 20 + 2 * i));
    }
}
