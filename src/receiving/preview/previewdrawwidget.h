#pragma once
// The draw-mode layer of a preview window: covers the window with a pencil
// cursor and hosts the canvas; hands the preview's command sender to it and
// sends the clear command. While hidden, the mouse reaches the preview.

#include <QWidget>

class ScribbleAreaV1;
class desktop_eventhelper;

namespace Ui {
class PreviewDrawWidget;
}

class PreviewDrawWidget : public QWidget {
    Q_OBJECT
public:
    explicit PreviewDrawWidget(QWidget *parent = nullptr);
    ~PreviewDrawWidget() override;

    void setEventHelper(desktop_eventhelper *helper);
    void detachEventHelper();
    void hideDrawing();
    void clearDrawing();

    ScribbleAreaV1 *canvas() const;
    desktop_eventhelper *eventHelper() const { return commandSender; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::PreviewDrawWidget *ui;
    desktop_eventhelper *commandSender = nullptr;
};
