#include "tools/render/RenderSource.h"

#include "tools/render/Files.h"
#include "tools/render/RenderError.h"
#include "tools/render/WavHeader.h"

#include <algorithm>
#include <vector>

namespace lumeto::render
{

namespace
{

// A WAV file's header, checked before the file is decoded; nothing for another format.
std::optional<WavHeader> checkedWavHeader (const juce::File& file, const juce::String& given)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    const auto header = readWavHeader (in);
    if (header)
        if (const auto problem = problemWith (*header); problem.isNotEmpty())
            fail ("cannot read input " + inQuotes (given) + ": " + problem);
    return header;
}

// A file as it is but for a few fields of its header given anew: a PCM WAV's
// sample width as its samples' container width, which is how the framework's
// reader reads 12-bit samples (or any that do not fill their bytes) right; an
// unfinished recording's sizes as what is there, which it reads then.
class HeaderPatchedStream final : public juce::InputStream
{
public:
    struct Field
    {
        juce::int64 at;
        std::uint32_t value;
        int bytes;
    };

    HeaderPatchedStream (std::unique_ptr<juce::InputStream> file, std::vector<Field> newFields)
        : source (std::move (file)), fields (std::move (newFields)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read (destination, maxBytes);
        for (const auto& field : fields)
            for (juce::int64 k = std::max (start, field.at); k < std::min (start + got, field.at + field.bytes); ++k)
                static_cast<char*> (destination)[k - start] = (char) (field.value >> (8 * (k - field.at)));
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<Field> fields;
};

std::unique_ptr<juce::InputStream> streamFor (const juce::File& file, const std::optional<WavHeader>& wav)
{
    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    if (stream == nullptr || ! wav)
        return stream;

    std::vector<HeaderPatchedStream::Field> fields;
    if (wav->containerBits() != wav->bitsPerSample)
        fields.push_back ({ wav->bitsPerSampleAt, (std::uint32_t) wav->containerBits(), 2 });
    if (wav->sizeUnknown)
    {
        const auto present = (std::uint64_t) framesPresent (*wav) * wav->blockAlign;
        const auto largest = (std::uint64_t) 0xffffffffu;
        fields.push_back ({ 4, (std::uint32_t) std::min (largest, (std::uint64_t) wav->fileSize - 8), 4 });
        fields.push_back ({ wav->dataSizeAt, (std::uint32_t) std::min (largest, present), 4 });
    }
    if (fields.empty())
        return stream;
    return std::make_unique<HeaderPatchedStream> (std::move (stream), std::move (fields));
}

juce::String secondsText (juce::int64 frames, double rate) { return juce::String ((double) frames / rate, 3) + " s"; }

} // namespace

RenderSource::RenderSource (const Options& options)
{
    if (options.inputPath.isNotEmpty())
    {
        openInput (options.inputPath);
        return;
    }
    sampleRate = options.demoRate.value_or (Options::defaultRate);
    demoSeconds = options.demoSeconds.value_or (Options::defaultSeconds);
    numChannels = 2;
    length = DemoSignal::lengthOf (sampleRate, demoSeconds);
}

void RenderSource::openInput (const juce::String& inputPath)
{
    checkInput ("--in", inputPath);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (inputPath);
    const auto wav = checkedWavHeader (file, inputPath);
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (streamFor (file, wav)));
    if (reader == nullptr)
        fail ("cannot read input " + inQuotes (inputPath) + ": not a WAV, AIFF or FLAC file");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail ("input " + inQuotes (inputPath) + " has " + juce::String (reader->numChannels) + " channels; Lumeto takes mono or stereo");
    // A rate outside what a session can have would drive the engines far from
    // anything they are made for.
    if (! (reader->sampleRate >= Options::lowestRate && reader->sampleRate <= Options::highestRate))
        fail ("input " + inQuotes (inputPath) + " has a sample rate of " + juce::String (reader->sampleRate)
              + " Hz; Lumeto renders 8000 to 768000 Hz");
    sampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    length = reader->lengthInSamples;
    if (! wav)
        return;

    // A recording never finished (its length never written, or the file cut
    // short by a copy that stopped or a recorder that crashed): what is there is
    // rendered, and the tool says where it ends.
    const auto present = framesPresent (*wav);
    if (wav->sizeUnknown)
        warn ("input " + inQuotes (inputPath) + " is an unfinished recording (its header gives no length); it ends at "
              + secondsText (present, sampleRate) + ", and what is there is rendered");
    else if (present < length)
        warn ("input " + inQuotes (inputPath) + " ends at " + secondsText (present, sampleRate) + ", before the "
              + secondsText (length, sampleRate) + " its header gives; what is there is rendered");
    length = std::min<juce::int64> (length, present);
}

void RenderSource::read (juce::AudioBuffer<float>& buffer, int count)
{
    if (reader == nullptr && ! demo)
        demo.emplace (sampleRate, demoSeconds);
    if (demo)
        demo->fill (buffer, count);
    else if (! reader->read (&buffer, 0, count, position, true, true))
        fail ("cannot read the input at sample " + juce::String (position));
    position += count;
}

} // namespace lumeto::render
