// The built CLAP in a small host of our own, written on the CLAP headers: the
// entry and its descriptor, the parameters as the other formats show them, the
// audio ports, what it plays for each model against the processor itself, and
// its saved state in a fresh instance.

#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"

#include "tests/claphost/ClapTestHost.h"
#include "tests/common/FramesThatDiffer.h"
#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/plugin/ProcessorDriving.h"
#include "tests/plugin/TempoMapPlayHead.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using clapHost::EventList;
using clapHost::Instance;
using clapHost::library;

std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = dist (random);
    return v;
}

// The CLAP transport of a playing host at a tempo and a beat position.
clap_event_transport_t playingTransport (double tempo, clap_beattime position)
{
    clap_event_transport_t transport {};
    transport.header.size = sizeof (transport);
    transport.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    transport.header.type = CLAP_EVENT_TRANSPORT;
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = tempo;
    transport.song_pos_beats = position;
    return transport;
}

// The CLAP and the processor alike: Sync on at a Speed (a division), a model, the
// play head given to the processor, both ready for blocks at 48 kHz.
void startSynced (Instance& clap, LumetoProcessor& processor, juce::AudioPlayHead& head, float speed, int model, uint32_t block)
{
    const auto ids = clap.ids();
    EventList settings;
    settings.add (ids.at ("SYNC"), 1);
    settings.add (ids.at ("SPEED"), speed);
    settings.add (ids.at ("MODEL"), model);
    clap.flush (settings);
    ASSERT_TRUE (clap.activate (48000.0, block));

    processor.apvts.getParameter ("Sync")->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter ("Speed")->setValueNotifyingHost (speed);
    processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, (int) block);
}

class ClapHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (library().handle, nullptr) << dlerror();
        ASSERT_NE (library().entry, nullptr) << "no clap_entry in " << library().path;
        ASSERT_NE (library().factory, nullptr);
    }
};

TEST_F (ClapHost, EntryAndDescriptor)
{
    auto& lib = library();
    EXPECT_TRUE (clap_version_is_compatible (lib.entry->clap_version));
    ASSERT_EQ (lib.factory->get_plugin_count (lib.factory), 1u);
    const auto* d = lib.factory->get_plugin_descriptor (lib.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "audio.lumeto.lumeto");
    EXPECT_STREQ (d->name, "Lumeto");
    EXPECT_STREQ (d->vendor, "Lumeto");
    EXPECT_STREQ (d->version, "1.0.0");
    EXPECT_STREQ (d->manual_url, "https://lumeto.audio");
    EXPECT_STREQ (d->support_url, "mailto:support@lumeto.audio");

    std::vector<std::string> features;
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "phaser", "stereo" }));

    // The features name what the ports offer: one stereo pair each way, and no
    // mono layout to switch to.
    Instance clap;
    ASSERT_NE (clap.ports, nullptr);
    for (const bool input : { true, false })
    {
        ASSERT_EQ (clap.ports->count (clap.plugin, input), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (clap.ports->get (clap.plugin, 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
    }
    const auto* configs = static_cast<const clap_plugin_audio_ports_config_t*> (
        clap.plugin->get_extension (clap.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
    EXPECT_TRUE (configs == nullptr || configs->count (clap.plugin) == 0);
}

// The seven parameters as a VST3 host shows them: names, ranges, defaults and
// texts both ways; Model stepped through its four names, the switches stepped.
TEST_F (ClapHost, ParametersAsTheOtherFormatsShowThem)
{
    Instance a, b;
    ASSERT_NE (a.plugin, nullptr);
    ASSERT_NE (a.params, nullptr);
    ASSERT_EQ (a.params->count (a.plugin), 7u);

    struct Row { const char* name; double min, max, defaultValue; bool stepped, isEnum; const char* defaultText; };
    const Row rows[] = {
        { "ON", 0, 1, 1, true, false, "On" },           { "MODEL", 0, 3, 0, true, true, "STONE" },
        { "COLOR", 0, 1, 0.8, false, false, "80" },     { "SPREAD", 0, 1, 0.1, false, false, "10" },
        { "DEPTH", 0, 1, 0.5, false, false, "50" },     { "SPEED", 0, 1, 0.23299, false, false, "0.100" },
        { "SYNC", 0, 1, 0, true, false, "Off" },
    };

    for (uint32_t i = 0; i < 7; ++i)
    {
        clap_param_info_t info {}, other {};
        ASSERT_TRUE (a.params->get_info (a.plugin, i, &info));
        ASSERT_TRUE (b.params->get_info (b.plugin, i, &other));
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ (info.id, other.id); // stable across instances
        EXPECT_EQ (info.min_value, row.min);
        EXPECT_EQ (info.max_value, row.max);
        EXPECT_NEAR (info.default_value, row.defaultValue, 1e-6);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_ENUM) != 0, row.isEnum);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);

        double value = -1.0;
        ASSERT_TRUE (a.params->get_value (a.plugin, info.id, &value));
        EXPECT_NEAR (value, row.defaultValue, 1e-6);

        char text[CLAP_NAME_SIZE] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, info.id, row.defaultValue, text, sizeof text));
        EXPECT_STREQ (text, row.defaultText);
    }

    const auto ids = a.ids();
    struct TextCase { const char* name; const char* text; double value; };
    const TextCase texts[] = {
        { "MODEL", "MF12", 3.0 }, { "MODEL", "BIPHA", 2.0 }, { "DEPTH", "75", 0.75 },
        { "ON", "Off", 0.0 },     { "SYNC", "On", 1.0 },     { "SPEED", "20", 1.0 },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE (std::string (t.name) + " " + t.text);
        double value = -1.0;
        ASSERT_TRUE (a.params->text_to_value (a.plugin, ids.at (t.name), t.text, &value));
        EXPECT_NEAR (value, t.value, 1e-6);
    }

    // Each model's name at its index.
    const char* const names[] = { "STONE", "DPLUS", "BIPHA", "MF12" };
    for (int m = 0; m < 4; ++m)
    {
        char text[CLAP_NAME_SIZE] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, ids.at ("MODEL"), m, text, sizeof text));
        EXPECT_STREQ (text, names[m]);
    }
}

