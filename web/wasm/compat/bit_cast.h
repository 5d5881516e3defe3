// Force-included into the libraries where the C++ library lacks std::bit_cast (Debian's
// emscripten 3.1.6 ships a libc++ without it). The compiler's builtin does the same thing.
#pragma once

#include <version>

namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast needs types of one size");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
