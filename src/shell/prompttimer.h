#pragma once
// Single-shot timers whose time tests can drive: the prompts' (the public prompt's
// 100 ms close, the save prompt's 10 s answer time) and a download's stall limit. In
// manual mode no real time passes: tests move the clock with advance() and the
// timers that are due fire in order; nowMs() reads the same clock.

#include <QObject>

class QTimer;

class PromptTimer : public QObject
{
    Q_OBJECT
public:
    explicit PromptTimer(QObject *parent = nullptr);
    ~PromptTimer() override;

    void start(int ms);
    void stop();
    bool isActive() const;
    int interval() const { return m_interval; }

    // --- for tests ---
    static void setManual(bool manual);
    static bool isManual();
    // Moves the manual clock by ms and fires every timer due by then.
    static void advance(int ms);

    // The timers' clock in milliseconds: the manual one in manual mode, else a
    // monotonic one. Only differences mean anything.
    static qint64 nowMs();

signals:
    void timeout();

private:
    void fire();

    QTimer *m_timer;
    int m_interval = 0;
    qint64 m_dueMs = -1; // manual mode: due time on the manual clock, -1 when idle
};
