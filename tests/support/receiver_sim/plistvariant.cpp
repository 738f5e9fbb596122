/*
 * Converts between libplist node trees and QVariant trees, one recursive function for each
 * direction. Parsing goes from bytes to a libplist tree to a QVariant copy, after which the
 * libplist tree is freed. Encoding builds a libplist tree first and frees it once the bytes are
 * copied out.
 */
#include "receiver_sim/plistvariant.h"

#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>

namespace receiversim {

static QVariant toVariant(plist_t node, int depth)
{
    // The root has depth 0, so nodes down to depth 32 are converted and deeper ones become invalid
    // variants, which bounds the recursion on nested input.
    if (!node || depth > 32)
        return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Values up to 9223372036854775807 become qint64; one more than that no longer fits and
        // stays quint64.
        if (v <= uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v);
        return quint64(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        const QString out = QString::fromUtf8(s ? s : "");
        // libplist hands out an allocated copy of the string, so it is freed here once QString has
        // its own; data and dictionary keys below follow the same rule.
        std::free(s);
        return out;
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        const QByteArray out(d ? d : "", int(len));
        std::free(d);
        return out;
    }
    case PLIST_ARRAY: {
        QVariantList l;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            l.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return l;
    }
    case PLIST_DICT: {
        QVariantMap m;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char *key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // A null key marks the end of the dictionary; the iterator itself stays non-null, so
            // this is what ends the loop.
            if (!key)
                break;
            m.insert(QString::fromUtf8(key), toVariant(val, depth + 1));
            std::free(key);
        }
        std::free(it);
        return m;
    }
    default:
        return QVariant();
    }
}

bool binaryPlistToVariant(const QByteArray &bytes, QVariant &out)
{
    if (!bytes.startsWith("bplist00"))
        return false;
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return false;
    // out is assigned only after parsing succeeded, which keeps the promise to leave it untouched
    // on failure.
    out = toVariant(root, 0);
    plist_free(root);
    return true;
}

// Builds a node the caller owns. Appending or setting a child hands it over to its container, so
// freeing the root releases the whole tree.
static plist_t fromVariant(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QVariantList: {
        plist_t a = plist_new_array();
        for (const QVariant &item : v.toList())
            plist_array_append_item(a, fromVariant(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        plist_t d = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            plist_dict_set_item(d, it.key().toUtf8().constData(), fromVariant(it.value()));
        return d;
    }
    // Strings land here, and so does any type without a case above, through its toString() form;
    // an invalid variant becomes an empty string.
    default:
        return plist_new_string(v.toString().toUtf8().constData());
    }
}

QByteArray variantToBinaryPlist(const QVariant &value)
{
    plist_t root = fromVariant(value);
    char *bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    const QByteArray out(bin, int(len));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

} // namespace receiversim
