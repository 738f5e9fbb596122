/*
 * Writes a property as its name followed by its expanded format. The number is multiplied by the
 * scale first, unless the scale is -1, and substitute then scans the format once from left to
 * right. Inserted text is not scanned again, so a percent sign inside it stays as it is.
 */
#include "widgets/styleformatter.h"

#include <cctype>
#include <cstdio>

namespace {

std::string fixedNumber(double value, int precision)
{
    // The format here is ours and constant; only the value varies.
    char buf[512];
    // snprintf returns the full length needed, without the terminator, even when the buffer was
    // too small; that length decides whether a second pass is needed.
    const int n = std::snprintf(buf, sizeof buf, "%.*f", precision, value);
    if (n < 0)
        return std::string();
    if (n < int(sizeof buf))
        return std::string(buf, size_t(n));
    // One extra character leaves room for the terminator, which the resize below cuts off again.
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), "%.*f", precision, value);
    big.resize(size_t(n));
    return big;
}

} // namespace

std::string StyleFormatter::substitute(const std::string &format, double number, const std::string &text)
{
    std::string out;
    out.reserve(format.size() + text.size() + 8);
    const size_t n = format.size();
    size_t i = 0;
    while (i < n) {
        const char c = format[i];
        // A percent sign at the very end has no character after it to inspect, so it is copied
        // like ordinary text.
        if (c != '%' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (next == 's') {
            out += text;
            i += 2;
            continue;
        }
        if (next == 'f') {
            out += fixedNumber(number, 6);
            i += 2;
            continue;
        }
        if (next == '.') {
            size_t j = i + 2;
            int precision = 0;
            // The limit is tested before each digit is added, so the precision cannot pass 999 or
            // overflow. If no 'f' follows the digits, nothing is consumed and the percent sign is
            // written literally.
            while (j < n && std::isdigit(static_cast<unsigned char>(format[j])) && precision < 100) {
                precision = precision * 10 + (format[j] - '0');
                ++j;
            }
            if (j < n && format[j] == 'f') {
                out += fixedNumber(number, precision);
                i = j + 1;
                continue;
            }
        }
        // Not a conversion we know: a literal percent sign (e.g. "width:50%;").
        out += c;
        ++i;
    }
    return out;
}

std::string StyleFormatter::format(const StyleProperty &property) const
{
    // Exact comparison works because -1 is assigned as a marker, not calculated.
    if (property.scale == -1.0f)
        return property.name + substitute(property.format, double(property.number), property.text);
    // The product is formed in single precision, then widened.
    const float scaled = property.number * property.scale;
    return property.name + substitute(property.format, double(scaled), property.text);
}
