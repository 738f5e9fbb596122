#pragma once
// The drawing surface of a preview's draw mode: each left-button stroke is
// drawn as smoothed ink on a near-transparent image and, while a command
// sender is attached, mirrored to the receiver. The local ink is an echo
// only: it wipes itself 2 s after the pen is lifted.

#include "widgets/inkcanvas.h"

#include <QImage>

class QTimer;
class desktop_eventhelper;

class ScribbleAreaV1 : public InkCanvas {
    Q_OBJECT
public:
    static constexpr int WipeDelayMs = 2000;

    explicit ScribbleAreaV1(QWidget *parent = nullptr);
    ~ScribbleAreaV1() override;

    void setEventHelper(desktop_eventhelper *helper);
    void clearAndDetach();

    // Read-outs for the tests.
    const QImage &inkImage() const { return image; }
    bool isWipePending() const;
    desktop_eventhelper *eventHelper() const { return commandSender; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    desktop_eventhelper *commandSender = nullptr;
    QImage image;
    QTimer *wipeTimer = nullptr;
};
