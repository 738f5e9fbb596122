#pragma once

#include <QString>
#include <QStringList>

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

// The launcher in use: Backends::launcher, the process launcher when none is installed.
ProgramLauncher &programLauncher();

// Starts one of the family's installers through the desktop shell, as the
// family's platform does. Their components exist here in built-in forms (the
// virtual monitor, the client's own input injection), so nothing is installed:
// each request is logged and recorded, and nothing is run.
void openInstaller(const QString &path);

// What was asked for, oldest first (for tests and diagnostics).
QStringList requestedInstallers();
void clearRequestedInstallers();

} // namespace platform
