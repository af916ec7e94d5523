#pragma once
// Small text helpers the tests share.
#include <string>
#include <string_view>

namespace kb::test {

// The stem followed by the number, as "c42". Built by appending: GCC 12 in an optimised build
// warns falsely (-Wrestrict) on `"c" + std::to_string(n)`.
inline std::string Numbered(std::string_view stem, long long n) {
    std::string s(stem);
    s += std::to_string(n);
    return s;
}

} // namespace kb::test
