#pragma once

// Registers the receive path's images (camera placeholder, preview windows) once per process.
namespace ReceivingResources {
void ensureLoaded();
}
