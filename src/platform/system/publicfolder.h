#pragma once
#include <QString>

namespace platform {

// The machine-wide folder that every user of the PC may read and write (the
// place of the system's "public" user folder): $PALVENTO_PUBLIC_DIR when set,
// else /var/lib/palvento/public. Installers create it group-writable.
QString publicFolder();

// Tests use a folder of their own; empty restores the default.
void setPublicFolderOverride(const QString &folder);

} // namespace platform
