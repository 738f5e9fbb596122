/*
 * Lists video output devices, opens one and pushes frames of one fixed size to it, through a C
 * interface over a single shared State. CameraInit fills the device list and allocates the frame
 * buffer, SetDevice lists again and activates a path, and SetBuffer passes each frame through the
 * buffer to a simulated device or a v4l2loopback node. DestroyDevice ends only the active device,
 * while CameraUnInit frees the buffer too. The mutex covers just the simulated registry, so the
 * interface calls themselves must not overlap.
 */
#include "platform/vcamera/vcamera.h"

#include <QByteArray>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QVector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcVcam, "pc.platform.vcamera")

namespace {

struct Sim {
    std::string path;
    std::string name;
    bool takesFrames = true;
    int frames = 0;
    // Bytes of the latest frame, in whichever of the two formats it came.
    QByteArray last;
};

struct Device {
    std::string path;
    std::string name;
    int sim = -1;          // index into sims, or -1 for V4L2
    std::string node;      // /dev/videoN
};

struct State {
    QMutex simMutex; // guards the simulated registry (tests read it from any thread)
    std::vector<Sim> sims;
    bool real = true;
    std::vector<Device> devices;
    unsigned char *buffer = nullptr;
    bool active = false;
    Device activeDevice;
    int fd = -1;
};

State &state()
{
    static State s;
    return s;
}

// v4l2loopback devices that accept output frames.
std::vector<Device> enumerateV4l2()
{
    std::vector<Device> out;
    // Device nodes are not regular files, so QDir lists them only with the System filter.
    const QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    for (const QString &n : nodes) {
        const QByteArray node = QByteArrayLiteral("/dev/") + n.toLocal8Bit();
        const int fd = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap;
        memset(&cap, 0, sizeof cap);
        if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole physical device and
            // device_caps the opened node. Only the node's own flags tell whether it takes output.
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (caps & V4L2_CAP_VIDEO_OUTPUT) {
                Device d;
                d.node = node.toStdString();
                // The path carries the capture category and "camera" like the
                // family's driver's, so the same choice rule applies.
                d.path = "@device:v4l2:" + d.node + "#{" + vcamera::kCaptureCategory + "}\\camera";
                d.name = vcamera::deviceName(cap);
                out.push_back(d);
            }
        }
        ::close(fd);
    }
    return out;
}

// Simulated devices come first and real ones fill the places left up to kMaxDevices, so two
// simulated ones take indexes 0 and 1. Each run rebuilds the list, and indexes obtained earlier
// may then name other devices. An empty list gives -1, not 0.
int enumerateDevices()
{
    State &s = state();
    s.devices.clear();
    {
        QMutexLocker l(&s.simMutex);
        for (size_t i = 0; i < s.sims.size() && s.devices.size() < size_t(vcamera::kMaxDevices); ++i)
            s.devices.push_back({s.sims[i].path, s.sims[i].name, int(i), std::string()});
    }
    if (s.real)
        for (const Device &d : enumerateV4l2())
            if (s.devices.size() < size_t(vcamera::kMaxDevices))
                s.devices.push_back(d);
    qCDebug(lcVcam, "EnumerateDevices index %d", int(s.devices.size()));
    return s.devices.empty() ? -1 : int(s.devices.size());
}

// The descriptor is handed over only on success and then belongs to the caller; on failure *fdOut
// keeps its value.
bool openV4l2(const std::string &node, int *fdOut)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_format fmt;
    memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = vcamera::kWidth;
    fmt.fmt.pix.height = vcamera::kHeight;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = vcamera::kWidth;
    fmt.fmt.pix.sizeimage = vcamera::kI420Bytes;
    fmt.fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
    if (ioctl(fd, VIDIOC_S_FMT, &fmt) < 0) {
        qCWarning(lcVcam, "cannot set the output format of %s: %s", node.c_str(), strerror(errno));
        ::close(fd);
        return false;
    }
    *fdOut = fd;
    return true;
}

void releaseActive()
{
    State &s = state();
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.active = false;
    s.activeDevice = Device();
}

int copyText(const std::string &text, char *buffer, int size)
{
    if (text.empty())
        return 1;
    // The terminating NUL needs room as well: "camera" takes a size of 7. A buffer that is too
    // small gets an empty string, not a cut one.
    if (!buffer || size <= 0 || int(text.size()) + 1 > size) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return -1;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

} // namespace

