#pragma once

#include <QString>

class QWidget;

namespace updatestyle {
// Width of the default screen divided by the design width (1920).
double factor();
// The dialogs' shared style sheet, lengths scaled by factor().
QString sheet();
// Registers the area's images once.
void ensureResources();
} // namespace updatestyle
