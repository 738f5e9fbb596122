#pragma once
#include <QWidget>

namespace Ui {
class IPConnectHistoryWidget;
}
class IPConnectHistoryListView;
class QListWidgetItem;

// The panel under the address entry that offers earlier addresses; a click
// on a line reports its address.
class IPConnectHistoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit IPConnectHistoryWidget(QWidget *parent = nullptr);
    ~IPConnectHistoryWidget() override;

    void updateHistory(QString input);
    IPConnectHistoryListView *listView() const;

signals:
    void ipClickSignal(QString ip);

public slots:
    void onItemClickedEvent(QListWidgetItem *item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::IPConnectHistoryWidget *ui;
    float m_scale = 1.0f;
};
