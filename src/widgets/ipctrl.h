/*
 * Declares an address entry that keeps its octet fields in order, so an index from 0 to 3 names a
 * field and its neighbours.
 */
#pragma once
#include <QFrame>
#include <QList>

class QLabel;
class QLineEdit;

// An IPv4 address entry of four octet fields.
class IPCtrl : public QFrame
{
    Q_OBJECT
public:
    explicit IPCtrl(QWidget *parent = nullptr);

    QString text() const;
    void clear();
    // Gives null for an index outside the list.
    QLineEdit *octet(int i) const { return edits.value(i); }

signals:
    void signalTextChanged(QLineEdit *edit);

public slots:
    void slotTextChanged(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveNext(int i);
    void movePrevious(int i);

    QList<QLineEdit *> edits;
    QList<QLabel *> dots;
};
