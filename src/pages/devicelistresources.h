#pragma once

// The device pages' images are compiled into the static pages library; this
// registers them (and the kit's) once so ":/res/ui/..." resolves.
class DeviceListResources
{
public:
    static void ensureLoaded();
};
