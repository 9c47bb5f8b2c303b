#pragma once

#include "graphics/Color.h"
#include "graphics/Status.h"

// The base of the brushes a graphics object fills with. Made while the library is not
// started a brush is unusable: its calls report NotInitialized and fills refuse it.
class TGPBrush {
public:
    virtual ~TGPBrush();
    TGPBrush(const TGPBrush&) = delete;
    TGPBrush& operator=(const TGPBrush&) = delete;
    [[nodiscard]] graphics::Status GetLastStatus() const { return FStatus; }

protected:
    TGPBrush();
    mutable graphics::Status FStatus = graphics::Status::Ok;
    bool FUsable = false;

    friend class TGPGraphics;
};

// A brush of one ARGB colour. Opaque colours are copied, translucent ones blended over.
class TGPSolidBrush final : public TGPBrush {
public:
    explicit TGPSolidBrush(graphics::ARGB color);
    graphics::Status SetColor(graphics::ARGB color);
    [[nodiscard]] graphics::ARGB GetColor() const { return FColor; }

private:
    graphics::ARGB FColor;
};
