/*
 * Checks the output paths, sets the processor's channel layout, and either writes the state alone
 * or runs a whole render. For a render, the checks that can refuse it come before the session is
 * built, since its constructor prepares the processor and sets up the WAV writer. The session then
 * renders stretch by stretch, and commits after the last one. It holds references to the options,
 * processor, source, schedule and outputs, so they must outlive it, while the play head, window
 * and WAV writer are its own.
 */
#include "tools/render/RenderSession.h"

#include "tools/render/Progress.h"
#include "tools/render/RenderError.h"

namespace lumeto::render
{

namespace
{

// Leaves the file written but not committed, in the caller's optional, so that the caller decides
// what it is committed together with.
void writeState (LumetoProcessor& processor, std::optional<AtomicFile>& file, const OutputFile& output)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    file.emplace (output);
    file->write (state.getData(), state.getSize());
}

} // namespace

RenderOutputs checkOutputs (const Options& options)
{
    RenderOutputs outputs;
    std::vector<NamedFile> named, inputs;
    auto check = [&] (std::optional<OutputFile>& output, const char* option, const juce::String& path)
    {
        // An option not given leaves its optional empty, and the later steps take that to mean the
        // output is not wanted.
        if (path.isEmpty())
            return;
        output = checkOutput (option, path);
        named.push_back ({ output->option, output->identity });
    };
    check (outputs.audio, "--out", options.outputPath);
    check (outputs.snapshot, "--snapshot", options.snapshotPath);
    check (outputs.state, "--state-out", options.stateOutPath);

    if (options.inputPath.isNotEmpty())
        inputs.push_back (inputNamed ("--in", options.inputPath));
    if (options.stateInPath.isNotEmpty())
        inputs.push_back (inputNamed ("--state-in", options.stateInPath));
    refuseSameFiles (inputs, named);
    return outputs;
}

void setChannelLayout (LumetoProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        fail ("the processor refused the channel layout");
}

void writeStateOnly (LumetoProcessor& processor, const RenderOutputs& outputs)
{
    if (! outputs.state)
        return;
    std::optional<AtomicFile> stateOut;
    writeState (processor, stateOut, *outputs.state);
    commitTogether ({ &*stateOut });
}

void renderAndCommit (const Options& options, const StartingSettings& settings, LumetoProcessor& processor,
                      RenderSource& source, const RenderOutputs& outputs)
{
    // The channel count here must be worked out as in the session's constructor, or the size
    // checked is not the size written.
    if (outputs.audio && ! WavWriter::fits (source.numChannels == 1 ? 1 : 2, source.length))
        fail ("the output is too long for a WAV file (4 GB at most)");

    ChangeSchedule changes (options, processor, source.sampleRate);
    // A refused change ends the run here, before the session exists and any output is begun.
    changes.rehearse (settings);
    changes.warnAfterTheEnd (source.length, source.sampleRate);
    // Sync counts as ever on if it is on now or if a timed change sets it. The change's value is
    // not looked at, so one that turns Sync off counts too.
    const bool syncOn = processor.syncValue != nullptr && processor.syncValue->load() > 0.5f;
    warnAboutThePlayHead (options, syncOn || changes.sets (lumeto::ParamIDs::sync), source.length, source.sampleRate);

    RenderSession session (options, processor, source, changes, outputs);
    session.renderBlocks();
    session.commitOutputs();
}

RenderSession::RenderSession (const Options& opts, LumetoProcessor& proc, RenderSource& src, ChangeSchedule& schedule,
                              const RenderOutputs& files)
    : options (opts), processor (proc), source (src), changes (schedule), outputs (files),
      playHead (opts, src.sampleRate)
{
    processor.setPlayHead (&playHead);
    // The block size given here is the upper limit for every later block; renderBlocks may pass
    // shorter ones but no longer ones.
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.blockSize);
    processor.prepareToPlay (source.sampleRate, options.blockSize);

    // The window lives through the render, so its phase screen sees the audio.
    if (outputs.snapshot)
        window.emplace (processor, options.snapshotWidth, options.snapshotScale.value_or (1.0f), source.sampleRate);
    if (outputs.audio)
        wav.emplace (*outputs.audio, source.numChannels == 1 ? 1 : 2, source.sampleRate, source.length);
}

void RenderSession::renderBlocks()
{
    // One buffer of a full block serves every stretch, and a shorter stretch uses only its start.
    juce::AudioBuffer<float> audio (source.numChannels, options.blockSize);
    bool bypassed = false;
    Progress progress (source.length);

    for (juce::int64 position = 0; position < source.length;)
    {
        // Due changes go first, which leaves nextSample() past the position, so each stretch has
        // at least one sample and the loop moves on. With blocks of 512 and a change at sample
        // 700, the stretches are 0 to 512, 512 to 700 and 700 to 1212: a split starts a new block
        // rather than returning to the old grid.
        changes.applyDue (position, processor, bypassed);
        const auto end = std::min ({ source.length, position + options.blockSize, changes.nextSample() });
        renderStretch (audio, position, (int) (end - position), bypassed);
        position = end;
        if (window)
            window->advanceTo (position);
        progress.update (position);
    }
    processor.releaseResources();
}

void RenderSession::renderStretch (juce::AudioBuffer<float>& audio, juce::int64 position, int length, bool bypassed)
{
    juce::MidiBuffer midi;
    source.read (audio, length);
    // A view of the same channel memory, cut to the stretch. The processor sees exactly this many
    // samples, not old ones left after them, and its output lands in audio, where the WAV writer
    // finds it.
    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, length);
    // Set before processing, as the processor may ask for the position during the block.
    playHead.samplePosition = position;

    if (bypassed)
        processor.processBlockBypassed (block, midi);
    else
        processor.processBlock (block, midi);

    if (wav)
        wav->write (audio, length);
}

void RenderSession::commitOutputs()
{
    std::optional<AtomicFile> snapshot, stateOut;
    if (window)
    {
        snapshot.emplace (*outputs.snapshot);
        const auto picture = window->picture();
        // An empty picture means the PNG could not be made. Failing here comes before
        // commitTogether, so no output has replaced its target yet.
        if (picture.isEmpty())
            fail ("cannot write " + inQuotes (options.snapshotPath));
        snapshot->write (picture.getData(), picture.getSize());
    }
    window.reset();
    if (outputs.state)
        writeState (processor, stateOut, *outputs.state);

    // These pointers refer to files owned by the WAV writer and the optionals above, which must
    // stay alive until the commit returns.
    std::vector<AtomicFile*> written;
    if (wav)
        written.push_back (&wav->getFile());
    if (snapshot)
        written.push_back (&*snapshot);
    if (stateOut)
        written.push_back (&*stateOut);
    commitTogether (written);
}

} // namespace lumeto::render
