/*
 * Builds tab-labelled text about the present devices of one class. dumpDeviceClass fetches the
 * records from the registry and writes either one line per device or the properties of a single
 * one, and getDeviceClassInfo adds that text to what a caller's buffer already holds. A property
 * that cannot be read does not end a listing: its value stays empty, its line is still written,
 * and its error becomes the result.
 */
#include "pages/deviceclassinfo.h"

#include "platform/devices/deviceregistry.h"

#include <QString>

#include <cstring>

namespace {
// A property read gives at most 2046 bytes of UTF-16, its terminator included.
constexpr int kMaxPropertyChars = 1022;

// Touches lastError only on failure, so an error from one device survives the good ones after it.
QByteArray property(const platform::DeviceRecord &d, const QString &value, int &lastError)
{
    if (d.propertyError) {
        lastError = d.propertyError;
        return QByteArray();
    }
    // 1022 UTF-16 units are 2044 bytes, and the two-byte terminator makes 2046. The cut comes
    // before the conversion, so it counts characters, not local 8-bit bytes.
    return value.left(kMaxPropertyChars).toLocal8Bit();
}
} // namespace

int dumpDeviceClass(int memberIndex, int classIndex, QByteArray &out)
{
    if (platform::deviceClassGuid(classIndex).isEmpty())
        return platform::DeviceErrorInvalidParameter; // no such class: nothing is opened
    QList<platform::DeviceRecord> devices;
    int error = 0;
    if (!platform::deviceRegistry()->presentDevices(classIndex, &devices, &error))
        return error;
    int lastError = 0;
    // Any negative index lists all devices, not just -1.
    if (memberIndex < 0) {
        for (const platform::DeviceRecord &d : qAsConst(devices)) {
            out += property(d, d.description, lastError);
            out += '\n';
        }
        return lastError;
    }
    // With three devices the valid indexes are 0 to 2; an empty class gives this error from index
    // 0 on.
    if (memberIndex >= devices.size())
        return platform::DeviceErrorNoMoreItems;
    const platform::DeviceRecord &d = devices.at(memberIndex);
    const std::pair<const char *, const QString *> lines[] = {
        {"Device Description:\t", &d.description}, {"Hardware ID:\t", &d.hardwareId},
        {"Compatible ID:\t", &d.compatibleId},     {"Service:\t\t", &d.service},
        {"Class:\t\t", &d.className},              {"Class GUID:\t", &d.classGuid},
        {"Driver:\t\t", &d.driver},                {"MFG:\t\t", &d.manufacturer},
        {"Location Information:\t", &d.location},  {"Device Power Data:\t", &d.powerData},
        {"Friendly name:\t", &d.friendlyName},     {"Location path:\t", &d.locationPath},
    };
    for (const auto &line : lines) {
        out += line.first;
        out += property(d, *line.second, lastError);
        out += '\n';
    }
    return lastError;
}

int getDeviceClassInfo(int classIndex, int reserved, int memberIndex, char *buffer, int bufferSize)
{
    if (classIndex == -1 || reserved == -1)
        return -1;
    if (!buffer || bufferSize <= 0)
        return -2;
    QByteArray listing;
    int result = dumpDeviceClass(memberIndex, classIndex, listing);
    const int used = int(strnlen(buffer, size_t(bufferSize)));
    // strnlen returns bufferSize itself when it meets no zero byte.
    if (used >= bufferSize)
        return platform::DeviceErrorInsufficientBuffer; // not a terminated text
    const int room = bufferSize - 1 - used;
    if (listing.size() > room) {
        // Whole lines only, so no description arrives cut.
        const int cut = listing.lastIndexOf('\n', room - 1);
        listing.truncate(cut < 0 ? 0 : cut + 1);
        result = platform::DeviceErrorInsufficientBuffer;
    }
    std::memcpy(buffer + used, listing.constData(), size_t(listing.size()));
    buffer[used + listing.size()] = '\0';
    return result;
}
