#pragma once
#include <QRect>

#include <memory>

namespace platform {

// Reads an area of the root window (the whole desktop, or one screen of it)
// into a packed BGRA buffer. Uses MIT-SHM when the server offers it and plain
// XGetImage otherwise. Opens its own X connection: use one object per thread.
class ScreenCapture
{
public:
    enum class Shm { Auto, Off };

    explicit ScreenCapture(const QRect &area, Shm shm = Shm::Auto);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture &) = delete;
    ScreenCapture &operator=(const ScreenCapture &) = delete;

    bool isOpen() const;
    QRect area() const;
    bool usingShm() const;

    // Fills dst (dstBytes long, at least width * height * 4) with the area's
    // pixels, stride width * 4. False on any X error or size mismatch.
    bool capture(unsigned char *dst, long long dstBytes);

    // The root window's size, from a connection of its own; empty without a display.
    static QSize desktopSize();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
