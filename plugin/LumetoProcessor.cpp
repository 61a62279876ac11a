/*
 * Connects the host to the engine: it builds the parameters, renders audio in chunks, works out
 * the host's musical position, and saves and restores the state. The audio path reads the
 * parameters through atomic pointers fetched once in the constructor, and takes a new snapshot for
 * each chunk. Only a synced chunk asks the host for its position, and the count of quarter notes
 * carried between blocks lasts only while blocks keep using it. Sync also decides how Speed is
 * written as text, so SyncTextNotice watches the parameter tree and tells the host when those
 * texts change.
 */
#include "plugin/LumetoProcessor.h"

#include "editor/LumetoEditor.h"
#include "plugin/EditorSize.h"
#include "plugin/FactoryPresets.h"
#include "plugin/State.h"

#include <cmath>

namespace
{
    constexpr int defaultEditorWidth = 900;
    constexpr int defaultEditorHeight = 350;
}

LumetoProcessor::LumetoProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameters()),
      editorSize (lumeto::packEditorSize (defaultEditorWidth, defaultEditorHeight))
{
    // These pointers stay valid as long as apvts does. Keeping them spares the audio thread a
    // lookup by name for every chunk.
    syncValue = apvts.getRawParameterValue (lumeto::ParamIDs::sync);

    raw.on = apvts.getRawParameterValue (lumeto::ParamIDs::on);
    raw.model = apvts.getRawParameterValue (lumeto::ParamIDs::model);
    raw.color = apvts.getRawParameterValue (lumeto::ParamIDs::color);
    raw.spread = apvts.getRawParameterValue (lumeto::ParamIDs::spread);
    raw.depth = apvts.getRawParameterValue (lumeto::ParamIDs::depth);
    raw.speed = apvts.getRawParameterValue (lumeto::ParamIDs::speed);
}

LumetoProcessor::~LumetoProcessor()
{
    // Runs in the destructor's body, so the engine, the parameters and the other members still
    // exist during the hold.
    destructionHold.holdFromThisThread (std::chrono::milliseconds (1000));
}

juce::AudioProcessorValueTreeState::ParameterLayout LumetoProcessor::createParameters()
{
    using namespace lumeto;

    const juce::NormalisableRange<float> unitRange (0.0f, 1.0f);

    const auto percentAttributes = juce::AudioParameterFloatAttributes()
                                       .withStringFromValueFunction (percentText)
                                       .withValueFromStringFunction (percentValue);

    // Both functions capture this and read syncValue when they are called. It cannot be copied
    // here, because this function runs while apvts is being constructed, before the constructor's
    // body fetches the pointer.
    const auto speedAttributes = juce::AudioParameterFloatAttributes()
                                     .withStringFromValueFunction ([this] (float value, int) { return speedText (value, syncValue); })
                                     .withValueFromStringFunction ([this] (const juce::String& text) { return speedValue (text, syncValue); });

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // The 1 in each ParameterID is JUCE's version hint, and the order of these lines is the order
    // in which the host sees the parameters.
    parameters.push_back (std::make_unique<SwitchParameter> (juce::ParameterID { ParamIDs::on, 1 }, "ON", true));
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamIDs::model, 1 }, "MODEL", modelNames, 0));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::color, 1 }, "COLOR", unitRange, 0.8f, percentAttributes));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::spread, 1 }, "SPREAD", unitRange, 0.1f, percentAttributes));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::depth, 1 }, "DEPTH", unitRange, 0.5f, percentAttributes));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::speed, 1 }, "SPEED", unitRange, speedDefault, speedAttributes));
    parameters.push_back (std::make_unique<SwitchParameter> (juce::ParameterID { ParamIDs::sync, 1 }, "SYNC", false));

    // The vector owns the parameters through unique_ptr, which cannot be copied, so they are moved
    // into the layout.
    return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
}

const juce::String LumetoProcessor::getName() const
{
    return "Lumeto";
}

lumeto::ChunkControls LumetoProcessor::readControls() const noexcept
{
    // Each value is loaded on its own, so a change made during the reads can show in some fields
    // and not yet in others. The copy then stays fixed for the whole chunk. Switches are floats
    // here and count as on above 0.5.
    lumeto::ChunkControls controls;
    controls.on = raw.on->load();
    controls.model = raw.model->load();
    controls.color = raw.color->load();
    controls.spread = raw.spread->load();
    controls.depth = raw.depth->load();
    controls.speed = raw.speed->load();
    controls.sync = syncValue->load();
    controls.bypassed = bypassed;
    return controls;
}

