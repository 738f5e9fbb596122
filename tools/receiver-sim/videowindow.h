#pragma once
// Shows the last decoded picture, scaled to the window, with the pointer
// position the cursor datagrams report.

#include <QImage>
#include <QWidget>

namespace receiversim {
class ReceiverSim;
}

class VideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit VideoWindow(receiversim::ReceiverSim *sim, QWidget *parent = nullptr);

public slots:
    void showPicture(const QImage &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    receiversim::ReceiverSim *m_sim;
    QImage m_picture;
};
