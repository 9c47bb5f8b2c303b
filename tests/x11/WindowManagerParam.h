#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace x11test {

// The parameter of the X suites: every case runs once on a bare server and once under openbox.
enum class Manager { Bare, Openbox };

inline std::string nameOf(Manager m) { return m == Manager::Bare ? "NoWindowManager" : "Openbox"; }
inline std::string managerName(const testing::TestParamInfo<Manager>& info) { return nameOf(info.param); }
inline void PrintTo(Manager m, std::ostream* os) { *os << nameOf(m); }

} // namespace x11test
