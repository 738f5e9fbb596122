#pragma once
// Session set-up for the Quick Sync encoder: the graphics device the session is bound
// to, and the status printer every step uses on failure.

class MFXVideoSession;

// Writes the status's message to standard output; does not change the status.
void printMfxStatus(int status, const char *source, int line);

#ifdef PC_HAVE_MFX
#include <mfxvideo++.h>
// Opens the session with impl/version and binds it to the hardware device (opened at
// the first call, kept until releaseHwDevices). Returns the final status.
mfxStatus initQsvSession(mfxIMPL impl, mfxVersion version, MFXVideoSession &session);
#endif
void releaseHwDevices();