TEST_F (ClapHost, OneStereoInputAndOneStereoOutput)
{
    Instance a;
    ASSERT_NE (a.ports, nullptr);
    for (bool isInput : { true, false })
    {
        ASSERT_EQ (a.ports->count (a.plugin, isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (a.ports->get (a.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
    }
}

// For each model, exactly what the processor itself plays on the same input and
// settings.
TEST_F (ClapHost, EachModelPlaysWhatTheProcessorPlays)
{
    const size_t length = 48000;
    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (model);
        auto clapLeft = noise (length, 1), clapRight = noise (length, 2);
        auto procLeft = clapLeft, procRight = clapRight;

        Instance clap;
        ASSERT_NE (clap.plugin, nullptr);
        const auto ids = clap.ids();
        EventList settings;
        settings.add (ids.at ("MODEL"), model);
        settings.add (ids.at ("DEPTH"), 0.8);
        settings.add (ids.at ("SPEED"), 0.7);
        ASSERT_TRUE (clap.activate (48000.0, 512));
        ASSERT_TRUE (clap.process (clapLeft, clapRight, 512, settings));

        // The settings arrive as events with the first block, after activation.
        LumetoProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
        processor.apvts.getParameter ("Depth")->setValueNotifyingHost (0.8f);
        processor.apvts.getParameter ("Speed")->setValueNotifyingHost (0.7f);
        juce::MidiBuffer midi;
        for (size_t start = 0; start < length; start += 512)
        {
            float* channels[2] = { procLeft.data() + start, procRight.data() + start };
            juce::AudioBuffer<float> block (channels, 2, (int) std::min<size_t> (512, length - start));
            processor.processBlock (block, midi);
        }

        const auto dry = noise (length, 1);
        double heard = 0.0;
        for (size_t k = 0; k < length; ++k)
        {
            ASSERT_EQ (clapLeft[k], procLeft[k]) << k;
            ASSERT_EQ (clapRight[k], procRight[k]) << k;
            heard = std::max (heard, (double) std::abs (procLeft[k] - dry[k]));
        }
        EXPECT_GT (heard, 0.05);
    }
}

// A state saved by one instance restores every setting in a fresh one, which
// then plays exactly as an instance given the same settings directly.
TEST_F (ClapHost, SavedStateRecallsTheSameSound)
{
    Instance first, restored, direct;
    ASSERT_NE (first.state, nullptr);
    const auto ids = first.ids();
    EventList settings;
    settings.add (ids.at ("MODEL"), 2);
    settings.add (ids.at ("COLOR"), 0.3);
    settings.add (ids.at ("SPREAD"), 0.7);
    settings.add (ids.at ("ON"), 0);
    first.flush (settings);
    direct.flush (settings);

    const auto saved = first.saveState();
    ASSERT_FALSE (saved.empty());
    ASSERT_TRUE (restored.loadState (saved));

    for (const auto& [name, id] : ids)
    {
        double a = -1, b = -2;
        direct.params->get_value (direct.plugin, id, &a);
        restored.params->get_value (restored.plugin, id, &b);
        EXPECT_EQ (a, b) << name;
    }

    // On is off in the state: turned on at the first block in both, then heard.
    auto leftA = noise (24000, 3), rightA = noise (24000, 4);
    auto leftB = leftA, rightB = rightA;
    EventList on;
    on.add (ids.at ("ON"), 1);
    ASSERT_TRUE (restored.activate (48000.0, 256));
    ASSERT_TRUE (direct.activate (48000.0, 256));
    ASSERT_TRUE (restored.process (leftA, rightA, 256, on));
    ASSERT_TRUE (direct.process (leftB, rightB, 256, on));
    EXPECT_EQ (leftA, leftB);
    EXPECT_EQ (rightA, rightB);
    EXPECT_NE (leftA, noise (24000, 3));
}

// A parameter event at a sample offset lands on that very sample, as the render
// tool's timed changes do: the same as the processor given the change between
// two parts of the block.
TEST_F (ClapHost, ParameterEventsLandOnTheirSample)
{
    struct Change { size_t at; const char* name; const char* id; double value; };
    const Change changes[] = { { 1000, "DEPTH", "Depth", 0.9 }, { 30001, "MODEL", "Model", 3.0 }, { 30700, "ON", "On", 0.0 } };
    const size_t length = 48000, block = 512;
    auto clapLeft = noise (length, 5), clapRight = noise (length, 6);
    auto procLeft = clapLeft, procRight = clapRight;

    Instance clap;
    const auto ids = clap.ids();
    ASSERT_TRUE (clap.activate (48000.0, block));

    LumetoProcessor processor;
    processor.prepareToPlay (48000.0, (int) block);
    juce::MidiBuffer midi;
    auto processorRender = [&] (size_t from, size_t to)
    {
        if (to <= from)
            return;
        float* channels[2] = { procLeft.data() + from, procRight.data() + from };
        juce::AudioBuffer<float> part (channels, 2, (int) (to - from));
        processor.processBlock (part, midi);
    };

    for (size_t start = 0; start < length; start += block)
    {
        const size_t end = std::min (length, start + block);
        EventList events;
        size_t done = start;
        for (const auto& c : changes)
        {
            if (c.at < start || c.at >= end)
                continue;
            events.add (ids.at (c.name), c.value, (uint32_t) (c.at - start));
            processorRender (done, c.at);
            auto* parameter = processor.apvts.getParameter (c.id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) c.value));
            done = c.at;
        }
        processorRender (done, end);
        ASSERT_TRUE (clap.processBlock (clapLeft.data() + start, clapRight.data() + start, (uint32_t) (end - start), events));
    }

    for (size_t k = 0; k < length; ++k)
    {
        ASSERT_EQ (clapLeft[k], procLeft[k]) << k;
        ASSERT_EQ (clapRight[k], procRight[k]) << k;
    }
}

// The host's transport (tempo, beat position, playing) locks Sync exactly as a
// play head with the same values locks the processor.
TEST_F (ClapHost, TransportLocksSyncAsTheProcessor)
{
    TestPlayHead head (96.0);

    const size_t length = 96000, block = 480;
    auto clapLeft = noise (length, 7), clapRight = noise (length, 8);
    auto procLeft = clapLeft, procRight = clapRight;

    Instance clap;
    LumetoProcessor processor;
    ASSERT_NO_FATAL_FAILURE (startSynced (clap, processor, head, 0.5f, 1, block));
    juce::MidiBuffer midi;

    for (size_t start = 0; start < length; start += block)
    {
        // Quarter notes at 96 BPM from beat 5.5, in the transport's fixed point.
        const double beats = 5.5 + (double) start / 48000.0 * 96.0 / 60.0;
        head.ppq = std::round (beats * (double) CLAP_BEATTIME_FACTOR) / (double) CLAP_BEATTIME_FACTOR;

        const auto transport = playingTransport (96.0, (clap_beattime) std::llround (beats * (double) CLAP_BEATTIME_FACTOR));

        ASSERT_TRUE (clap.processBlock (clapLeft.data() + start, clapRight.data() + start, (uint32_t) block, {}, &transport));
        float* channels[2] = { procLeft.data() + start, procRight.data() + start };
        juce::AudioBuffer<float> part (channels, 2, (int) block);
        processor.processBlock (part, midi);
    }
    processor.setPlayHead (nullptr);

    EXPECT_EQ (clapLeft, procLeft);
    EXPECT_EQ (clapRight, procRight);
}

// Through a tempo change, 120 BPM then 100 from quarter note 8, with the host
// giving each block the tempo and position at its first sample: exactly what the
// processor plays with a play head on the same map (the position rounded to the
// transport's fixed point), also when the host locates to quarter note 16 after
// 6 s and the map goes on from there.
TEST_F (ClapHost, FollowsATempoMapAsTheProcessor)
{
    struct Case { const char* name; double locateSeconds; double locateQuarter; };
    const Case cases[] = { { "through the change", -1.0, 0.0 }, { "located to quarter 16 after 6 s", 6.0, 16.0 } };
    const lumeto::TempoMap map ({ { 0.0, 120.0 }, { 8.0, 100.0 } }); // quarter note, tempo
    const size_t length = 12 * 48000, block = 512;
    const float wholeNote = 3.0f / 16.0f;
    ASSERT_STREQ (lumeto::syncDivisions[(size_t) lumeto::speedToDivision (wholeNote)].name, "1/1");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto clapLeft = noise (length, 14), clapRight = noise (length, 15);
        auto procLeft = clapLeft, procRight = clapRight;

        TempoMapPlayHead head (map, 48000.0);
        head.positionStep = 1.0 / (double) CLAP_BEATTIME_FACTOR;
        Instance clap;
        LumetoProcessor processor;
        EventList depth;
        depth.add (clap.ids().at ("DEPTH"), 0.75);
        clap.flush (depth);
        processor.apvts.getParameter ("Depth")->setValueNotifyingHost (0.75f);
        ASSERT_NO_FATAL_FAILURE (startSynced (clap, processor, head, wholeNote, 3, block));
        juce::MidiBuffer midi;

        bool located = false;
        for (size_t start = 0; start < length; start += block)
        {
            if (c.locateSeconds >= 0.0 && ! located && (double) start >= c.locateSeconds * 48000.0)
            {
                located = true;
                head.startQuarter = c.locateQuarter;
                head.startSample = (juce::int64) start;
            }
            head.blockStart = (juce::int64) start;
            const auto now = head.point();
            const auto transport = playingTransport (now.bpm, (clap_beattime) std::llround (now.quarter * (double) CLAP_BEATTIME_FACTOR));

            ASSERT_TRUE (clap.processBlock (clapLeft.data() + start, clapRight.data() + start, (uint32_t) block, {}, &transport));
            float* channels[2] = { procLeft.data() + start, procRight.data() + start };
            juce::AudioBuffer<float> part (channels, 2, (int) block);
            processor.processBlock (part, midi);
        }
        processor.setPlayHead (nullptr);

        const auto differing = lumeto::test::framesThatDiffer (clapLeft, clapRight, procLeft, procRight, length);
        EXPECT_EQ (differing.count, 0u) << "first at sample " << differing.first;
        EXPECT_NE (clapLeft, noise (length, 14));
    }
}

