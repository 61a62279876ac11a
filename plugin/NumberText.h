#pragma once

// Reading numbers out of text the same way everywhere: saved states, parameter
// text entry and the render tool's options. The reading follows the framework's
// text form for numbers (white space skipped, the leading number read, anything
// after it ignored, no number reading 0), but it does not depend on the C
// library's locale and cannot overflow on a long exponent.

#include <cstddef>
#include <limits>
#include <string_view>

namespace lumeto
{

// The leading decimal number of the text after white space: an optional sign,
// digits with an optional decimal point, an optional exponent. "nan" and "inf"
// (any case, after the sign) read as not-a-number and infinity; a number too large
// for a double reads as infinity, one too small as zero. Text without a number
// reads 0. Hexadecimal is not a number here: "0x10" reads 0. The text is UTF-8 and
// white space is Unicode's (U+2003 and U+3000 included), whatever the locale.
// When charactersRead is given, it receives how many bytes the number took, white
// space before it included (0 when there was no number).
double readLeadingNumber (std::string_view text, size_t* charactersRead = nullptr) noexcept;

// Finite values beyond the float range become the largest float of their sign, so
// the value converts to float without an undefined conversion; others pass as they are.
inline double limitToFloatRange (double value) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();
    return value > largest ? largest : (value < -largest ? -largest : value);
}

inline float toFloatLimited (double value) noexcept
{
    return (float) limitToFloatRange (value);
}

// The leading decimal integer after white space, with an optional sign,
// limited to the range of int. Text without digits reads 0.
int readLeadingInteger (std::string_view text) noexcept;

} // namespace lumeto
