#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class IPConnectHistoryWidget;
class QParallelAnimationGroup;
class QWidget;

// The address history on the list pages: the history list that slides in over
// the device list (and back out), and the pop-up of typed addresses below the
// input. It owns the two slides and the pop-up's place and visibility, and
// says which address the user picked there; the window decides what to do
// with it and on which page the pop-up may show.
class HistoryPanel : public QObject
{
    Q_OBJECT
public:
    // The pop-up is a child of window (it hangs below the panel); the slides
    // move deviceList and historyList inside their page.
    HistoryPanel(QWidget *window, QWidget *deviceList, QWidget *historyList, float scale);
    ~HistoryPanel() override;

    // The pop-up, for the frame's shape that follows it.
    QWidget *popup() const;

    // Slides the history list in over the device list, or back out.
    void slide(bool show);
    // Shows the addresses that match name under the input; onListPage false
    // hides the pop-up instead (it belongs to the list pages only).
    void showAddresses(const QString &name, bool onListPage);
    void hideAddresses();

signals:
    // The user picked this address in the pop-up.
    void addressPicked(QString ip);

private:
    float mScale;
    QParallelAnimationGroup *mShowAnimation = nullptr;
    QParallelAnimationGroup *mHideAnimation = nullptr;
    QPointer<IPConnectHistoryWidget> mPopup;
};
