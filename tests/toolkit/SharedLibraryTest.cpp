#include "toolkit/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

double (*cosine)(double) = nullptr;
double (*absent)(double) = nullptr;

// What a window system's library that cannot be used is said to lack: the file, and the
// function where the file is there.
TEST(SharedLibrary, SaysWhichFileOrFunctionIsMissingAndSetsAllOrNone) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<toolkit::LibraryFunction> functions;
        std::vector<std::string> said;   // empty: loaded
    };
    const Case cases[] = {
        {"no such file", "libregion-demo-absent.so.0", {}, {"libregion-demo-absent.so.0", "cannot open"}},
        {"a function missing after one found", "libm.so.6",
         {{"cos", &cosine}, {"region_demo_absent", &absent}},
         {"libm.so.6", "region_demo_absent"}},
        {"every function there", "libm.so.6", {{"cos", &cosine}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cosine = nullptr;
        const auto problem = toolkit::loadLibrary(c.file, c.functions);
        ASSERT_EQ(problem.has_value(), !c.said.empty()) << problem.value_or("");
        for (const std::string& word : c.said) EXPECT_NE(problem->find(word), std::string::npos) << *problem;
        if (problem) {
            // None is set unless all are: a pointer that loads its library on its first call
            // must not be swapped for a function whose siblings are missing.
            EXPECT_EQ(cosine, nullptr);
        } else {
            ASSERT_NE(cosine, nullptr);
            EXPECT_EQ(cosine(0.0), 1.0);
        }
    }
    EXPECT_EQ(absent, nullptr);
}

} // namespace
