#pragma once
// The graphics device a hardware encoder session runs on. On Linux this is a VA-API
// display on a DRM render node; the VA libraries are looked up at run time, so a
// machine without an Intel GPU and its media runtime simply has no device.

namespace platform {

class HwEncodeDevice
{
public:
    HwEncodeDevice() = default;
    ~HwEncodeDevice();
    HwEncodeDevice(const HwEncodeDevice &) = delete;
    HwEncodeDevice &operator=(const HwEncodeDevice &) = delete;

    // Opens the first render node that gives an initialised VA display. False (and
    // nothing held) when there is none or the VA libraries are missing.
    bool open();
    void close();
    bool isOpen() const { return m_display != nullptr; }
    // The VA display handle to hand to the encoder session.
    void *displayHandle() const { return m_display; }

    // True when a render node exists at all (cheap check before any session work).
    static bool renderNodePresent();

private:
    int m_fd = -1;
    void *m_display = nullptr;
};

} // namespace platform
