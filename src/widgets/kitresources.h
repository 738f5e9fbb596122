#pragma once

// The kit's images and the built translations are compiled into a static
// library; this registers them once so ":/res/..." and ":/lang/..." resolve.
class KitResources
{
public:
    static void ensureLoaded();
};