// Automation inside blocks while the host plays: each part of a block split at
// an event hears the host's position where that part starts (the block's start
// moved on at the host's tempo), exactly as the render tool gives a play head
// to each part it renders, so the synced sweep stays on the beat.
TEST_F (ClapHost, AutomationInsideBlocksKeepsTheSyncedSweepOnTheBeat)
{
    TestPlayHead head (96.0);

    const size_t length = 96000, block = 480;
    const uint32_t offsets[] = { 0, 100, 317 }; // a change at each, in every block
    auto clapLeft = noise (length, 9), clapRight = noise (length, 10);
    auto procLeft = clapLeft, procRight = clapRight;

    Instance clap;
    const auto ids = clap.ids();
    LumetoProcessor processor;
    ASSERT_NO_FATAL_FAILURE (startSynced (clap, processor, head, 0.6f, 3, block));
    juce::MidiBuffer midi;
    auto* depth = processor.apvts.getParameter ("Depth");

    for (size_t start = 0, b = 0; start < length; start += block, ++b)
    {
        const double beats = 2.25 + (double) start / 48000.0 * 96.0 / 60.0;
        const double blockPpq = std::round (beats * (double) CLAP_BEATTIME_FACTOR) / (double) CLAP_BEATTIME_FACTOR;

        const auto transport = playingTransport (96.0, (clap_beattime) std::llround (beats * (double) CLAP_BEATTIME_FACTOR));

        EventList events;
        for (size_t k = 0; k < 3; ++k)
            events.add (ids.at ("DEPTH"), (double) ((b * 3 + k) % 5) / 4.0, offsets[k]);
        ASSERT_TRUE (clap.processBlock (clapLeft.data() + start, clapRight.data() + start, (uint32_t) block, events, &transport));

        for (size_t k = 0; k < 3; ++k)
        {
            const size_t from = offsets[k], to = k + 1 < 3 ? offsets[k + 1] : block;
            depth->setValueNotifyingHost ((float) ((b * 3 + k) % 5) / 4.0f);
            head.ppq = blockPpq + (double) from / 48000.0 * 96.0 / 60.0;
            float* channels[2] = { procLeft.data() + start + from, procRight.data() + start + from };
            juce::AudioBuffer<float> part (channels, 2, (int) (to - from));
            processor.processBlock (part, midi);
        }
    }
    processor.setPlayHead (nullptr);

    for (size_t k = 0; k < length; ++k)
    {
        ASSERT_EQ (clapLeft[k], procLeft[k]) << k;
        ASSERT_EQ (clapRight[k], procRight[k]) << k;
    }
}

