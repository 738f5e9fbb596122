#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// Starts a program file directly with an argument list: no shell, no file
// association. The production launcher makes the file executable for its owner
// only and starts it detached; tests install a recording launcher.
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;
    virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;
};

class ProcessProgramLauncher : public ProgramLauncher
{
public:
    bool startProgram(const QString &program, const QStringList &arguments) override;
};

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
    mutable std::mutex m_mutex;
    std::vector<Launch> m_launches;
    bool m_result = true;
};

// The launcher in use (the process launcher unless a test installed another; the
// caller keeps ownership of what it installs, nullptr restores the default).
ProgramLauncher &programLauncher();
void setProgramLauncher(ProgramLauncher *launcher);

} // namespace platform
