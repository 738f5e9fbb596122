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

    // Sizes the panel and its text for the main window's scale, as the pages are:
    // (860 x s) x (312 x s), the text's pixel size grown by s.
    void setScaleFactor(float s);

private:
    Ui::HistoryWidget *ui;
    int m_textPixels = 0;
};
