#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// UTF-8 to UTF-16. Malformed input (bad sequences, overlong forms, surrogates, beyond
// U+10FFFF) makes this one answer false.
[[nodiscard]] bool utf8ToUtf16(std::string_view in, std::u16string& out);
// The same, for text that is shown whatever it holds: each malformed byte becomes U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16Lenient(std::string_view in);

} // namespace toolkit