extern "C" {

// Returns 0 on success and -1 without devices or memory. A repeated call renews the list but keeps
// the buffer.
int CameraInit()
{
    State &s = state();
    const int count = enumerateDevices();
    if (count <= 0) {
        qCDebug(lcVcam, "EnumerateDevicePaths failed!!!");
        return -1;
    }
    if (!s.buffer) {
        s.buffer = new (std::nothrow) unsigned char[vcamera::kBufferBytes];
        if (!s.buffer)
            return -1;
    }
    qCDebug(lcVcam, "Init success!!!");
    return 0;
}

// May be called twice, since the buffer pointer is reset. The device list stays as it was.
int CameraUnInit()
{
    State &s = state();
    releaseActive();
    delete[] s.buffer;
    s.buffer = nullptr;
    return 1;
}

int GetNumDevices() { return int(state().devices.size()); }

int GetDevicePath(int index, char *buffer, int size)
{
    State &s = state();
    if (index < 0 || index >= int(s.devices.size()))
        return -1;
    return copyText(s.devices[size_t(index)].path, buffer, size);
}

// Names are cut to 255 bytes, so a buffer of 256 holds any of them.
int GetDeviceFriendlyName(int index, char *buffer, int size)
{
    State &s = state();
    if (index < 0 || index >= int(s.devices.size()))
        return -1;
    return copyText(s.devices[size_t(index)].name.substr(0, 255), buffer, size);
}

// The old device is released first, so a null, unknown or unusable path leaves none active.
// Returns 1 once the device is active, else 0.
int SetDevice(const char *path)
{
    State &s = state();
    releaseActive();
    if (!path)
        return 0;
    enumerateDevices();
    for (const Device &d : s.devices) {
        if (d.path != path)
            continue;
        if (d.sim >= 0) {
            QMutexLocker l(&s.simMutex);
            // The registry may have been cleared since the listing, which released the lock, so
            // the index is checked again.
            if (d.sim >= int(s.sims.size()) || !s.sims[size_t(d.sim)].takesFrames)
                return 0;
        } else if (!openV4l2(d.node, &s.fd)) {
            return 0;
        }
        s.active = true;
        // A copy is kept because the next enumeration clears the list that d refers to.
        s.activeDevice = d;
        return 1;
    }
    return 0;
}

// Needs an active device and the buffer from CameraInit. I420 input must be tightly packed with
// kI420Bytes readable bytes, as stride is used only for 3-byte frames.
int SetBuffer(const unsigned char *data, int stride, int width, int height, int i420)
{
    State &s = state();
    if (!s.active) {
        qCDebug(lcVcam, "setbuffer error activeDevice null");
        return -1;
    }
    if (!s.buffer || !data)
        return -1;
    if (width != vcamera::kWidth || height != vcamera::kHeight) {
        qCDebug(lcVcam, "SetBuffer width is error %dx%d(%dx%d)", width, height, vcamera::kWidth, vcamera::kHeight);
        return -1;
    }
    // An I420 frame fills less than a 3-byte one, so clearing removes what an earlier frame left
    // behind it.
    memset(s.buffer, 0, vcamera::kBufferBytes);
    int size;
    if (i420) {
        memcpy(s.buffer, data, vcamera::kI420Bytes);
        size = vcamera::kI420Bytes;
    } else {
        if (stride < vcamera::kWidth * 3)
            return -1;
        // Rows are packed on the way: with a stride of kWidth * 3 + 4, the last four bytes of each
        // row are dropped.
        for (int r = 0; r < vcamera::kHeight; ++r)
            memcpy(s.buffer + r * vcamera::kWidth * 3, data + size_t(r) * size_t(stride), vcamera::kWidth * 3);
        size = vcamera::kBufferBytes;
    }
    if (s.activeDevice.sim >= 0) {
        QMutexLocker l(&s.simMutex);
        // Clearing the registry while a simulated device is active makes its index stale; the
        // frame is then dropped.
        if (s.activeDevice.sim < int(s.sims.size())) {
            Sim &sim = s.sims[size_t(s.activeDevice.sim)];
            ++sim.frames;
            sim.last = QByteArray(reinterpret_cast<const char *>(s.buffer), size);
        }
    } else if (s.fd >= 0) {
        // The loopback takes I420 frames; a 3-byte frame has no agreed format
        // there and is not written.
        if (i420 && ::write(s.fd, s.buffer, size_t(size)) != size)
            qCDebug(lcVcam, "v4l2 write failed: %s", strerror(errno));
    }
    return 1;
}

// Keeps the buffer, so SetDevice can follow without another CameraInit.
void DestroyDevice() { releaseActive(); }

} // extern "C"

namespace vcamera {

std::string deviceName(const v4l2_capability &cap)
{
    const char *card = reinterpret_cast<const char *>(cap.card);
    // The card field has a fixed size; the bound stops the read at its end if no NUL comes
    // earlier.
    return std::string(card, strnlen(card, sizeof cap.card));
}

// The device shows up at the next enumeration. Paths are not checked for duplicates, and lookups
// by path find the first one added.
void addSimulatedDevice(const char *path, const char *friendlyName, bool takesFrames)
{
    State &s = state();
    QMutexLocker l(&s.simMutex);
    Sim sim;
    sim.path = path ? path : "";
    sim.name = friendlyName ? friendlyName : "";
    sim.takesFrames = takesFrames;
    s.sims.push_back(sim);
}

void clearSimulatedDevices()
{
    State &s = state();
    QMutexLocker l(&s.simMutex);
    s.sims.clear();
}

// Takes effect at the next enumeration; a real device that is already open stays active.
void setRealDevicesEnabled(bool enabled) { state().real = enabled; }

int simulatedFrameCount(const char *path)
{
    State &s = state();
    QMutexLocker l(&s.simMutex);
    for (const Sim &sim : s.sims)
        if (sim.path == path)
            return sim.frames;
    return 0;
}

bool simulatedLastFrame(const char *path, unsigned char *out, int capacity, int *size)
{
    State &s = state();
    QMutexLocker l(&s.simMutex);
    for (const Sim &sim : s.sims)
        if (sim.path == path) {
            // The size is set before the checks, so a caller whose buffer was too small learns
            // what it needs. An unknown path leaves it untouched.
            if (size)
                *size = sim.last.size();
            if (sim.last.isEmpty() || sim.last.size() > capacity)
                return false;
            memcpy(out, sim.last.constData(), size_t(sim.last.size()));
            return true;
        }
    return false;
}

} // namespace vcamera
