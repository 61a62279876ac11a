/*
 * Writes the complete header in the constructor, then appends each block of audio as interleaved
 * 32-bit words. The header isn't revisited, so the counts passed to write must add up to the
 * frames announced, and fits must hold beforehand because the constructor narrows sizes unchecked.
 */
#include "tools/render/WavWriter.h"

#include <cstring>

namespace lumeto::render
{

WavWriter::WavWriter (const OutputFile& output, int channels, double sampleRate, juce::int64 frames)
    : file (output), numChannels (channels)
{
    const auto dataBytes = (juce::uint32) ((juce::uint64) frames * (juce::uint64) channels * 4);
    const auto rate = (juce::uint32) juce::roundToInt (sampleRate);
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    // Everything after the first 8 bytes: 1000 stereo frames make 8000 data bytes and a RIFF size
    // of 8050.
    header.writeInt ((int) (4 + (8 + 18) + (8 + 4) + (8 + dataBytes)));
    header.write ("WAVE", 4);
    header.write ("fmt ", 4);
    header.writeInt (18);
    header.writeShort (3); // IEEE float
    header.writeShort ((short) channels);
    header.writeInt ((int) rate);
    header.writeInt ((int) (rate * (juce::uint32) channels * 4));
    header.writeShort ((short) (channels * 4));
    header.writeShort (32);
    header.writeShort (0);
    header.write ("fact", 4);
    header.writeInt (4);
    header.writeInt ((int) frames);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);
    file.write (header.getData(), header.getDataSize());
}

bool WavWriter::fits (int channels, juce::int64 frames)
{
    // The 64 spare bytes cover the 50 that the RIFF size adds to the data.
    return (juce::uint64) frames * (juce::uint64) channels * 4 <= 0xffffffffull - 64;
}

// Needs at least numChannels channels and count samples in audio.
void WavWriter::write (const juce::AudioBuffer<float>& audio, int count)
{
    // Little-endian, whatever the machine.
    interleaved.resize ((size_t) count * (size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = audio.getReadPointer (ch);
        for (int k = 0; k < count; ++k)
        {
            juce::uint32 bits;
            std::memcpy (&bits, in + k, sizeof bits);
            interleaved[(size_t) k * (size_t) numChannels + (size_t) ch] = juce::ByteOrder::swapIfBigEndian (bits);
        }
    }
    file.write (interleaved.data(), interleaved.size() * sizeof (juce::uint32));
}

} // namespace lumeto::render