lumeto::HostPosition LumetoProcessor::readHostPosition (int blockLength)
{
    // Whatever the host does not give keeps its has... flag unset, so the flags have to be read
    // before the values.
    lumeto::HostPosition host;
    bool counting = false;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            host.hasPosition = true;

            if (const auto bpm = position->getBpm())
            {
                host.hasTempo = true;
                host.bpm = *bpm;
            }

            host.isPlaying = position->getIsPlaying();

            // The host's own musical position takes precedence. Using it leaves counting false, so
            // a count kept from earlier blocks ends here.
            if (const auto ppq = position->getPpqPosition())
            {
                host.hasPpqPosition = true;
                host.ppqPosition = *ppq;
            }
            else if (const auto samples = position->getTimeInSamples(); samples && host.hasTempo && host.isPlaying
                                                                         && host.bpm > 0.0 && std::isfinite (host.bpm)
                                                                         && getSampleRate() > 0.0)
            {
                // Some hosts give the tempo and the time in samples but no musical
                // position. The quarter notes are counted block by block, each at
                // its own block's tempo, so a tempo change moves the sweep's rate
                // and never makes it jump; at the start, and after a locate (a
                // block that does not begin where the last one ended), the count
                // starts from the time at the present tempo. Every chunk of a
                // block sees the count at the block's start.
                const double sampleRate = getSampleRate();
                auto& count = countedQuarters;
                // A later chunk of the same block finds the block's start already stored and skips
                // the update, which would otherwise count the block twice.
                if (! (count.valid && *samples == count.blockSample))
                {
                    // Blocks of 512 samples starting at 96000 and then at 96512 continue the
                    // count. One starting at 200000 instead is a locate and begins it anew.
                    const bool continues = count.valid && *samples == count.nextSample;
                    count.blockSample = *samples;
                    // At 48000 Hz and 120 bpm, a start at sample 96000 is 2 seconds, or 4 quarter
                    // notes.
                    count.blockQuarters = continues ? count.nextQuarters
                                                    : (double) *samples / sampleRate * host.bpm / 60.0;
                    count.nextSample = *samples + blockLength;
                    // With the same numbers, a block of 512 samples adds about 0.0213 quarter
                    // notes. The sum is kept for the next block, whose own tempo then applies only
                    // from its start.
                    count.nextQuarters = count.blockQuarters + (double) blockLength / sampleRate * host.bpm / 60.0;
                }
                host.hasPpqPosition = true;
                host.ppqPosition = count.blockQuarters;
                counting = true;
            }
        }
    }

    // Cleared whenever this call did not count: no position, no tempo, a stopped transport or a
    // host that gives its own position. The next counted block then starts from the time in
    // samples.
    countedQuarters.valid = counting;
    return host;
}

void LumetoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine gets the present control values along with the rate and the block size, so it is
    // prepared for the sound that is set now.
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, readControls());
    setLatencySamples (0);
    announceParameterValues();
}

void LumetoProcessor::announceParameterValues()
{
    // An LV2 host learns a parameter's value only from the plug-in's messages, and the
    // framework's LV2 wrapper sends one only when a value changes; without this the
    // host shows 0 for every parameter it has not set itself. Other formats ask the
    // plug-in for its values, so they are left alone.
    if (wrapperType != wrapperType_LV2)
        return;

    // Sends each value as it stands, which reaches the listeners even though nothing has changed.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

LumetoProcessor::SyncTextNotice::SyncTextNotice (LumetoProcessor& owner)
    : processor (owner),
      sync (owner.apvts.getRawParameterValue (lumeto::ParamIDs::sync)),
      syncOn (sync->load() > 0.5f)
{
    processor.apvts.state.addListener (this);
}

LumetoProcessor::SyncTextNotice::~SyncTextNotice()
{
    processor.apvts.state.removeListener (this);
}

void LumetoProcessor::SyncTextNotice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The tree reports every property of every parameter, and only the value of Sync matters for
    // the texts.
    if (property == juce::Identifier ("value") && tree.getProperty ("id").toString() == lumeto::ParamIDs::sync)
        check();
}

void LumetoProcessor::SyncTextNotice::check()
{
    // As the tree has it: a restored tree carries its value before the parameter
    // does.
    const auto entry = processor.apvts.state.getChildWithProperty ("id", lumeto::ParamIDs::sync);
    // The parameter itself is read only when the tree has no entry for Sync.
    const bool on = entry.isValid() ? (float) entry.getProperty ("value", 0.0f) > 0.5f : sync->load() > 0.5f;
    // The exchange stores the new state and returns the old one in a single step, so one switch is
    // reported once even if two checks overlap. Setting Sync to the state it already has reports
    // nothing.
    if (syncOn.exchange (on) != on)
    {
        // No parameter value has changed, only the way Speed's is written, so the host is told
        // about parameter information.
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
        processor.vst3Host.askToReadParameterTextsAgain();
    }
}

void LumetoProcessor::releaseResources()
{
}

void LumetoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    // Output channels without an input may hold leftover data and are silenced before rendering.
    for (int ch = numInputs; ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // The engine is handed one or two channels; any further ones in the buffer are not rendered.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int chunkSize = engine.getMaxChunkSize();
    const int numSamples = buffer.getNumSamples();

    // A chunk size of zero would keep the loop below at the same start forever.
    if (numChannels == 0 || chunkSize == 0)
        return;

    bool askedHost = false;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        // With a chunk size of 256, a block of 1000 samples is rendered as 256, 256, 256 and 232.
        const int length = std::min (numSamples - start, chunkSize);
        float* channels[2] = { buffer.getWritePointer (0, start),
                               numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };

        // Read again for each chunk, so a parameter moved during a long block takes effect at the
        // next chunk, not the next block.
        const auto controls = readControls();

        lumeto::HostPosition host;
        if (controls.sync > 0.5f)
        {
            // Given the whole block's length, not the chunk's, because the count advances by
            // blocks. The chunk's place within the block goes to the engine as start.
            host = readHostPosition (numSamples);
            askedHost = true;
        }

        engine.renderChunk (channels, numChannels, start, length, controls, host, displayActive.load());
    }

    // A block without Sync breaks the count: the next synced block starts afresh.
    if (! askedHost)
        countedQuarters.valid = false;
}

void LumetoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A host bypass is the On switch turned off: the same ramp to dry.
    bypassed = true;
    // The flag reaches the engine through readControls, so it has to be set around this call and
    // cleared after it, or the next normal block would be rendered as bypassed.
    processBlock (buffer, midi);
    bypassed = false;
}

double LumetoProcessor::getTailLengthSeconds() const { return 0.5; }
bool LumetoProcessor::acceptsMidi() const { return false; }
bool LumetoProcessor::producesMidi() const { return false; }
bool LumetoProcessor::isMidiEffect() const { return false; }

void LumetoProcessor::reset()
{
    engine.requestReset();
}

juce::AudioProcessorEditor* LumetoProcessor::createEditor()
{
    return new LumetoEditor (*this, apvts);
}

bool LumetoProcessor::hasEditor() const { return true; }

// The host sees a single unnamed program; the factory presets are not listed as programs.
int LumetoProcessor::getNumPrograms() { return 1; }
int LumetoProcessor::getCurrentProgram() { return 0; }
void LumetoProcessor::setCurrentProgram (int) {}
const juce::String LumetoProcessor::getProgramName (int) { return {}; }
void LumetoProcessor::changeProgramName (int, const juce::String&) {}

#if LUMETO_WITH_CLAP
bool LumetoProcessor::presetLoadFromLocation (uint32_t locationKind, const char* location, const char* loadKey) noexcept
{
    // A null key and an unknown name both give -1, which the next test refuses. "STONE Slow Swirl"
    // gives 0.
    const int index = loadKey != nullptr ? lumeto::findFactoryPreset (juce::String::fromUTF8 (loadKey)) : -1;
    // Presets inside the plug-in have no path, so CLAP requires a null location with this kind;
    // anything else is reported to the host as an error and changes nothing.
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || index < 0)
    {
        reportPresetLoadError (locationKind, location, loadKey, 0, "Lumeto has no such factory preset");
        return false;
    }
    lumeto::applyFactoryPreset (apvts, lumeto::factoryPresets[(size_t) index]);
    return true;
}
#endif

void LumetoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Width and height come from one load, so the saved pair belongs together even if the editor
    // is resized meanwhile.
    const auto size = lumeto::loadEditorSize (editorSize);
    lumeto::writeState (apvts, size.width, size.height, destData);
}

void LumetoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Announced only after a successful restore; refused data leads to no messages.
    if (restoreState (data, sizeInBytes))
        announceParameterValues();
}

bool LumetoProcessor::restoreState (const void* data, int sizeInBytes)
{
    // The window size comes back through the callback, as it is kept in the processor and not
    // among the parameters.
    return lumeto::readState (apvts, data, sizeInBytes, [this] (int width, int height) { storeEditorSize (width, height); });
}

bool LumetoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Only mono to mono and stereo to stereo pass. Mono in with stereo out is refused, as is a
    // disabled output.
    return layouts.getMainInputChannelSet() == output;
}

void LumetoProcessor::storeEditorSize (int width, int height) noexcept
{
    // A size of 900 by 350 becomes 350 shifted up by 32 bits plus 900, or 1503238554500, written
    // in one store.
    editorSize.store (lumeto::packEditorSize (width, height));
}

int LumetoProcessor::getEditorWidth() const noexcept
{
    // Each getter does its own load, while getStateInformation takes both halves from a single
    // one.
    return lumeto::loadEditorSize (editorSize).width;
}

int LumetoProcessor::getEditorHeight() const noexcept
{
    return lumeto::loadEditorSize (editorSize).height;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's format wrappers call this for each new instance and own the object it returns.
    return new LumetoProcessor();
}