// The render tool and the CLAP on the same input, settings, timed changes and
// host position play the same samples. At 32768 Hz and 120 BPM every position is
// exact both in the tool's arithmetic and in the CLAP transport's fixed point.
TEST_F (ClapHost, PlaysExactlyAsTheRenderToolWithTimedChangesAndATransport)
{
    const double rate = 32768.0;
    const uint32_t block = 512;
    const size_t length = 65536;

    std::string pattern = (std::filesystem::temp_directory_path() / "lumeto-claphost-XXXXXX").string();
    ASSERT_NE (mkdtemp (pattern.data()), nullptr);
    const std::filesystem::path dir (pattern);
    struct Cleanup { std::filesystem::path dir; ~Cleanup() { std::filesystem::remove_all (dir); } } cleanup { dir };

    lumeto::test::Stereo input { noise (length, 12), noise (length, 13) };
    const auto in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    lumeto::test::writeWav (in, input, rate);

    // Set before the render, in this order (Speed reads as a division once Sync is on) ...
    struct Setting { const char* id; const char* name; const char* text; };
    const Setting settings[] = { { "Model", "MODEL", "MF12" }, { "Sync", "SYNC", "On" }, { "Speed", "SPEED", "1/8" },
                                 { "Depth", "DEPTH", "60" } };
    // ... and changed at exact samples, inside the tool's blocks and on a block's first sample.
    struct Change { size_t at; const char* seconds; const char* id; const char* name; const char* text; };
    const Change changes[] = {
        { 10000, "0.30517578125", "Depth", "DEPTH", "90" },       { 16400, "0.50048828125", "Model", "MODEL", "DPLUS" },
        { 25601, "0.781280517578125", "Color", "COLOR", "35" },   { 40960, "1.25", "Spread", "SPREAD", "75" },
        { 50001, "1.525909423828125", "On", "ON", "Off" },
    };

    std::vector<std::string> command { lumeto::test::renderTool(), "--in", in, "--out", out, "--block", std::to_string (block),
                                       "--bpm", "120", "--ppq", "2.25", "--playing" };
    for (const auto& setting : settings)
        command.insert (command.end(), { "--set", std::string (setting.id) + "=" + setting.text });
    for (const auto& change : changes)
        command.insert (command.end(), { "--at", change.seconds, std::string (change.id) + "=" + change.text });
    const auto run = lumeto::test::runProgram (command, 120.0);
    ASSERT_TRUE (run.succeeded()) << "lumeto-render " << run.ending() << "\n" << run.output;
    lumeto::test::Stereo rendered;
    std::string error;
    ASSERT_TRUE (lumeto::test::readWav (out, rendered, error, rate)) << error;
    ASSERT_EQ (rendered.size(), length);

    Instance clap;
    ASSERT_NE (clap.plugin, nullptr);
    const auto ids = clap.ids();
    auto valueOf = [&] (const char* name, const char* text)
    {
        double value = -1.0;
        EXPECT_TRUE (clap.params->text_to_value (clap.plugin, ids.at (name), text, &value)) << name << " " << text;
        return value;
    };
    for (const auto& setting : settings)
    {
        EventList one;
        one.add (ids.at (setting.name), valueOf (setting.name, setting.text));
        clap.flush (one);
    }
    ASSERT_TRUE (clap.activate (rate, block));

    // The host's blocks follow the tool's: a block ends where a change comes and
    // the next starts there, with the change as its first event. (Events inside a
    // block, where the CLAP splits it, are checked against the processor above.)
    auto left = input.left, right = input.right;
    for (size_t start = 0, end = 0, next = 0; start < length; start = end)
    {
        end = std::min (length, start + block);
        while (next < std::size (changes) && changes[next].at <= start)
            ++next;
        if (next < std::size (changes))
            end = std::min (end, changes[next].at);

        const auto transport = playingTransport (120.0, (clap_beattime) ((2.25 + (double) start / rate * 2.0) * (double) CLAP_BEATTIME_FACTOR));

        EventList events;
        for (const auto& change : changes)
            if (change.at == start)
                events.add (ids.at (change.name), valueOf (change.name, change.text));
        ASSERT_TRUE (clap.processBlock (left.data() + start, right.data() + start, (uint32_t) (end - start), events, &transport));
    }

    const auto differing = lumeto::test::framesThatDiffer (left, right, rendered.left, rendered.right, length);
    EXPECT_EQ (differing.count, 0u) << "first at sample " << differing.first;
    EXPECT_NE (left, input.left);
}

