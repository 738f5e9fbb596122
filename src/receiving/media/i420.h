#pragma once
// Planar YUV 4:2:0 helpers: Y plane (H rows of W), then U and V (H/2 rows of
// W/2 each), contiguous.

void fillBlackI420(unsigned char *buffer, int width, int height);
// Places a picture narrower than the destination (same height) in its middle.
void centreI420(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh);
