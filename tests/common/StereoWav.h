/*
 * Moves two float channels between memory and one WAV layout: interleaved 32-bit float frames at
 * the caller's rate. Writing puts down a fixed 44-byte header and then the frames; reading loads
 * the whole file, keeps what the fmt chunk says and fills the channels once the data chunk comes.
 * Numbers and samples are copied as raw bytes in the machine's own order, which is the WAV order
 * on little-endian machines.
 */
#pragma once

// Stereo audio in 32-bit float WAV files, for tests that hand audio to a program
// and read its output back.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumeto::test
{

// Both channels must be equally long: size() looks at left alone, and writeWav indexes right with
// it.
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// 32-bit float WAV, stereo, at a whole-number rate.
inline void writeWav (const std::string& path, const Stereo& audio, double sampleRate = 48000.0)
{
    const uint32_t dataBytes = (uint32_t) (audio.size() * 2 * sizeof (float));
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };

    // The RIFF size counts all that follows it, so 100 frames (800 data bytes) give 836.
    out.write ("RIFF", 4); u32 (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4); u32 (16);
    // Format 3 is float; at 48000 Hz the bytes per second come to 384000.
    u16 (3); u16 (2); u32 ((uint32_t) sampleRate); u32 ((uint32_t) sampleRate * 8); u16 (8); u16 (32);
    out.write ("data", 4); u32 (dataBytes);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        out.write (reinterpret_cast<const char*> (&audio.left[i]), 4);
        out.write (reinterpret_cast<const char*> (&audio.right[i]), 4);
    }
}

// Walks the RIFF chunks rather than assuming where "data" sits: the tool writes
// an 18-byte fmt chunk and a fact chunk before it.
inline bool readWav (const std::string& path, Stereo& audio, std::string& error, double sampleRate = 48000.0)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    auto u32 = [&] (size_t at) { uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };
    auto u16 = [&] (size_t at) { uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };

    // The length is tested first to keep memcmp within the buffer; a file that did not open is
    // empty and also fails here.
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return error = path + " is not a RIFF WAVE file", false;

    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = u32 (at + 4);
        const auto body = at + 8;
        if (body + size > bytes.size())
            return error = "truncated chunk in " + path, false;

        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = u16 (body);
            channels = u16 (body + 2);
            rate = u32 (body + 4);
            bits = u16 (body + 14);
            if (format == 0xfffe && size >= 26) // extensible: the real format is the sub-format's first two bytes
                format = u16 (body + 24);
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            // The zeros set above make a data chunk that comes before any fmt chunk fail here.
            if (format != 3 || bits != 32 || channels != 2 || rate != (uint32_t) sampleRate)
                return error = path + ": expected stereo 32-bit float at " + std::to_string ((int) sampleRate) + " Hz", false;
            // A trailing part of a frame is dropped: 20 bytes give 2 frames.
            const size_t frames = size / 8;
            audio.left.resize (frames);
            audio.right.resize (frames);
            for (size_t i = 0; i < frames; ++i)
            {
                std::memcpy (&audio.left[i], bytes.data() + body + i * 8, 4);
                std::memcpy (&audio.right[i], bytes.data() + body + i * 8 + 4, 4);
            }
            return true;
        }
        // Chunks are padded to an even length, so a 5-byte body moves on by 6.
        at = body + size + (size & 1);
    }
    return error = "no data chunk in " + path, false;
}

} // namespace lumeto::test