// Activation at every common rate and largest block from 1 to 4096, blocks of
// every size up to it with parameter events, and a hundred instances made and
// destroyed in a row: every sample finite and bounded.
TEST_F (ClapHost, ActivatesAtEveryRateAndBlockSize)
{
    std::mt19937 random (3);
    Instance clap;
    ASSERT_NE (clap.plugin, nullptr);
    const auto ids = clap.ids();
    const auto all = clap.allIds();

    for (double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (uint32_t maxBlock : { 1u, 64u, 4096u })
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, blocks up to " + std::to_string (maxBlock));
            ASSERT_TRUE (clap.activate (fs, maxBlock));
            std::vector<float> left (maxBlock), right (maxBlock);
            for (int b = 0; b < 200; ++b)
            {
                const auto n = 1 + (uint32_t) (random() % maxBlock);
                for (uint32_t k = 0; k < n; ++k)
                    left[k] = right[k] = (float) ((int) (random() % 2001) - 1000) / 1000.0f;
                EventList events;
                events.add (all[random() % all.size()], (double) (random() % 4) / 3.0, (uint32_t) (random() % n));
                events.sortByTime();
                ASSERT_TRUE (clap.processBlock (left.data(), right.data(), n, events));
                for (uint32_t k = 0; k < n; ++k)
                    ASSERT_TRUE (std::isfinite (left[k]) && std::abs (left[k]) < 40.0f && std::isfinite (right[k])
                                 && std::abs (right[k]) < 40.0f);
            }
            clap.deactivate();
        }
    }

    for (int i = 0; i < 100; ++i)
    {
        Instance another;
        ASSERT_NE (another.plugin, nullptr) << i;
        ASSERT_TRUE (another.activate (48000.0, 256));
        std::vector<float> left (256, 0.1f), right (256, -0.1f);
        ASSERT_TRUE (another.processBlock (left.data(), right.data(), 256));
    }
}

// The host's threads as the rules give them: processing with parameter events on
// an audio thread of its own, while the main thread saves and loads states, reads
// values and texts, and runs the plug-in's timers and callbacks. The plug-in
// calls the host only from the threads the rules allow, plays finite audio
// throughout, and is left with the last state loaded.
TEST_F (ClapHost, KeepsTheThreadingRulesWhileAudioRuns)
{
    Instance clap;
    ASSERT_NE (clap.plugin, nullptr);
    const auto ids = clap.ids();
    const auto all = clap.allIds();

    // Set while inactive, on the main thread.
    EventList settings;
    settings.add (ids.at ("MODEL"), 3);
    settings.add (ids.at ("DEPTH"), 0.7);
    clap.flush (settings);
    EXPECT_EQ (clap.value (ids.at ("MODEL")), 3.0);

    ASSERT_TRUE (clap.activate (48000.0, 256, false));
    std::atomic<bool> stop { false }, audioFailed { false };
    std::atomic<long long> blocks { 0 };
    std::thread audio ([&]
    {
        if (! clap.startProcessingHere())
            audioFailed = true;
        std::mt19937 random (5);
        std::vector<float> left (256), right (256);
        while (! stop && ! audioFailed)
        {
            const auto n = 1 + (uint32_t) (random() % 256);
            for (uint32_t k = 0; k < n; ++k)
                left[k] = right[k] = (float) ((int) (random() % 2001) - 1000) / 1000.0f;
            EventList events;
            events.add (all[random() % all.size()], (double) (random() % 4) / 3.0, (uint32_t) (random() % n));
            if (! clap.processBlock (left.data(), right.data(), n, events))
                audioFailed = true;
            for (uint32_t k = 0; k < n; ++k)
                if (! (std::isfinite (left[k]) && std::abs (left[k]) < 40.0f && std::isfinite (right[k]) && std::abs (right[k]) < 40.0f))
                    audioFailed = true;
            ++blocks;
        }
        clap.plugin->stop_processing (clap.plugin);
    });

    // Until both threads have done their share of work; the limit only guards
    // against a hang.
    std::vector<uint8_t> lastLoaded;
    int states = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (200);
    while ((blocks.load() <= 1000 || states <= 50) && ! audioFailed && std::chrono::steady_clock::now() < giveUp)
    {
        lastLoaded = clap.saveState();
        EXPECT_TRUE (clap.loadState (lastLoaded));
        ++states;
        for (const auto id : all)
            EXPECT_FALSE (clap.text (id, clap.value (id)).empty());
        clap.runMainLoop (std::chrono::milliseconds (10));
    }
    stop = true;
    audio.join();
    clap.plugin->deactivate (clap.plugin);
    clap.active = false;

    EXPECT_FALSE (audioFailed);
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (states, 50);
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();

    // Inactive again: the last state loaded is what it holds, and a flush on the main thread still lands.
    ASSERT_TRUE (clap.loadState (lastLoaded));
    EXPECT_EQ (clap.saveState(), lastLoaded);
    EventList back;
    back.add (ids.at ("MODEL"), 1);
    clap.flush (back);
    EXPECT_EQ (clap.value (ids.at ("MODEL")), 1.0);
}

