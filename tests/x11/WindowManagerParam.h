#pragma once

#include <gtest/gtest.h>

#include <string>

namespace x11test {

// The parameter of the X suites: every case runs once on a bare server and once under openbox.
enum class Manager { Bare, Openbox };

inline std::string managerName(const testing::TestParamInfo<Manager>& info) {
    return info.param == Manager::Bare ? "NoWindowManager" : "Openbox";
}

} // namespace x11test
