#pragma once

#include "dsp/PhaserRenderer.h"
#include "plugin/MessageThreadHold.h"
#include "plugin/Parameters.h"
#include "plugin/Vst3Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if LUMETO_WITH_CLAP
 #include <clap-juce-extensions/clap-juce-extensions.h>
#endif

#include <atomic>
#include <cstdint>
#include <memory>

class LumetoProcessor final : public juce::AudioProcessor,
                              public juce::VST3ClientExtensions
#if LUMETO_WITH_CLAP
    , public clap_juce_extensions::clap_juce_audio_processor_capabilities
#endif
{
    // Declared first so it goes last: while the members are destroyed off the
    // message thread, that thread is held (the parameters' tree flushes on a
    // timer there).
    lumeto::MessageThreadHold destructionHold;

public:
    LumetoProcessor();
    ~LumetoProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

#if LUMETO_WITH_CLAP
    // A CLAP host loads a factory preset by the key its discovery gave it (the
    // preset's name; the presets live inside the plug-in).
    bool supportsPresetLoad() const noexcept override { return true; }
    bool presetLoadFromLocation (uint32_t locationKind, const char* location, const char* loadKey) noexcept override;
#endif

    // A VST3 host's handler, for what the framework's wrapper does not tell it.
    void setIComponentHandler (Steinberg::FUnknown* handler) override { vst3Host.setHandler (handler); }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // setStateInformation, telling whether the block was taken (the render tool
    // reports a rejected state file).
    bool restoreState (const void* data, int sizeInBytes);

    juce::AudioProcessorValueTreeState::ParameterLayout createParameters();

    // Editor size as one 64-bit word (width low, height high), so a thread saving
    // the state never pairs a new width with an old height.
    void storeEditorSize (int width, int height) noexcept;
    int getEditorWidth() const noexcept;
    int getEditorHeight() const noexcept;

    // Display values the phase screen reads on its own timer.
    std::atomic<float>& peakLevel() noexcept { return engine.getPeakLevel(); }
    float displayRateHz() const noexcept { return engine.getDisplayRateHz(); }
    int displayModel() const noexcept { return engine.getDisplayModel(); }

    // What the editor keeps for screen readers from one of its windows to the
    // next (on Linux, the link to the accessibility bus), so a reader that still
    // holds a closed window's objects is told they have gone. Message thread only.
    std::shared_ptr<void> readerLink;

    std::atomic<bool> displayActive { false };
    std::atomic<float>* syncValue = nullptr;
    juce::AudioProcessorValueTreeState apvts;
    lumeto::PhaserRenderer engine;

private:
    void announceParameterValues();

    // Speed reads as hertz or as a division as Sync says, so when Sync flips, a
    // host that keeps the parameters' texts is told to read them again (a VST3
    // host directly, as the framework's wrapper would not tell it). It hears of
    // the flip through the parameter tree, which the framework updates on the
    // message thread, so the audio thread never calls the host.
    class SyncTextNotice final : private juce::ValueTree::Listener
    {
    public:
        explicit SyncTextNotice (LumetoProcessor& owner);
        ~SyncTextNotice() override;

    private:
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        void valueTreeRedirected (juce::ValueTree&) override { check(); }
        void check();

        LumetoProcessor& processor;
        const std::atomic<float>* sync;
        std::atomic<bool> syncOn;
    };

    lumeto::ChunkControls readControls() const noexcept;
    lumeto::HostPosition readHostPosition (int blockLength);

    bool bypassed = false;

    // Quarter notes counted for a host that gives no musical position: the count
    // at the present block's first sample, and where the next block must start
    // to continue it.
    struct CountedQuarters
    {
        bool valid = false;
        juce::int64 blockSample = 0, nextSample = 0;
        double blockQuarters = 0.0, nextQuarters = 0.0;
    };
    CountedQuarters countedQuarters;
    std::atomic<std::uint64_t> editorSize;

    struct RawParameters
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* model = nullptr;
        std::atomic<float>* color = nullptr;
        std::atomic<float>* spread = nullptr;
        std::atomic<float>* depth = nullptr;
        std::atomic<float>* speed = nullptr;
    };
    RawParameters raw;
    lumeto::Vst3Host vst3Host;
    SyncTextNotice syncTextNotice { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumetoProcessor)
};
