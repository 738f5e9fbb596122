#pragma once
#include <QWidget>

namespace Ui {
class HistoryWidget;
}

// The empty-history panel the main window slides in above the device list.
class HistoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWidget(QWidget *parent = nullptr);
    ~HistoryWidget() override;

private:
    Ui::HistoryWidget *ui;
};
