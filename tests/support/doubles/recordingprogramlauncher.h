/*
 * Declares a launcher double whose answer the test presets; a request is recorded whether that
 * answer is true or false.
 */
#pragma once
#include "platform/launch/programlauncher.h"

#include <mutex>
#include <vector>

namespace platform {

// Records each start and starts nothing.
class RecordingProgramLauncher : public ProgramLauncher
{
public:
    struct Launch
    {
        QString program;
        QStringList arguments;
    };
    bool startProgram(const QString &program, const QStringList &arguments) override;
    std::vector<Launch> launches() const;
    void setResult(bool ok);
    void clear();

private:
    // Mutable so that the const launches() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Launch> m_launches;
    bool m_result = true;
};

} // namespace platform
