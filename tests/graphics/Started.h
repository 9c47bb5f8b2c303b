#pragma once

#include "graphics/Library.h"

#include <gtest/gtest.h>

// Runs each test between a start-up and a shutdown of the library, and checks that the
// test left no wrapper object behind.
class Started : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GdiplusStartup(&token_, &input_, nullptr), graphics::Status::Ok); }
    void TearDown() override {
        EXPECT_EQ(graphics::liveObjects(), graphics::LiveObjects{});
        GdiplusShutdown(token_);
    }

private:
    ULONG_PTR token_ = 0;
    GdiplusStartupInput input_;
};
