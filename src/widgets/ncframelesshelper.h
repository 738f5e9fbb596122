#pragma once
#include <QObject>

class NcFramelessHelperImpl;
class QWidget;

// Lets the user move and resize frameless windows: a drag inside a widget
// moves it, a drag on its border or a corner resizes it.
// No meta-object of its own.
class NcFramelessHelper : public QObject
{
public:
    explicit NcFramelessHelper(QObject *parent = nullptr);
    ~NcFramelessHelper() override;

    void attach(QWidget *widget);
    void detach(QWidget *widget);

    void setMoveEnabled(bool enabled);
    void setResizeEnabled(bool enabled);
    void setRubberBandForMove(bool enabled);
    void setRubberBandForResize(bool enabled);

    static void setEdgeWidth(int width);
    static int edgeWidth();

    bool isAttached(QWidget *widget) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateRubberBands();

    NcFramelessHelperImpl *d;
};
