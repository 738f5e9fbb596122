/*
 * Runs each timer on a QTimer or, in manual mode, on a shared clock that advance() moves.
 * Constructor and destructor keep a list of the live timers, in which advance() looks for those
 * due. List, mode and clock have no lock, so the timers belong in one thread.
 */
#include "shell/prompttimer.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <algorithm>

namespace {
bool sManual = false;
qint64 sNowMs = 0;
QList<PromptTimer *> &timers()
{
    static QList<PromptTimer *> list;
    return list;
}
} // namespace

PromptTimer::PromptTimer(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PromptTimer::fire);
    timers().append(this);
}

PromptTimer::~PromptTimer() { timers().removeAll(this); }

void PromptTimer::start(int ms)
{
    m_interval = ms;
    if (sManual) {
        m_timer->stop();
        m_dueMs = sNowMs + ms;
    } else {
        m_dueMs = -1;
        m_timer->start(ms);
    }
}

void PromptTimer::stop()
{
    m_timer->stop();
    m_dueMs = -1;
}

bool PromptTimer::isActive() const { return m_dueMs >= 0 || m_timer->isActive(); }

void PromptTimer::fire()
{
    // Cleared before the signal, so a slot may call start() again and keep its new due time.
    m_dueMs = -1;
    emit timeout();
}

void PromptTimer::setManual(bool manual)
{
    sManual = manual;
    sNowMs = 0;
    for (PromptTimer *t : timers())
        t->stop();
}

bool PromptTimer::isManual() { return sManual; }

qint64 PromptTimer::nowMs()
{
    if (sManual)
        return sNowMs;
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

void PromptTimer::advance(int ms)
{
    const qint64 until = sNowMs + ms;
    for (;;) {
        // The earliest due timer first; a slot may start or stop timers meanwhile.
        PromptTimer *next = nullptr;
        for (PromptTimer *t : timers()) {
            if (t->m_dueMs >= 0 && t->m_dueMs <= until && (!next || t->m_dueMs < next->m_dueMs))
                next = t;
        }
        if (!next)
            break;
        // The clock stops at each due time. In advance(100) from 0, a timer due at 30 whose slot
        // starts it again with 50 is due at 80 and fires once more in the same call.
        sNowMs = std::max(sNowMs, next->m_dueMs);
        next->fire();
    }
    sNowMs = until;
}
