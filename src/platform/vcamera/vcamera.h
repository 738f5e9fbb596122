#pragma once
// The virtual camera: a video device that meeting software on this PC sees
// as a webcam, fed 1280x720 frames. On Linux a v4l2loopback output device
// plays that role; tests register simulated devices instead and read back
// what was written. A C-style API with one process-wide state; callers
// serialise their calls (the camera manager holds one lock around them).

#include <cstddef>
#include <cstdint>
#include <string>

struct v4l2_capability;

extern "C" {
int CameraInit();
int CameraUnInit();
int GetNumDevices();
int GetDevicePath(int index, char *buffer, int size);
int GetDeviceFriendlyName(int index, char *buffer, int size);
int SetDevice(const char *path);
int SetBuffer(const unsigned char *data, int stride, int width, int height, int i420);
void DestroyDevice();
}

namespace vcamera {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kI420Bytes = kWidth * kHeight * 3 / 2;    // 1,382,400
constexpr int kBufferBytes = kWidth * kHeight * 3;      // 2,764,800
constexpr int kMaxDevices = 32;
// Part of every capture device path, as the family's driver names it.
constexpr const char *kCaptureCategory = "65e8773d-8f56-11d0-a3b9-00a0c9223196";

// Simulated devices, listed before any real one. A device that takes frames
// records each one handed over (the bytes of the call).
void addSimulatedDevice(const char *path, const char *friendlyName, bool takesFrames = true);
void clearSimulatedDevices();
// Whether real V4L2 devices are enumerated too (default true).
void setRealDevicesEnabled(bool enabled);
// Frames received by the simulated device with this path, and the last one.
int simulatedFrameCount(const char *path);
bool simulatedLastFrame(const char *path, unsigned char *out, int capacity, int *size);

// The name a V4L2 driver reports for its device: the card field, read within
// its bytes (a driver may fill them all and leave no terminator).
std::string deviceName(const v4l2_capability &cap);

} // namespace vcamera
