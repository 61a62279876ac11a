/*
 * Parses a WAV file's chunks into a WavHeader without judging them, then answers questions from
 * that struct alone. readWavHeader walks the chunks up to the audio, handing the format chunk to
 * readFormat. It refuses only a stream that isn't RIFF or RF64 WAVE; other faults stay in the
 * fields for problemWith to put into words. framesPresent weighs the stated data size against the
 * file's real length, so it also works for a file that was cut short.
 */
#include "tools/render/WavHeader.h"

#include <algorithm>
#include <limits>
#include <cstring>

namespace lumeto::render
{

namespace
{

bool isId (const char* id, const char* expected) { return std::memcmp (id, expected, 4) == 0; }

// The tail every standard extensible sub-format GUID shares after its format code.
constexpr unsigned char standardGuidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// Expects the stream at the chunk's first content byte and reads fields in file order. The caller
// seeks to the next chunk itself, so returning early is harmless.
void readFormat (juce::InputStream& in, std::uint32_t size, WavHeader& header)
{
    // Set before the size test, so problemWith can tell a format chunk that is too short from none
    // at all.
    header.hasFormat = true;
    header.formatSize = size;
    if (size < 16)
        return;
    // readShort is signed; the cast keeps 0xfffe from becoming -2 and missing its comparisons.
    header.formatTag = (std::uint16_t) in.readShort();
    header.channels = (std::uint16_t) in.readShort();
    header.sampleRate = (std::uint32_t) in.readInt();
    header.byteRate = (std::uint32_t) in.readInt();
    header.blockAlign = (std::uint16_t) in.readShort();
    // Taken before the read moves past the field: 34 when the format chunk comes first (12 + 8 +
    // 14).
    header.bitsPerSampleAt = in.getPosition();
    header.bitsPerSample = (std::uint16_t) in.readShort();
    // The extensible fields end at byte 40 (16 + 2 + 2 + 4 + 16); a shorter chunk leaves them at
    // their defaults.
    if (header.formatTag != 0xfffe || size < 40)
        return;
    in.readShort(); // the extension's size
    header.validBits = (std::uint16_t) in.readShort();
    in.readInt();   // the speaker positions
    header.subFormat = (std::uint32_t) in.readInt();
    // Zero-filled so that a short read compares as a mismatch, not against stray memory.
    unsigned char tail[12] {};
    in.read (tail, sizeof tail);
    header.knownSubFormat = std::memcmp (tail, standardGuidTail, sizeof tail) == 0;
}

} // namespace

std::optional<WavHeader> readWavHeader (juce::InputStream& in)
{
    WavHeader header;
    header.fileSize = in.getTotalLength();
    char id[4];
    if (in.read (id, 4) != 4 || ! (isId (id, "RIFF") || isId (id, "RF64")))
        return std::nullopt;
    const bool rf64 = isId (id, "RF64");
    // The stated size leaves out the first 8 bytes. RF64 gets the maximum, so problemWith's test
    // of the RIFF end can't refuse it.
    header.riffEnd = rf64 ? std::numeric_limits<std::uint64_t>::max() : 8 + (std::uint64_t) (std::uint32_t) in.readInt();
    if (rf64)
        in.readInt();
    if (in.read (id, 4) != 4 || ! isId (id, "WAVE"))
        return std::nullopt;

    std::uint64_t rf64DataSize = 0;
    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            break;
        const auto size = (std::uint32_t) in.readInt();
        const auto start = in.getPosition();
        if (isId (id, "ds64") && size >= 28)
        {
            // The 64-bit RIFF size comes first and is skipped; the data size follows.
            in.readInt64();
            rf64DataSize = (std::uint64_t) in.readInt64();
        }
        else if (isId (id, "fmt "))
        {
            readFormat (in, size, header);
        }
        else if (isId (id, "data"))
        {
            header.hasData = true;
            header.dataBeforeFormat = ! header.hasFormat;
            header.dataStart = start;
            header.dataSizeAt = start - 4;
            // A zero data size counts as unfinished only if the RIFF size is zero too (riffEnd 8);
            // otherwise it is a finished file with no audio.
            header.sizeUnknown = ! rf64 && (size == 0xffffffffu || (size == 0 && header.riffEnd == 8));
            header.dataSize = rf64 && size == 0xffffffffu ? rf64DataSize : size;
            break;
        }
        // Chunks are padded to even length: 25 bytes starting at 20 put the next chunk at 46.
        // Seeking from start makes it irrelevant how much the branches read.
        in.setPosition (start + size + (size & 1));
    }
    return header;
}

