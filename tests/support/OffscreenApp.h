#pragma once

#include "backends/offscreen/OffscreenBackend.h"
#include "toolkit/TApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace testsupport {

// For fixtures that drive an application on the offscreen backend one message at a time.
class OffscreenApp {
protected:
    // A new application on a new backend of `options`; the one before ends first.
    void restart(const backends::OffscreenBackend::Options& options) {
        app.reset();
        auto owned = std::make_unique<backends::OffscreenBackend>(options);
        backend = owned.get();
        app = std::make_unique<TApplication>(std::move(owned));
    }
    void step() { ASSERT_TRUE(app->HandleMessage()); }
    // Opens the window and handles the expose that opening brings.
    void show() {
        app->ShowMainForm();
        step();
    }

    backends::OffscreenBackend* backend = nullptr;   // owned by the application
    std::unique_ptr<TApplication> app;
};

} // namespace testsupport
