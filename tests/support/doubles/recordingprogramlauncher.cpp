/*
 * Appends each launch request to a list under the mutex and answers with the preset result, so a
 * test can play a failing launch too. clear() empties the list but leaves that result as set.
 */
#include "doubles/recordingprogramlauncher.h"

namespace platform {

bool RecordingProgramLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launches.push_back({program, arguments});
    return m_result;
}

std::vector<RecordingProgramLauncher::Launch> RecordingProgramLauncher::launches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launches;
}

void RecordingProgramLauncher::setResult(bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = ok;
}

void RecordingProgramLauncher::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launches.clear();
}

} // namespace platform
