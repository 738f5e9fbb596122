/*
 * Fills and copies contiguous I420 pictures by computing the plane offsets directly.
 */
#include "receiving/media/i420.h"

#include <cstring>

void fillBlackI420(unsigned char *buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    // 1280x720 gives 921600 luma bytes and 230400 for each chroma plane, where 128 is neutral.
    const size_t y = size_t(width) * size_t(height);
    const size_t c = size_t(width / 2) * size_t(height / 2);
    memset(buffer, 0, y);
    memset(buffer + y, 128, 2 * c);
}

void centreI420(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || sw > dw || sh > dh)
        return;
    const int d = dw - sw;
    for (int r = 0; r < sh; ++r)
        memcpy(dst + d / 2 + size_t(r) * dw, src + size_t(r) * sw, size_t(sw));
    const unsigned char *u = src + size_t(sw) * sh;
    const unsigned char *v = u + size_t(sw / 2) * (sh / 2);
    // With dw 1280, sw 960 and sh 720, d is 320: luma starts 160 in, chroma 160 - 80 = 80 in.
    // After 360 rows of 640, out stands at the same margin in the V plane. The offset uses sh, so
    // both heights must match.
    unsigned char *out = dst + size_t(dw) * sh + d / 2 - d / 4;
    for (int r = 0; r < sh / 2; ++r, out += dw / 2)
        memcpy(out, u + size_t(r) * (sw / 2), size_t(sw / 2));
    for (int r = 0; r < sh / 2; ++r, out += dw / 2)
        memcpy(out, v + size_t(r) * (sw / 2), size_t(sw / 2));
}
