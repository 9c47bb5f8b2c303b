#pragma once

#include "graphics/Color.h"
#include "graphics/Status.h"

class TGPBrush {
public:
    virtual ~TGPBrush();
    TGPBrush(const TGPBrush&) = delete;
    TGPBrush& operator=(const TGPBrush&) = delete;
    [[nodiscard]] graphics::Status GetLastStatus() const { return status_; }

protected:
    TGPBrush();
    mutable graphics::Status status_ = graphics::Status::Ok;
};

// A brush of one ARGB colour. Opaque colours are copied, translucent ones blended over.
class TGPSolidBrush final : public TGPBrush {
public:
    explicit TGPSolidBrush(graphics::ARGB color);
    graphics::Status SetColor(graphics::ARGB color);
    [[nodiscard]] graphics::ARGB GetColor() const { return color_; }

private:
    graphics::ARGB color_;
};
