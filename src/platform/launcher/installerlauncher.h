#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// Starts one of the family's installers through the desktop shell, as the
// family's platform does. Their components exist here in built-in forms (the
// virtual monitor, the client's own input injection), so nothing is installed:
// each request is logged and recorded, and nothing is run.
void openInstaller(const QString &path);

// What was asked for, oldest first (for tests and diagnostics).
QStringList requestedInstallers();
void clearRequestedInstallers();

} // namespace platform
