#pragma once
#include "windowpicker/windowinfo.h"

#include <QWidget>

#include <memory>

class QListWidget;
class QListWidgetItem;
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
    // Adds a tile as the list's last item.
    void addTile(QListWidgetItem *item, QWidget *tile);
    // Whether every tile shows whole without scrolling.
    bool tilesFit() const;

signals:
    void signalDeleteItem();

public slots:
    void OnItemSelected(platform::WindowHandle handler);
    void OnUpdateWindowList();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateScrollBar();

    QListWidget *window_list = nullptr;
    std::unique_ptr<Ui::WindowMirror> ui;
};
