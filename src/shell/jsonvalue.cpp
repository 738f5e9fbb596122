/*
 * Turns JSON text into Qt's JSON types and reads integers leniently from them. jsonFromNetwork()
 * runs the nlohmann parser with QtJsonBuilder as its event handler: an opening bracket pushes a
 * frame, values go into the top frame, and a closing bracket pops its frame and adds the finished
 * container to the one below. The root ends in m_root, where only an object or array is accepted.
 * A handler that returns false stops the parse, and the first error recorded stays. jsonToInt()
 * reports no errors: what it cannot read gives 0.
 */
#include "shell/jsonvalue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <cmath>
#include <vector>

namespace {

constexpr int MaxDepth = 1024;

// Builds the Qt value straight from the parser's events: no intermediate tree, and a
// repeated key simply replaces the earlier value of its object.
class QtJsonBuilder
{
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return add(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool v) { return add(QJsonValue(v)); }
    // Integers that fit 64 bits stay integers, as Qt's own parser keeps them.
    bool number_integer(number_integer_t v) { return add(QJsonValue(qint64(v))); }
    bool number_unsigned(number_unsigned_t v)
    {
        // QJsonValue has no unsigned type, so larger values become a double and may lose digits:
        // 9223372036854775807 stays an integer, 9223372036854775808 does not.
        return add(v <= number_unsigned_t(INT64_MAX) ? QJsonValue(qint64(v)) : QJsonValue(double(v)));
    }
    bool number_float(number_float_t v, const string_t &) { return add(QJsonValue(double(v))); }
    bool string(string_t &v) { return add(QJsonValue(QString::fromUtf8(v.data(), int(v.size())))); }
    // JSON text has no binary values; the parser's handler interface still requires the method.
    bool binary(binary_t &) { return fail(QJsonParseError::IllegalValue); }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t &k)
    {
        // The key waits in the frame until its value arrives, which may be a whole nested
        // container.
        m_stack.back().key = QString::fromUtf8(k.data(), int(k.size()));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &)
    {
        if (m_error == QJsonParseError::NoError) {
            m_error = QJsonParseError::IllegalValue;
            // The parser counts from 1 and Qt's offset from 0, so position 5 becomes 4.
            m_offset = int(position > 0 ? position - 1 : 0);
        }
        return false;
    }

    QJsonParseError::ParseError error() const { return m_error; }
    int offset() const { return m_offset; }
    bool isContainer() const { return m_rootIsContainer; }
    QJsonDocument document() const
    {
        return m_root.isObject() ? QJsonDocument(m_root.toObject()) : QJsonDocument(m_root.toArray());
    }

private:
    struct Frame
    {
        bool object;
        QJsonObject obj;
        QJsonArray arr;
        QString key;
    };

    bool fail(QJsonParseError::ParseError e)
    {
        if (m_error == QJsonParseError::NoError)
            m_error = e;
        return false;
    }
    bool open(bool object)
    {
        // 1024 open containers are accepted; one more is refused before it is pushed.
        if (m_stack.size() >= size_t(MaxDepth))
            return fail(QJsonParseError::DeepNesting);
        if (m_stack.empty() && !m_sawValue)
            m_rootIsContainer = true;
        m_stack.push_back(Frame{object, {}, {}, {}});
        return true;
    }
    bool close()
    {
        // Popped before add(), so the finished container lands in its parent, or in m_root when no
        // frame is left.
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        return add(done.object ? QJsonValue(done.obj) : QJsonValue(done.arr));
    }
    bool add(const QJsonValue &v)
    {
        if (m_stack.empty()) {
            m_root = v;
            m_sawValue = true;
            return true;
        }
        Frame &f = m_stack.back();
        if (f.object)
            f.obj.insert(f.key, v); // a repeated key: the last value stays
        else
            f.arr.append(v);
        return true;
    }

    std::vector<Frame> m_stack;
    QJsonValue m_root;
    bool m_sawValue = false;
    bool m_rootIsContainer = false;
    QJsonParseError::ParseError m_error = QJsonParseError::NoError;
    int m_offset = 0;
};

} // namespace

QJsonDocument jsonFromNetwork(const QByteArray &text, QJsonParseError *error)
{
    QtJsonBuilder builder;
    const char *begin = text.constData();
    const char *end = begin + text.size();
    // The last argument asks for strict parsing: anything but white space after the root value is
    // an error.
    bool ok = nlohmann::json::sax_parse(begin, end, &builder, nlohmann::json::input_format_t::json, true);
    QJsonParseError::ParseError code = builder.error();
    int offset = builder.offset();
    // A bare 5 parses, but a QJsonDocument holds only an object or array, so it is reported as an
    // error at offset 0.
    if (ok && !builder.isContainer()) {
        ok = false;
        code = QJsonParseError::IllegalValue;
        offset = 0;
    }
    if (!ok && code == QJsonParseError::NoError)
        code = QJsonParseError::IllegalValue;
    if (error) {
        error->error = ok ? QJsonParseError::NoError : code;
        error->offset = ok ? 0 : offset;
    }
    return ok ? builder.document() : QJsonDocument();
}

int jsonToInt(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Tested before the conversion, whose result is not defined out of range. The bounds are
        // excluded too: 2147483647 gives 0, 2147483646 stays.
        if (!std::isfinite(d) || d >= double(INT_MAX) || d <= double(INT_MIN))
            return 0;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return int(std::lround(d));
    }
    case QJsonValue::Bool:
        return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        // The whole trimmed text must be a decimal integer that fits an int: " 42 " gives 42,
        // "4.2" gives 0.
        const int n = v.toString().trimmed().toInt(&ok, 10);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}
