#pragma once
// Binary property lists <-> QVariant, on libplist. Integers become qint64 (or
// quint64), booleans bool, strings QString, data QByteArray, dictionaries
// QVariantMap, arrays QVariantList.

#include <QByteArray>
#include <QVariant>

namespace receiversim {

// Parses a "bplist00" document. Returns false (and leaves out untouched) when
// the bytes are not a binary property list.
bool binaryPlistToVariant(const QByteArray &bytes, QVariant &out);
// Encodes a variant tree as a binary property list (QString -> string,
// QByteArray -> data, int types -> integer, bool -> boolean, double -> real).
QByteArray variantToBinaryPlist(const QVariant &value);

} // namespace receiversim
