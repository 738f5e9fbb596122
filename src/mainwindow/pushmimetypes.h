#pragma once
#include <QString>

// The content type announced to a receiver for a pushed file, by the file's
// suffix (without the dot, any case); empty when the suffix is not known.
QString pushMimeTypeForSuffix(const QString &suffix);
