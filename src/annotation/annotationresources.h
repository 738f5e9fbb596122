#pragma once

// The annotation's images are compiled into the static library; this
// registers them (and the kit's) once so ":/res/..." resolves.
class AnnotationResources
{
public:
    static void ensureLoaded();
};
