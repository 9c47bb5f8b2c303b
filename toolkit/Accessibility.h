#pragma once

#include "graphics/Geometry.h"
#include "toolkit/AccessibleNode.h"

#include <optional>
#include <string_view>

namespace toolkit {

class WaitSource;

// What a publisher may ask of the application it publishes, on the loop's thread.
class AccessibleHost {
public:
    virtual ~AccessibleHost() = default;
    // The windows as they are now.
    [[nodiscard]] virtual AccessibleSnapshot accessibleSnapshot() const = 0;
    // Where the main window's client area lies on the screen, in the screen's pixels, when the
    // window system tells it; how many of those pixels a logical pixel spans; and where the
    // client area lies in the window, in logical pixels from the corner of a frame the
    // toolkit draws itself (title bar included).
    struct Placement {
        std::optional<graphics::PointI> origin;
        int scale = 1;
        graphics::PointI clientInWindow;
    };
    [[nodiscard]] virtual Placement clientPlacement() const = 0;
    // Does action `index` of node `id`; false if it has no such action.
    virtual bool doAccessibleAction(std::string_view id, int index) = 0;
    // Serves `source` in every wait of the loop from now on (null: none).
    virtual void setWaitSource(WaitSource* source) = 0;
};

// Publishes the application's windows to assistive technologies (screen readers). The
// application drives it: it is told when the main form is shown, of each change as it
// happens, and when the form goes; everything else it reads from the host's snapshot when it
// is asked. A publisher that finds nobody to publish to stays silent and costs nothing further.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The main form's first frame is out; `host` outlives the call to formClosing.
    virtual void formShown(AccessibleHost& host) = 0;
    virtual void formClosing() = 0;
    virtual void changed(const AccessibleUpdate& update) = 0;
    // Whether changes are wanted now (someone may hear of them); while not, the application
    // does not describe them.
    [[nodiscard]] virtual bool wantsChanges() const { return true; }
};

} // namespace toolkit
