#pragma once

// Bit-for-bit comparison of two stereo signals, for tests that expect a format or
// a host to play exactly what the processor plays.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumeto::test
{

struct FramesThatDiffer
{
    size_t count = 0;
    size_t first = 0; // the first that differs; the length when none does
};

// Over the first `length` frames of both signals.
inline FramesThatDiffer framesThatDiffer (const std::vector<float>& leftA, const std::vector<float>& rightA,
                                          const std::vector<float>& leftB, const std::vector<float>& rightB, size_t length)
{
    FramesThatDiffer result { 0, length };
    for (size_t k = 0; k < length; ++k)
        if (leftA[k] != leftB[k] || rightA[k] != rightB[k])
        {
            ++result.count;
            result.first = std::min (result.first, k);
        }
    return result;
}

} // namespace lumeto::test
