#pragma once
#include <string>

// A padding of four unscaled lengths: top, right, bottom, left.
class PaddingProperty
{
public:
    PaddingProperty() = default;
    PaddingProperty(float top, float right, float bottom, float left);

    std::string render() const;

    std::string name = "padding:";
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
};
