#pragma once
#include "windowpicker/windowinfo.h"

#include <QWidget>

#include <memory>

class QListWidget;
namespace Ui {
class WindowMirror;
}

// The picker's wrapping row of window tiles.
class WindowMirror : public QWidget
{
    Q_OBJECT
public:
    explicit WindowMirror(QWidget *parent = nullptr);
    ~WindowMirror() override;

    QListWidget *listWidget() const { return window_list; }
    // Unchecks every tile but keep.
    void checkOnly(QObject *keep);

signals:
    void signalDeleteItem();

public slots:
    void OnItemSelected(platform::WindowHandle handler);
    void OnUpdateWindowList();

private:
    QListWidget *window_list = nullptr;
    std::unique_ptr<Ui::WindowMirror> ui;
};