// Returns the first problem found, and the order matters: later checks rely on earlier ones having
// passed.
juce::String problemWith (const WavHeader& h)
{
    const juce::String bits (h.bitsPerSample), channels (h.channels);
    if (! h.hasFormat || h.dataBeforeFormat)
        return "its WAV header has no format chunk before the audio";
    if (h.formatSize < 16)
        return "its WAV format chunk is " + juce::String (h.formatSize) + " bytes, shorter than the 16 every format chunk has";
    if (h.formatTag != 1 && h.formatTag != 3 && h.formatTag != 0xfffe)
        return "its WAV header gives format " + juce::String (h.formatTag) + ", not PCM or floating point, which lumeto-render reads";
    if (h.formatTag == 0xfffe && h.formatSize < 40)
        return "its WAV format chunk is " + juce::String (h.formatSize) + " bytes, shorter than the 40 an extensible format takes";
    if (h.formatTag == 0xfffe && ! (h.knownSubFormat && (h.subFormat == 1 || h.subFormat == 3)))
        return "its WAV header gives an extensible format that is not PCM or floating point, which lumeto-render reads";
    if (! h.hasData)
        return "its WAV header has no data chunk";
    // A reader stops at the RIFF chunk's end, so it would find no audio.
    if (! h.sizeUnknown && h.riffEnd <= (std::uint64_t) h.dataStart - 8)
        return "its RIFF size says the file ends at byte " + juce::String ((juce::int64) h.riffEnd) + ", before its data chunk at byte "
               + juce::String (h.dataStart - 8);
    if (h.channels == 0)
        return "its WAV header gives 0 channels";
    if (h.sampleRate == 0)
        return "its WAV header gives a sample rate of 0 Hz";
    if (h.isFloat() && h.bitsPerSample == 64)
        return "it holds 64-bit floating-point samples, which lumeto-render does not read; convert it to 32-bit floating point";
    if (h.isFloat() && h.bitsPerSample != 32)
        return "its WAV header gives " + bits + "-bit floating-point samples, where there are 32 or 64";
    if (! h.isFloat() && (h.bitsPerSample < 1 || h.bitsPerSample > 32))
        return "its WAV header gives " + bits + "-bit samples, where PCM has 1 to 32";
    if (h.formatTag == 0xfffe && h.validBits > h.bitsPerSample)
        return "its WAV header gives " + juce::String (h.validBits) + " valid bits in " + bits + "-bit samples";
    // Uses the container's width: 12-bit stereo takes 2 * 16 / 8 = 4 bytes a frame. Passing this
    // also proves blockAlign isn't zero, which the remainder below needs.
    if (const int frameBytes = h.channels * (h.containerBits() / 8); h.blockAlign != frameBytes)
        return "its WAV header gives frames of " + juce::String (h.blockAlign) + " bytes, but " + channels + " channels of "
               + bits + " bits take " + juce::String (frameBytes);
    // Multiplied in 64 bits, so a product too big for the 32-bit field shows as a mismatch instead
    // of wrapping.
    if (const auto expected = (std::uint64_t) h.sampleRate * h.blockAlign; h.byteRate != expected)
        return "its WAV header gives " + juce::String (h.byteRate) + " bytes a second, but " + juce::String (h.sampleRate)
               + " frames a second of " + juce::String (h.blockAlign) + " bytes take " + juce::String ((juce::int64) expected);
    if (! h.sizeUnknown && h.dataSize % h.blockAlign != 0)
        return "its WAV data chunk holds " + juce::String ((juce::int64) h.dataSize) + " bytes, not a whole number of "
               + juce::String (h.blockAlign) + "-byte frames";
    return {};
}

std::int64_t framesPresent (const WavHeader& h)
{
    // Guards the division for headers problemWith would refuse.
    if (h.blockAlign == 0)
        return 0;
    // Clamped before the cast, as a negative difference would turn into a huge unsigned count.
    const auto inFile = (std::uint64_t) std::max<std::int64_t> (0, h.fileSize - h.dataStart);
    const auto bytes = h.sizeUnknown ? inFile : std::min (h.dataSize, inFile);
    // Drops a partial last frame: 1003 bytes in 4-byte frames give 250.
    return (std::int64_t) (bytes / h.blockAlign);
}

} // namespace lumeto::render
