#pragma once

// The window size as the processor keeps it: one 64-bit word, width in the low
// half and height in the high half. The editor stores both in one store and the
// state saver reads both from one load, so a save on another thread never pairs
// a new width with an old height.

#include <cstdint>

namespace lumeto
{

struct EditorSize
{
    int width = 0;
    int height = 0;
};

constexpr std::uint64_t packEditorSize (int width, int height) noexcept
{
    return (std::uint64_t) (std::uint32_t) width | ((std::uint64_t) (std::uint32_t) height << 32);
}

constexpr EditorSize unpackEditorSize (std::uint64_t word) noexcept
{
    return { (int) (std::uint32_t) (word & 0xffffffffu), (int) (std::uint32_t) (word >> 32) };
}

// Both halves from a single load of the word (a std::atomic, or anything with load()).
template <typename Word>
EditorSize loadEditorSize (const Word& word) noexcept
{
    return unpackEditorSize (word.load());
}

} // namespace lumeto
