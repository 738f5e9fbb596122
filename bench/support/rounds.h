// What the benchmarks that set ours against ffmpeg in rounds share: the spread of a
// figure over the rounds, the machine's load next to it, and a home of the
// pipeline's own for its settings.
#pragma once

#include "support/testhome.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "label  median M, range A .. B (N rounds)", with decimals places; nothing for no rounds.
inline void printSpread(const char *label, const std::vector<double> &v, int decimals)
{
    if (v.empty())
        return;
    std::printf("    %-34s median %6.*f, range %6.*f .. %6.*f (%zu rounds)\n", label, decimals, median(v), decimals,
                *std::min_element(v.begin(), v.end()), decimals, *std::max_element(v.begin(), v.end()), v.size());
}

// The load average line of /proc/loadavg, for next to each round's figures.
inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// A home of its own for the frame pipeline: it reads its frame rate from the
// application's Vornix.ini and its encoder choice from settings.ini, which must be
// neither the user's nor ones in the working folder. Made before the application
// object; the frame rate is written once that exists (setFps).
class PipelineHome
{
public:
    PipelineHome() { m_home.install(); }
    static void setFps(int fps)
    {
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"),
                  QSettings::IniFormat)
            .setValue("/Video/fps", fps);
    }

private:
    TestHome m_home;
};

} // namespace bench
