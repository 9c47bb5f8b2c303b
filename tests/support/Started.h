#pragma once

#include "graphics/Library.h"

#include <gtest/gtest.h>

#include <optional>

// Runs each test with the graphics library started, and checks that the test left no
// wrapper object behind before the library shuts down. A fixture that tears down more
// (a form, a region pair) does so first and then calls Started::TearDown.
class Started : public ::testing::Test {
protected:
    void SetUp() override {
        library_.emplace();
        ASSERT_EQ(library_->status(), graphics::Status::Ok);
    }
    void TearDown() override {
        EXPECT_EQ(graphics::liveObjects(), graphics::LiveObjects{});
        library_.reset();
    }

private:
    std::optional<graphics::LibraryGuard> library_;
};