// The factory presets through preset discovery, as a host indexes them: one
// provider, one location inside the plug-in marked factory content, the twelve
// presets with their names and the plug-in's id; each loads by its key and leaves
// the state the table gives; a key that names no preset is refused and reported.
TEST_F (ClapHost, PresetDiscoveryListsTheFactoryPresetsAndEachLoads)
{
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*> (
        library().entry->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->count (factory), 1u);
    const auto* descriptor = factory->get_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);

    struct Indexer
    {
        clap_preset_discovery_indexer_t indexer {};
        std::vector<clap_preset_discovery_location_t> locations;
    } indexer;
    indexer.indexer = { CLAP_VERSION_INIT, "lumeto-clap-host-test", "Lumeto", "https://lumeto.audio", "1.0.0", &indexer,
                        [] (const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) { return true; },
                        [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* location)
                        {
                            static_cast<Indexer*> (i->indexer_data)->locations.push_back (*location);
                            return true;
                        },
                        [] (const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) { return true; },
                        [] (const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; } };

    const auto* provider = factory->create (factory, &indexer.indexer, descriptor->id);
    ASSERT_NE (provider, nullptr);
    ASSERT_TRUE (provider->init (provider));
    ASSERT_EQ (indexer.locations.size(), 1u);
    EXPECT_EQ (indexer.locations[0].kind, (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ (indexer.locations[0].location, nullptr);
    EXPECT_EQ (indexer.locations[0].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);

    struct Found { std::string name, key, pluginAbi, pluginId; uint32_t flags = 0; };
    struct Receiver
    {
        clap_preset_discovery_metadata_receiver_t receiver {};
        std::vector<Found> presets;
        int errors = 0;
    } receiver;
    receiver.receiver = {
        &receiver,
        [] (const clap_preset_discovery_metadata_receiver_t* r, int32_t, const char*) { ++static_cast<Receiver*> (r->receiver_data)->errors; },
        [] (const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key)
        {
            static_cast<Receiver*> (r->receiver_data)->presets.push_back ({ name, key != nullptr ? key : "", "", "", 0 });
            return true;
        },
        [] (const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id)
        {
            auto& last = static_cast<Receiver*> (r->receiver_data)->presets.back();
            last.pluginAbi = id->abi;
            last.pluginId = id->id;
        },
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) { static_cast<Receiver*> (r->receiver_data)->presets.back().flags = flags; },
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const clap_timestamp, const clap_timestamp) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {},
    };
    ASSERT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver.receiver));
    provider->destroy (provider);
    EXPECT_EQ (receiver.errors, 0);
    ASSERT_EQ (receiver.presets.size(), lumeto::factoryPresets.size());

    for (size_t i = 0; i < receiver.presets.size(); ++i)
    {
        const auto& found = receiver.presets[i];
        SCOPED_TRACE (found.name);
        EXPECT_EQ (found.name, lumeto::factoryPresets[i].name);
        EXPECT_EQ (found.pluginAbi, "clap");
        EXPECT_EQ (found.pluginId, "audio.lumeto.lumeto");
        EXPECT_EQ (found.flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);

        Instance clap;
        ASSERT_NE (clap.presetLoad, nullptr);
        ASSERT_TRUE (clap.presetLoad->from_location (clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, found.key.c_str()));
        EXPECT_EQ (clap.record.presetsLoaded, std::vector<std::string> { found.key });

        LumetoProcessor table;
        lumeto::applyFactoryPreset (table.apvts, lumeto::factoryPresets[i]);
        juce::MemoryBlock expected;
        table.getStateInformation (expected);
        const auto* bytes = static_cast<const uint8_t*> (expected.getData());
        EXPECT_EQ (clap.saveState(), std::vector<uint8_t> (bytes, bytes + expected.getSize()));
    }

    Instance clap;
    EXPECT_FALSE (clap.presetLoad->from_location (clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "Jet"));
    EXPECT_FALSE (clap.presetLoad->from_location (clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/MF12 Jet Sweep", "MF12 Jet Sweep"));
    EXPECT_EQ (clap.record.presetErrors.size(), 2u);
    EXPECT_TRUE (clap.record.presetsLoaded.empty());
    EXPECT_TRUE (clap.record.misuse.empty());
}

// How many events of a kind the host received, for one parameter or for any.
int countOf (const std::vector<clapHost::OutputEvent>& events, uint16_t type, clap_id param = CLAP_INVALID_ID)
{
    return (int) std::count_if (events.begin(), events.end(), [&] (const clapHost::OutputEvent& e)
    {
        return e.type == type && (param == CLAP_INVALID_ID || e.param == param);
    });
}

int rescansWith (clapHost::HostRecord& record, clap_param_rescan_flags flags)
{
    int n = 0;
    for (const auto asked : record.rescansAskedFor())
        n += (asked & flags) == flags ? 1 : 0;
    return n;
}

// A preset load is not automation: no change gesture reaches the host (which would
// record a point for every parameter); the host is asked once to read the values
// and texts again, the project is marked changed, and every parameter reads the
// preset's value.
TEST_F (ClapHost, LoadingAPresetIsNotAutomation)
{
    const auto& preset = lumeto::factoryPresets[9]; // MF12 Sync Eighths: Sync on, so Speed's text changes too
    Instance clap;
    ASSERT_TRUE (clap.presetLoad->from_location (clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, preset.name));

    // The host serves the main thread and collects what the plug-in has to tell it.
    EXPECT_TRUE (clap.runMainLoopUntil ([&]
    {
        clap.flush ({});
        return rescansWith (clap.record, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT) > 0 && clap.record.dirtyMarks.load() > 0;
    }, std::chrono::seconds (60)));
    // Whatever else the load sets off comes before the counting.
    EXPECT_TRUE (clap.settle (std::chrono::seconds (60), [&] { clap.flush ({}); }));

    const auto events = clap.record.events();
    EXPECT_EQ (countOf (events, CLAP_EVENT_PARAM_GESTURE_BEGIN), 0);
    EXPECT_EQ (countOf (events, CLAP_EVENT_PARAM_GESTURE_END), 0);
    // The host is asked to read the values and texts again (once for the load, and
    // once more as this preset flips Sync, which changes Speed's text), and never
    // for a full rescan, which would make it stop the plug-in.
    EXPECT_GE (rescansWith (clap.record, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT), 1);
    EXPECT_LE (rescansWith (clap.record, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT), 2);
    EXPECT_EQ (rescansWith (clap.record, CLAP_PARAM_RESCAN_ALL), 0);
    EXPECT_GT (clap.record.dirtyMarks.load(), 0);

    LumetoProcessor table;
    lumeto::applyFactoryPreset (table.apvts, preset);
    const auto ids = clap.ids();
    for (auto* parameter : table.getParameters())
    {
        const auto name = parameter->getName (64).toStdString();
        SCOPED_TRACE (name);
        const auto id = ids.at (name);
        EXPECT_EQ (clap.text (id, clap.value (id)), parameter->getCurrentValueAsText().toStdString());
    }
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();
}

// Speed reads in hertz or as a division as Sync says: each time Sync flips, the host
// is asked to read the texts again (a change of Depth asks for nothing).
TEST_F (ClapHost, SyncFlipsAskTheHostToReadTheTextsAgain)
{
    Instance clap;
    const auto ids = clap.ids();
    const auto speed = ids.at ("SPEED");
    EXPECT_EQ (clap.text (speed, clap.value (speed)), "0.100");
    auto textRescans = [&] { return rescansWith (clap.record, CLAP_PARAM_RESCAN_TEXT); };

    EventList depth;
    depth.add (ids.at ("DEPTH"), 0.9);
    clap.flush (depth);
    EventList on;
    on.add (ids.at ("SYNC"), 1.0);
    clap.flush (on);
    EXPECT_TRUE (clap.runMainLoopUntil ([&] { return textRescans() >= 1; }, std::chrono::seconds (60)));
    EXPECT_EQ (textRescans(), 1);
    EXPECT_EQ (clap.text (speed, clap.value (speed)), "1/2D");

    EventList off;
    off.add (ids.at ("SYNC"), 0.0);
    clap.flush (off);
    EXPECT_TRUE (clap.runMainLoopUntil ([&] { return textRescans() >= 2; }, std::chrono::seconds (60)));
    EXPECT_EQ (textRescans(), 2);
    EXPECT_EQ (clap.text (speed, clap.value (speed)), "0.100");
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();
}

// A host loading a saved state is not automation either, nor does it change the
// project: no gesture, no mark of a change, and the state's values read back.
TEST_F (ClapHost, LoadingAStateIsNotAutomation)
{
    std::vector<uint8_t> saved;
    std::map<std::string, std::string> expected;
    {
        Instance source;
        const auto ids = source.ids();
        EventList settings;
        settings.add (ids.at ("MODEL"), 2);
        settings.add (ids.at ("DEPTH"), 0.25);
        settings.add (ids.at ("SYNC"), 1);
        source.flush (settings);
        saved = source.saveState();
        for (const auto& [name, id] : ids)
            expected[name] = source.text (id, source.value (id));
    }

    Instance clap;
    ASSERT_TRUE (clap.loadState (saved));
    EXPECT_TRUE (clap.runMainLoopUntil ([&] { clap.flush ({}); return rescansWith (clap.record, CLAP_PARAM_RESCAN_TEXT) > 0; },
                                        std::chrono::seconds (60)));
    const auto events = clap.record.events();
    EXPECT_EQ (countOf (events, CLAP_EVENT_PARAM_GESTURE_BEGIN), 0);
    EXPECT_EQ (countOf (events, CLAP_EVENT_PARAM_GESTURE_END), 0);
    EXPECT_EQ (clap.record.dirtyMarks.load(), 0);
    for (const auto& [name, id] : clap.ids())
        EXPECT_EQ (clap.text (id, clap.value (id)), expected.at (name)) << name;
}

// A host may read or write a state a few bytes at a time; a stream that takes
// nothing, or fails, ends the save with a failure rather than a loop, and a
// failing read ends the load with one, leaving the values as they were.
TEST_F (ClapHost, StatesStreamInPiecesAndFailuresEndThem)
{
    Instance clap;
    const auto ids = clap.ids();
    EventList settings;
    settings.add (ids.at ("MODEL"), 1);
    settings.add (ids.at ("COLOR"), 0.33);
    clap.flush (settings);
    const auto whole = clap.saveState();
    ASSERT_GT (whole.size(), 100u);

    struct Writer
    {
        std::vector<uint8_t> bytes;
        int calls = 0;
        int mode = 0; // 0 pieces of 1 to 7 bytes, 1 takes nothing, 2 fails
    };
    auto write = [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
    {
        auto& w = *static_cast<Writer*> (s->ctx);
        ++w.calls;
        if (w.mode == 1)
            return w.calls < 10000 ? 0 : -1; // a plug-in that kept trying is let go, and counted
        if (w.mode == 2)
            return -1;
        const auto n = std::min<uint64_t> (size, 1 + (uint64_t) (w.calls % 7));
        w.bytes.insert (w.bytes.end(), (const uint8_t*) data, (const uint8_t*) data + n);
        return (int64_t) n;
    };

    Writer pieces;
    clap_ostream_t inPieces { &pieces, write };
    EXPECT_TRUE (clap.state->save (clap.plugin, &inPieces));
    EXPECT_EQ (pieces.bytes, whole);
    EXPECT_GT (pieces.calls, (int) whole.size() / 7);

    Writer stalled;
    stalled.mode = 1;
    clap_ostream_t takingNothing { &stalled, write };
    EXPECT_FALSE (clap.state->save (clap.plugin, &takingNothing));
    EXPECT_EQ (stalled.calls, 1);

    Writer failing;
    failing.mode = 2;
    clap_ostream_t failingStream { &failing, write };
    EXPECT_FALSE (clap.state->save (clap.plugin, &failingStream));
    EXPECT_EQ (failing.calls, 1);

    struct Reader
    {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
        int calls = 0;
        size_t failAt = SIZE_MAX; // a read past here fails
    };
    auto read = [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);
        ++r.calls;
        if (r.at >= r.failAt)
            return -1;
        const auto n = std::min<uint64_t> ({ size, 1 + (uint64_t) (r.calls % 7), r.bytes->size() - r.at });
        std::memcpy (data, r.bytes->data() + r.at, n);
        r.at += n;
        return (int64_t) n;
    };

    Instance other;
    Reader piecesIn { &whole };
    clap_istream_t inPiecesIn { &piecesIn, read };
    ASSERT_TRUE (other.state->load (other.plugin, &inPiecesIn));
    EXPECT_EQ (other.saveState(), whole);

    Instance untouched;
    const auto before = untouched.saveState();
    Reader failingIn { &whole };
    failingIn.failAt = whole.size() / 2;
    clap_istream_t failingInStream { &failingIn, read };
    EXPECT_FALSE (untouched.state->load (untouched.plugin, &failingInStream));
    const std::vector<uint8_t> nothing;
    Reader emptyIn { &nothing };
    clap_istream_t emptyInStream { &emptyIn, read };
    EXPECT_FALSE (untouched.state->load (untouched.plugin, &emptyInStream));
    EXPECT_EQ (untouched.saveState(), before);
}

// The window through the CLAP's own calls, without a display: X11 is offered, the
// window opens at 900 x 350, resizes, tells the host it keeps 900:350, keeps it
// within 450 to 1800 wide when the host asks what size it may have, and closes. (Setting the scale needs a
// display behind the window, so it is left to a run under a real X server.)
TEST_F (ClapHost, WindowOpensAtItsSizeAndKeepsItsRatio)
{
    Instance clap;
    const auto* gui = static_cast<const clap_plugin_gui_t*> (clap.plugin->get_extension (clap.plugin, CLAP_EXT_GUI));
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (clap.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (clap.plugin, CLAP_WINDOW_API_X11, true));

    ASSERT_TRUE (gui->create (clap.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (clap.plugin, &width, &height));
    EXPECT_EQ (width, 900u);
    EXPECT_EQ (height, 350u);
    EXPECT_TRUE (gui->can_resize (clap.plugin));

    // The host learns that the window keeps 900:350 as the user drags it.
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (clap.plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width, 18u);
    EXPECT_EQ (hints.aspect_ratio_height, 7u);

    struct Ask { uint32_t w, h; };
    for (const auto& ask : { Ask { 2000, 900 }, Ask { 300, 100 }, Ask { 1000, 400 }, Ask { 1800, 700 }, Ask { 451, 176 } })
    {
        SCOPED_TRACE (std::to_string (ask.w) + " x " + std::to_string (ask.h));
        uint32_t w = ask.w, h = ask.h;
        ASSERT_TRUE (gui->adjust_size (clap.plugin, &w, &h));
        EXPECT_GE (w, 450u);
        EXPECT_LE (w, 1800u);
        EXPECT_NEAR ((double) w / (double) h, 900.0 / 350.0, 0.01);
    }

    ASSERT_TRUE (gui->set_size (clap.plugin, 1200, 467));
    ASSERT_TRUE (gui->get_size (clap.plugin, &width, &height));
    EXPECT_EQ (width, 1200u);
    EXPECT_NEAR (height, 1200.0 * 350.0 / 900.0, 1.0);
    gui->destroy (clap.plugin);
}

} // namespace

int main (int argc, char** argv)
{
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
