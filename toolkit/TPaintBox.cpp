#include "toolkit/TPaintBox.h"

void TPaintBox::paint(graphics::Surface&, graphics::RectI) {
    if (OnPaint) OnPaint(this);
}
