#include "plugin/NumberText.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace lumeto
{

namespace
{
    // The length of the white-space character at the start of the text, or 0. White
    // space is Unicode's, decoded from UTF-8 here, so what counts as a space does
    // not change with the locale the host runs in.
    size_t whiteSpaceLength (std::string_view text) noexcept
    {
        if (text.empty())
            return 0;

        const auto byte = [&] (size_t i) { return i < text.size() ? (unsigned char) text[i] : 0u; };
        const unsigned first = byte (0);

        if (first == ' ' || (first >= '\t' && first <= '\r'))
            return 1;

        if (first == 0xc2 && (byte (1) == 0x85 || byte (1) == 0xa0))               // U+0085, U+00A0
            return 2;

        if (first == 0xe1 && byte (1) == 0x9a && byte (2) == 0x80)                 // U+1680
            return 3;

        if (first == 0xe2 && byte (1) == 0x80)
        {
            const unsigned third = byte (2);
            if ((third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf)
                return 3;                                                          // U+2000..200A, U+2028, U+2029, U+202F
        }

        if ((first == 0xe2 && byte (1) == 0x81 && byte (2) == 0x9f)                // U+205F
            || (first == 0xe3 && byte (1) == 0x80 && byte (2) == 0x80))            // U+3000
            return 3;

        return 0;
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    bool startsWithWord (std::string_view text, std::string_view lowerCaseWord) noexcept
    {
        if (text.size() < lowerCaseWord.size())
            return false;

        for (size_t i = 0; i < lowerCaseWord.size(); ++i)
        {
            const char c = text[i];
            const char lower = (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
            if (lower != lowerCaseWord[i])
                return false;
        }

        return true;
    }

    std::string_view skipSpace (std::string_view text) noexcept
    {
        while (const size_t length = whiteSpaceLength (text))
            text.remove_prefix (length);
        return text;
    }
}

double readLeadingNumber (std::string_view text, size_t* charactersRead) noexcept
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const size_t fullLength = text.size();
    size_t unused = 0;
    size_t& read = charactersRead != nullptr ? *charactersRead : unused;
    read = 0;

    text = skipSpace (text);

    bool negative = false;
    if (! text.empty() && (text[0] == '-' || text[0] == '+'))
    {
        negative = text[0] == '-';
        text.remove_prefix (1);
    }

    const size_t numberStart = fullLength - text.size();

    if (startsWithWord (text, "nan"))
    {
        read = numberStart + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }

    if (startsWithWord (text, "inf"))
    {
        read = numberStart + 3;
        return negative ? -infinity : infinity;
    }

    // Mantissa: digits with at most one decimal point, and at least one digit.
    size_t end = 0;
    int digits = 0;
    int magnitude = 0;          // decimal places before the point, counted from the first non-zero digit
    bool seenNonZero = false;
    bool seenPoint = false;
    int zerosAfterPoint = 0;    // zeros between the point and the first non-zero digit

    for (; end < text.size(); ++end)
    {
        const char c = text[end];

        if (isDigit (c))
        {
            ++digits;
            if (c != '0')
                seenNonZero = true;
            if (! seenPoint && seenNonZero && magnitude < std::numeric_limits<int>::max())
                ++magnitude;
            if (seenPoint && ! seenNonZero && zerosAfterPoint < std::numeric_limits<int>::max())
                ++zerosAfterPoint;
        }
        else if (c == '.' && ! seenPoint)
        {
            seenPoint = true;
        }
        else
        {
            break;
        }
    }

    if (digits == 0)
        return 0.0;

    // Exponent: only when at least one digit follows the 'e' and its sign.
    long long exponent = 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
    {
        size_t pos = end + 1;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            negativeExponent = text[pos++] == '-';

        if (pos < text.size() && isDigit (text[pos]))
        {
            for (; pos < text.size() && isDigit (text[pos]); ++pos)
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (text[pos] - '0');

            if (negativeExponent)
                exponent = -exponent;
            end = pos;
        }
    }

    read = numberStart + end;

    if (! seenNonZero)
        return negative ? -0.0 : 0.0;

    double value = 0.0;
    const auto result = std::from_chars (text.data(), text.data() + end, value, std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
    {
        // Out of range either way: the position of the first significant digit
        // tells which. The largest double is below 1e309, the smallest above 1e-325.
        const long long leadingPower = seenPoint && magnitude == 0 ? -(long long) zerosAfterPoint : (long long) magnitude;
        value = leadingPower + exponent > 0 ? infinity : 0.0;
    }
    else if (result.ec != std::errc())
    {
        value = 0.0;
    }

    return negative ? -value : value;
}

int readLeadingInteger (std::string_view text) noexcept
{
    text = skipSpace (text);

    bool negative = false;
    if (! text.empty() && (text[0] == '-' || text[0] == '+'))
    {
        negative = text[0] == '-';
        text.remove_prefix (1);
    }

    long long value = 0;
    constexpr long long limit = (long long) std::numeric_limits<int>::max() + 1;

    for (size_t i = 0; i < text.size() && isDigit (text[i]); ++i)
        value = std::min (value * 10 + (text[i] - '0'), limit);

    if (negative)
        return (int) -value;

    return (int) std::min (value, (long long) std::numeric_limits<int>::max());
}

} // namespace lumeto
