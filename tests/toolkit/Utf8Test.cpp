/*
 * Runs one table of byte strings through both the strict and the lenient UTF-8 to UTF-16
 * conversion.
 */
#include "toolkit/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, DecodesWellFormedTextAndRejectsOrReplacesTheRest) {
    struct Case {
        const char* name;
        std::string in;
        bool valid;
        // One U+FFFD stands for each byte of a malformed sequence: the surrogate's three bytes
        // give three.
        std::u16string lenient;
    };
    const Case cases[] = {
        {"ascii", "Form1", true, u"Form1"},
        {"full-width letters", "\xEF\xBC\xAD\xEF\xBC\xB3", true, u"\uFF2D\uFF33"},
        {"beyond the basic plane", "\xF0\x9F\x99\x82", true, u"\U0001F642"},
        {"truncated", "A\xE3\x81", false, u"A\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "\x80x", false, u"\uFFFDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand so that a conversion that appends to its output fails the comparison
        // below.
        std::u16string strict = u"stale";
        EXPECT_EQ(toolkit::utf8ToUtf16(c.in, strict), c.valid);
        // What a rejected input leaves in strict is not checked.
        if (c.valid) {
            EXPECT_EQ(strict, c.lenient);
        }
        EXPECT_EQ(toolkit::utf8ToUtf16Lenient(c.in), c.lenient);
    }
}

} // namespace
