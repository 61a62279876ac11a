#pragma once

// What a RIFF (or RF64) WAV file's header says, read before the file is decoded,
// so that a header whose fields disagree with each other or with the file is
// refused with what is wrong, and a recording that was never finished (its sizes
// never filled in, or the file cut short) is known for what it is.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace lumeto::render
{

struct WavHeader
{
    bool hasFormat = false;
    std::uint32_t formatSize = 0;
    std::uint16_t formatTag = 0;      // 1 PCM, 3 float, 0xfffe extensible
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::int64_t bitsPerSampleAt = 0; // where in the file that field is
    std::uint16_t validBits = 0;      // extensible only
    std::uint32_t subFormat = 0;      // extensible only: 1 PCM, 3 float
    bool knownSubFormat = false;      // the extensible GUID is the standard one

    std::uint64_t riffEnd = 0;        // where the RIFF chunk's size says the file ends

    bool hasData = false;
    bool dataBeforeFormat = false;
    std::int64_t dataStart = 0;
    std::uint64_t dataSize = 0;
    // A recording never finished: its data size 0xffffffff, or both sizes 0, the
    // placeholders recorders write until they close the file.
    bool sizeUnknown = false;
    std::int64_t dataSizeAt = 0;      // where in the file the data chunk's size is
    std::int64_t fileSize = 0;

    bool isFloat() const { return formatTag == 3 || (formatTag == 0xfffe && subFormat == 3); }

    // Integer samples are held in whole bytes, a 12-bit sample in two, its bits
    // at the top (so read as the container's width it has its own value).
    int containerBits() const { return isFloat() ? bitsPerSample : (bitsPerSample + 7) / 8 * 8; }
};

// Nothing for a stream that is not a RIFF or RF64 WAVE file.
std::optional<WavHeader> readWavHeader (juce::InputStream& in);

// What keeps the file from being read as its header says, in words that finish
// "cannot read input 'x': "; empty when nothing does.
juce::String problemWith (const WavHeader& header);

// The whole frames the file holds: the header's count, or fewer when the file
// ends sooner.
std::int64_t framesPresent (const WavHeader& header);

} // namespace lumeto::render
