/*
 * Turns the simulator's running totals into rates: each timer tick subtracts the totals saved by
 * the previous tick, prints, then saves its own. The differences are per-second figures only while
 * the timer interval stays at one second. Connections, cursor datagrams and input events are
 * printed as they stand.
 */
#include "statusprinter.h"

#include "receiver_sim/receiversim.h"

#include <cmath>
#include <cstdio>

using receiversim::Channel;

StatusPrinter::StatusPrinter(receiversim::ReceiverSim *sim, QObject *parent)
    : QObject(parent), m_sim(sim)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &StatusPrinter::print);
    m_timer.start();
}

void StatusPrinter::print()
{
    int open = 0;
    for (Channel c : {Channel::Command, Channel::Json, Channel::Heartbeat, Channel::MirrorState, Channel::Session,
                      Channel::Frames, Channel::RemoteInput})
        open += m_sim->connectionCount(c);
    const int frames = m_sim->videoFramesDecoded();
    const qint64 bytes = m_sim->videoBytes();
    const int audio = m_sim->audioPackets();
    const QSize size = m_sim->videoFrameSize();
    // 250000 new bytes give 2000 kbit/s. An RMS of 0.1 gives -20 dBFS; zero prints -144 because
    // log10(0) is minus infinity.
    std::printf("receiver-sim: connections %d open (%d total) | video %d fps %lld kbit/s %dx%d | "
                "audio %d pkt/s (%d total, %d seq errors, level %.0f dBFS) | cursor %d | input sent %d\n",
                open, m_sim->totalConnections(), frames - m_lastFrames,
                static_cast<long long>((bytes - m_lastBytes) * 8 / 1000), size.width() < 0 ? 0 : size.width(),
                size.height() < 0 ? 0 : size.height(), audio - m_lastAudio, audio, m_sim->audioSequenceErrors(),
                m_sim->audioRms() > 0 ? 20.0 * std::log10(m_sim->audioRms()) : -144.0,
                m_sim->cursorDatagrams(), m_sim->inputEventsSent());
    // Piped output is usually block buffered, so without this lines would arrive late.
    std::fflush(stdout);
    m_lastFrames = frames;
    m_lastBytes = bytes;
    m_lastAudio = audio;
}
