// CPU cost of Lumeto (its processor in this process, its built VST3 through the
// framework's hosting classes, its built LV2 through lilv) next to the phasers
// Debian ships, all fed the same seeded stereo noise at 48 kHz in 512-frame
// blocks, in one process. Rows are timed round-robin so that drifting machine
// load hits them alike; the table shows each row's median over the rounds.
//
//   bash scripts/install-peers.sh
//   cmake --build build --target lumeto_bench_peers
//   build/lumeto_bench_peers [--rounds 5] [--seconds 10] [--lumeto path/to/Lumeto.lv2]
//                            [--vst3 path/to/Lumeto.vst3] [--rate 48000] [--block 512]
//
// Not part of the test suite: the numbers depend on the machine and its load.

#include "dsp/PhaserRenderer.h"
#include "plugin/LumetoProcessor.h"
#include "tests/common/PrivateHome.h"
#include "tests/hosting/LoadPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <limits.h>
#include <unistd.h>

namespace
{

// The session every row runs in; --rate and --block set them before anything is made.
double sampleRate = 48000.0;
uint32_t blockSize = 512;
// 65536 frames (~1.4 s at 48 kHz) of noise, looped: small enough to stay in
// cache, so input fetches cost every row the same.
constexpr uint32_t noiseFrames = 65536;
uint32_t warmUpBlocks() { return std::max (1u, 12288u / blockSize); }             // before each timed run
uint32_t checkBlocks() { return (uint32_t) std::ceil (sampleRate / blockSize); } // ~1 s, right after instantiation
constexpr size_t atomCapacity = 16384;         // Lumeto asks for at least 8696 bytes

const char* const lumetoUri = "https://lumeto.audio/plugins/lumeto";
const char* const calfPhaserUri = "http://calf.sourceforge.net/plugins/Phaser";
const char* const invadaPhaserUri = "http://invadarecords.com/plugins/lv2/phaser/stereo";

// Anything that turns a stereo block into a stereo block, so that the VST3 build
// or the in-process processor can become rows next to the LV2 ones.
struct Subject
{
    virtual ~Subject() = default;
    virtual void process (const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) = 0;

    std::string name;
    std::string feeding;  // how the stereo noise reaches the plug-in's inputs
};

//==============================================================================
// Our own generator, not <random>'s distributions, whose output differs between
// standard libraries.
std::vector<float> makeNoise (uint32_t seed, uint32_t frames)
{
    std::vector<float> out (frames);
    uint32_t s = seed;
    for (auto& x : out)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = (float) (s >> 8) * (1.0f / 16777216.0f) - 0.5f;  // -6 dBFS peak
    }
    return out;
}

//==============================================================================
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->get (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char*
        {
            auto& self = *static_cast<UridMap*> (h);
            return id >= 1 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
        };
    }

    LV2_URID get (const char* uri)
    {
        auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// What every plug-in gets: the URID maps, the block-size options and the
// promise that blocks never exceed them.
struct Host
{
    explicit Host (LilvWorld* w) : world (w)
    {
        maxBlock = minBlock = nominalBlock = (int32_t) blockSize;
        rate = (float) sampleRate;
        const auto intType = urids.get (LV2_ATOM__Int);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.get (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.get (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, urids.get (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, urids.get (LV2_PARAMETERS__sampleRate), sizeof (float), urids.get (LV2_ATOM__Float), &rate };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        mapFeature = { LV2_URID__map, &urids.map };
        unmapFeature = { LV2_URID__unmap, &urids.unmap };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    bool provides (const char* featureUri) const
    {
        for (auto* f : features)
            if (f != nullptr && std::strcmp (f->URI, featureUri) == 0)
                return true;
        return std::strcmp (featureUri, LV2_CORE__isLive) == 0 || std::strcmp (featureUri, LV2_CORE__hardRTCapable) == 0;
    }

    LilvWorld* world;
    UridMap urids;
    int32_t maxBlock, minBlock, nominalBlock;
    float rate;
    LV2_Options_Option options[5];
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::vector<const LV2_Feature*> features;
};

// lilv owns the nodes it returns from getters, but not the ones we make.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    operator const LilvNode*() const { return node; }
    LilvNode* node;
};

//==============================================================================
class Lv2Subject : public Subject
{
public:
    // Control inputs named in `controls` (by symbol) take those values, all other
    // control inputs their lilv defaults.
    Lv2Subject (Host& h, const LilvPlugin* p, std::string rowName, const std::map<std::string, float>& controls)
        : host (h), plugin (p)
    {
        name = std::move (rowName);

        LilvWorld* w = host.world;
        Node audioClass (lilv_new_uri (w, LV2_CORE__AudioPort));
        Node controlClass (lilv_new_uri (w, LV2_CORE__ControlPort));
        Node cvClass (lilv_new_uri (w, LV2_CORE__CVPort));
        Node atomClass (lilv_new_uri (w, LV2_ATOM__AtomPort));
        Node inputClass (lilv_new_uri (w, LV2_CORE__InputPort));
        Node optional (lilv_new_uri (w, LV2_CORE__connectionOptional));

        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        controlValues.assign (numPorts, 0.0f);
        cvBuffer.assign (blockSize, 0.0f);

        std::vector<float> defaults (numPorts, 0.0f), minimums (numPorts, NAN), maximums (numPorts, NAN);
        lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());

        std::vector<uint32_t> audioIns, audioOuts;
        std::map<std::string, float> unused = controls;

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (isInput ? audioIns : audioOuts).push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                float v = std::isnan (defaults[i]) ? (std::isnan (minimums[i]) ? 0.0f : minimums[i]) : defaults[i];
                if (isInput)
                {
                    auto it = unused.find (symbol);
                    if (it != unused.end())
                    {
                        v = it->second;
                        unused.erase (it);
                    }
                    settings += (settings.empty() ? "" : " ") + symbol + "=" + formatValue (v);
                }
                controlValues[i] = v;
            }
            else if (lilv_port_is_a (plugin, port, cvClass))
            {
                cvPorts.push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                auto buffer = std::make_unique<AtomBuffer>();
                buffer->port = i;
                (isInput ? atomIns : atomOuts).push_back (std::move (buffer));
            }
            else if (! lilv_port_has_property (plugin, port, optional))
            {
                fail ("port '" + symbol + "' is of a type this host does not know");
            }
        }

        for (auto& [symbol, value] : unused)
            fail ("no control input '" + symbol + "' to set to " + formatValue (value));

        // Left and right by port-group designation where the plug-in gives one,
        // else in port order; a mono input gets the left channel.
        inL = pickChannel (audioIns, true, LV2_PORT_GROUPS__left, 0);
        inR = pickChannel (audioIns, true, LV2_PORT_GROUPS__right, 1);
        outL = pickChannel (audioOuts, false, LV2_PORT_GROUPS__left, 0);
        outR = pickChannel (audioOuts, false, LV2_PORT_GROUPS__right, 1);
        if (outL < 0)
            fail ("no audio output");
        feeding = audioIns.size() >= 2 ? "stereo in" : audioIns.size() == 1 ? "mono in: left channel only" : "no audio input";
        if (audioOuts.size() == 1)
            feeding += ", mono out (timed per stereo frame all the same)";

        checkFeatures();

        instance = lilv_plugin_instantiate (plugin, sampleRate, host.features.data());
        if (instance == nullptr)
            fail ("instantiation failed");

        for (uint32_t i = 0; i < numPorts; ++i)
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        for (auto i : cvPorts)
            lilv_instance_connect_port (instance, i, cvBuffer.data());
        for (auto* list : { &atomIns, &atomOuts })
            for (auto& b : *list)
                lilv_instance_connect_port (instance, b->port, b->data);
        // Unconnected audio outputs still need somewhere to write.
        spareOut.assign (blockSize, 0.0f);
        for (auto i : audioOuts)
            if ((int) i != outL && (int) i != outR)
                lilv_instance_connect_port (instance, i, spareOut.data());
        for (auto i : audioIns)
            if ((int) i != inL && (int) i != inR)
                lilv_instance_connect_port (instance, i, cvBuffer.data());

        resetAtoms();
        lilv_instance_activate (instance);
    }

    ~Lv2Subject() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Queues patch:Set messages for the next run on the first atom input.
    void queueParameters (const std::vector<std::pair<LV2_URID, float>>& values)
    {
        if (atomIns.empty())
            fail ("no atom input for parameter messages");

        auto& u = host.urids;
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &u.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIns.front()->data), atomCapacity);

        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (auto& [property, value] : values)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, u.get (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, u.get (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, u.get (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        messagesQueued = true;
    }

    void process (const float* l, const float* r, float* oL, float* oR, uint32_t frames) override
    {
        if (! messagesQueued)
            resetAtoms();
        else
            resetAtomOutputs();
        messagesQueued = false;

        if (inL >= 0) lilv_instance_connect_port (instance, (uint32_t) inL, const_cast<float*> (l));
        if (inR >= 0) lilv_instance_connect_port (instance, (uint32_t) inR, const_cast<float*> (r));
        lilv_instance_connect_port (instance, (uint32_t) outL, oL);
        lilv_instance_connect_port (instance, (uint32_t) (outR >= 0 ? outR : outL), outR >= 0 ? oR : oL);
        lilv_instance_run (instance, frames);
        if (outR < 0)
            std::memcpy (oR, oL, frames * sizeof (float));
    }

    std::string settings;  // every control input's value, as used

private:
    struct AtomBuffer
    {
        alignas (8) uint8_t data[atomCapacity];
        uint32_t port = 0;
    };

    [[noreturn]] void fail (const std::string& why) const
    {
        std::fprintf (stderr, "%s: %s\n", name.c_str(), why.c_str());
        std::exit (1);
    }

    static std::string formatValue (float v)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%g", (double) v);
        return text;
    }

    void checkFeatures() const
    {
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const char* uri = lilv_node_as_uri (lilv_nodes_get (required, it));
            if (! host.provides (uri))
                fail (std::string ("needs feature ") + uri);
        }
        lilv_nodes_free (required);
    }

    int pickChannel (const std::vector<uint32_t>& ports, bool input, const char* designationUri, size_t fallback) const
    {
        Node designation (lilv_new_uri (host.world, designationUri));
        Node direction (lilv_new_uri (host.world, input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
        if (const LilvPort* port = lilv_plugin_get_port_by_designation (plugin, direction, designation))
        {
            const uint32_t index = lilv_port_get_index (plugin, port);
            if (std::find (ports.begin(), ports.end(), index) != ports.end())
                return (int) index;
        }
        if (fallback < ports.size())
            return (int) ports[fallback];
        return -1;
    }

    // Inputs become empty sequences; outputs offer their whole capacity.
    void resetAtoms()
    {
        const auto sequence = host.urids.get (LV2_ATOM__Sequence);
        for (auto& b : atomIns)
        {
            auto* s = reinterpret_cast<LV2_Atom_Sequence*> (b->data);
            s->atom.type = sequence;
            s->atom.size = sizeof (LV2_Atom_Sequence_Body);
            s->body.unit = 0;
            s->body.pad = 0;
        }
        resetAtomOutputs();
    }

    void resetAtomOutputs()
    {
        const auto chunk = host.urids.get (LV2_ATOM__Chunk);
        for (auto& b : atomOuts)
        {
            auto* a = reinterpret_cast<LV2_Atom*> (b->data);
            a->type = chunk;
            a->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
        }
    }

    Host& host;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    std::vector<float> controlValues, cvBuffer, spareOut;
    std::vector<uint32_t> cvPorts;
    std::vector<std::unique_ptr<AtomBuffer>> atomIns, atomOuts;
    int inL = -1, inR = -1, outL = -1, outR = -1;
    bool messagesQueued = false;
};

//==============================================================================
// A processor the framework drives: Lumeto's own, in this process, or its VST3
// loaded through the hosting classes. Parameters are set by their names, as a
// host's generic editor would.
class JuceSubject : public Subject
{
public:
    JuceSubject (std::unique_ptr<juce::AudioProcessor> p, std::string rowName, const std::map<std::string, float>& values)
        : processor (std::move (p))
    {
        name = std::move (rowName);
        feeding = "stereo in";
        std::map<std::string, float> unused = values;

        for (auto* parameter : processor->getParameters())
        {
            auto it = unused.find (parameter->getName (64).toStdString());
            if (it == unused.end())
                continue;
            parameter->setValueNotifyingHost (it->second);
            settings += (settings.empty() ? "" : " ") + it->first + "=" + std::to_string (it->second);
            unused.erase (it);
        }

        for (auto& [parameterName, value] : unused)
        {
            std::fprintf (stderr, "%s: no parameter named %s to set to %g\n", name.c_str(), parameterName.c_str(), (double) value);
            std::exit (1);
        }

        processor->setPlayConfigDetails (2, 2, sampleRate, (int) blockSize);
        processor->prepareToPlay (sampleRate, (int) blockSize);
    }

    ~JuceSubject() override { processor->releaseResources(); }

    void process (const float* l, const float* r, float* oL, float* oR, uint32_t frames) override
    {
        std::memcpy (oL, l, frames * sizeof (float));
        std::memcpy (oR, r, frames * sizeof (float));
        float* channels[2] = { oL, oR };
        juce::AudioBuffer<float> buffer (channels, 2, (int) frames);
        processor->processBlock (buffer, midi);
    }

    std::string settings; // normalised values, as set

private:
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MidiBuffer midi;
};

//==============================================================================
// STONE's filters alone at one fixed tuning, with no oscillator, sweep math,
// renderer or framework around them: the floor that its feedback loop, solved
// anew on every sample, puts under any STONE row.
class StoneFiltersAlone : public Subject
{
public:
    StoneFiltersAlone()
    {
        name = "STONE filters alone";
        feeding = "stereo in";
        left.prepare (sampleRate, lumeto::StoneChannel::left);
        right.prepare (sampleRate, lumeto::StoneChannel::right);
        shelf.coefficients = lumeto::stoneShelfCoefficients (sampleRate);
        float phases[2] = { left.advanceSweep (depth, color), right.advanceSweep (depth, color) };
        const auto& math = lumeto::controlMathFor (lumeto::fastestControlMathKind());
        left.tuneStretch (&phases[0], &depth, 1, math, &tunings[0]);
        right.tuneStretch (&phases[1], &depth, 1, math, &tunings[1]);
    }

    void process (const float* l, const float* r, float* oL, float* oR, uint32_t frames) override
    {
        for (uint32_t k = 0; k < frames; ++k)
        {
            const auto wet = lumeto::StoneEngine::filterPair (left, right, l[k], r[k], depth, color, tunings[0], tunings[1]);
            const auto out = lumeto::shelveStonePair (shelf, wet);
            oL[k] = out.left;
            oR[k] = out.right;
        }
    }

private:
    // The Lumeto rows' Depth and Color.
    float depth = 1.0f;
    float color = 0.5f;
    lumeto::StoneEngine left, right;
    lumeto::Biquad shelf;
    lumeto::StageSet::Tuning tunings[2];
};

//==============================================================================
// MF12's filters alone at one fixed coefficient: the saturator and the twelve
// stages of both channels, with no oscillator, sweep math, renderer or
// framework around them. Each sample waits on the last one through the loop,
// so this is the floor under the MF12 rows.
class Mf12FiltersAlone : public Subject
{
public:
    Mf12FiltersAlone()
    {
        name = "MF12 filters alone";
        feeding = "stereo in";
        left.prepare (sampleRate);
        right.prepare (sampleRate);
        double phases[2];
        lumeto::Mf12Engine::advanceSweepPair (left, right, 0.5, 1, &phases[0], &phases[1]);
        const double width = lumeto::mf12Width (depth);
        left.tuneStretch (&phases[0], &width, 1, math, &coefficients[0]);
        right.tuneStretch (&phases[1], &width, 1, math, &coefficients[1]);
    }

    void process (const float* l, const float* r, float* oL, float* oR, uint32_t frames) override
    {
        for (uint32_t k = 0; k < frames; ++k)
        {
            const auto out = lumeto::Mf12Engine::filterPair (left, right, l[k], r[k], color, coefficients[0], coefficients[1], math);
            oL[k] = out.left;
            oR[k] = out.right;
        }
    }

private:
    // The Lumeto rows' Depth and Color.
    float depth = 1.0f;
    float color = 0.5f;
    const lumeto::ControlMath& math = lumeto::controlMathFor (lumeto::fastestControlMathKind());
    lumeto::Mf12Engine left, right;
    double coefficients[2] = {};
};

//==============================================================================
struct Row
{
    explicit Row (std::unique_ptr<Subject> s) : subject (std::move (s)) {}

    std::unique_ptr<Subject> subject;
    std::vector<float> outL = std::vector<float> (blockSize), outR = std::vector<float> (blockSize);
    uint32_t cursor = 0;  // where in the looped noise this row carries on
    std::vector<double> nsPerFrame;
};

struct Noise
{
    std::vector<float> left = makeNoise (0x4c756d31u, noiseFrames);
    std::vector<float> right = makeNoise (0x4c756d32u, noiseFrames);
};

void runBlocks (Row& row, const Noise& noise, uint64_t blocks)
{
    for (uint64_t b = 0; b < blocks; ++b)
    {
        row.subject->process (noise.left.data() + row.cursor, noise.right.data() + row.cursor,
                              row.outL.data(), row.outR.data(), blockSize);
        row.cursor += blockSize;
        if (row.cursor + blockSize > noiseFrames)
            row.cursor = 0;
    }
}

// One second from a fresh instance: every sample finite, the output not the
// input, and a fingerprint to tell apart rows that should differ.
struct CheckResult
{
    bool finite = true;
    double maxDiff = 0, inRms = 0, outRms = 0;
};

CheckResult check (Row& row, const Noise& noise)
{
    CheckResult r;
    double inSq = 0, outSq = 0;
    for (uint32_t b = 0; b < checkBlocks(); ++b)
    {
        const float* l = noise.left.data() + row.cursor;
        const float* rr = noise.right.data() + row.cursor;
        runBlocks (row, noise, 1);
        for (uint32_t i = 0; i < blockSize; ++i)
        {
            for (auto [in, out] : { std::pair { l[i], row.outL[i] }, std::pair { rr[i], row.outR[i] } })
            {
                r.finite = r.finite && std::isfinite (out);
                r.maxDiff = std::max (r.maxDiff, (double) std::fabs (out - in));
                inSq += (double) in * in;
                outSq += (double) out * out;
            }
        }
    }
    const double n = 2.0 * checkBlocks() * blockSize;
    r.inRms = std::sqrt (inSq / n);
    r.outRms = std::sqrt (outSq / n);
    return r;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string machineState()
{
    char stamp[32];
    const std::time_t now = std::time (nullptr);
    std::strftime (stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", std::gmtime (&now));
    std::string load;
    std::ifstream ("/proc/loadavg") >> load;
    return std::string (stamp) + ", load average " + load + ", " + std::to_string (sysconf (_SC_NPROCESSORS_ONLN)) + " CPUs";
}

const LilvPlugin* findPlugin (LilvWorld* world, const char* uri)
{
    Node node (lilv_new_uri (world, uri));
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
}

// Lumeto's parameters are patch:writable properties; find them by label so a
// renamed URI shows up here rather than as a silently ignored message.
std::map<std::string, LV2_URID> lumetoProperties (Host& host, const LilvPlugin* plugin)
{
    std::map<std::string, LV2_URID> found;
    lilv_world_load_resource (host.world, lilv_plugin_get_uri (plugin));  // dsp.ttl is only read on demand
    Node writable (lilv_new_uri (host.world, LV2_PATCH__writable));
    Node label (lilv_new_uri (host.world, "http://www.w3.org/2000/01/rdf-schema#label"));
    LilvNodes* properties = lilv_world_find_nodes (host.world, lilv_plugin_get_uri (plugin), writable, nullptr);
    LILV_FOREACH (nodes, it, properties)
    {
        const LilvNode* property = lilv_nodes_get (properties, it);
        if (LilvNode* text = lilv_world_get (host.world, property, label, nullptr))
        {
            found[lilv_node_as_string (text)] = host.urids.get (lilv_node_as_uri (property));
            lilv_node_free (text);
        }
    }
    lilv_nodes_free (properties);
    return found;
}

[[noreturn]] void usage (const char* self)
{
    std::fprintf (stderr, "usage: %s [--rounds R] [--seconds S] [--lumeto path/to/Lumeto.lv2] [--vst3 path/to/Lumeto.vst3]"
                          " [--rate HZ] [--block FRAMES]\n", self);
    std::exit (2);
}

} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // An empty home, so a Lumeto installed for the user does not stand in for the one measured.
    lumeto::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int rounds = 5;
    double seconds = 10.0;
    std::string lumetoBundle = "build/Lumeto_artefacts/Release/LV2/Lumeto.lv2";
    std::string vst3Bundle = "build/Lumeto_artefacts/Release/VST3/Lumeto.vst3";

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage (argv[0]);
        if (arg == "--rounds")
            rounds = std::atoi (argv[++i]);
        else if (arg == "--seconds")
            seconds = std::atof (argv[++i]);
        else if (arg == "--lumeto")
            lumetoBundle = argv[++i];
        else if (arg == "--vst3")
            vst3Bundle = argv[++i];
        else if (arg == "--rate")
            sampleRate = std::atof (argv[++i]);
        else if (arg == "--block")
            blockSize = (uint32_t) std::atoi (argv[++i]);
        else
            usage (argv[0]);
    }
    if (rounds < 1 || ! (seconds > 0.0) || ! (sampleRate >= 8000.0 && sampleRate <= 384000.0) || blockSize < 1
        || blockSize > 4096)
        usage (argv[0]);

    char resolved[PATH_MAX];
    if (realpath (lumetoBundle.c_str(), resolved) == nullptr)
    {
        std::fprintf (stderr, "no Lumeto bundle at %s (run from the repository root or pass --lumeto)\n", lumetoBundle.c_str());
        return 1;
    }
    const std::string bundleDir = std::string (resolved) + "/";

    LilvWorld* world = lilv_world_new();
    {
        Node bundleUri (lilv_new_file_uri (world, nullptr, bundleDir.c_str()));
        lilv_world_load_bundle (world, bundleUri);
    }
    lilv_world_load_all (world);
    Host host (world);

    std::vector<Row> rows;

    // Lumeto: one instance per model, all at 0.5 Hz, full depth, colour at half.
    // Spread and Sync stay at their defaults.
    const LilvPlugin* lumeto = findPlugin (world, lumetoUri);
    if (lumeto == nullptr)
    {
        std::fprintf (stderr, "%s not found in %s\n", lumetoUri, bundleDir.c_str());
        return 1;
    }
    {
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (lumeto)), nullptr);
        if (path == nullptr || std::string (path) != bundleDir)
            std::fprintf (stderr, "warning: %s loaded from %s, not %s\n", lumetoUri, path ? path : "?", bundleDir.c_str());
        lilv_free (path);
    }

    const auto properties = lumetoProperties (host, lumeto);
    auto property = [&] (const char* label)
    {
        auto it = properties.find (label);
        if (it == properties.end())
        {
            std::fprintf (stderr, "Lumeto has no writable parameter labelled %s\n", label);
            std::exit (1);
        }
        return it->second;
    };
    // Speed is normalised on a log scale from 0.02 to 20 Hz.
    const float speedHalfHz = (float) (std::log (0.5 / 0.02) / std::log (1000.0));
    const char* const modelNames[] = { "STONE", "DPLUS", "BIPHA", "MF12" };

    // The same settings as normalised values for the processor and the VST3.
    juce::VST3PluginFormat vst3Format;
    juce::String vst3Error;
    const bool haveVst3 = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (vst3Bundle)).exists();
    if (! haveVst3)
        std::fprintf (stderr, "warning: no VST3 bundle at %s (pass --vst3)\n", vst3Bundle.c_str());

    for (int model = 0; model < 4; ++model)
    {
        const std::map<std::string, float> values { { "ON", 1.0f }, { "MODEL", (float) model / 3.0f },
                                                    { "DEPTH", 1.0f }, { "COLOR", 0.5f }, { "SPEED", speedHalfHz } };
        rows.emplace_back (std::make_unique<JuceSubject> (std::make_unique<LumetoProcessor>(),
                                                          std::string ("Lumeto ") + modelNames[model] + " proc", values));

        if (haveVst3)
        {
            auto instance = lumeto::hosting::loadPlugin (
                vst3Format, juce::File::getCurrentWorkingDirectory().getChildFile (vst3Bundle).getFullPathName(), vst3Error);
            if (instance == nullptr)
            {
                std::fprintf (stderr, "could not load %s: %s\n", vst3Bundle.c_str(), vst3Error.toRawUTF8());
                return 1;
            }
            rows.emplace_back (std::make_unique<JuceSubject> (std::move (instance),
                                                              std::string ("Lumeto ") + modelNames[model] + " VST3", values));
        }
    }

    rows.emplace_back (std::make_unique<StoneFiltersAlone>());
    rows.emplace_back (std::make_unique<Mf12FiltersAlone>());

    for (int model = 0; model < 4; ++model)
    {
        auto subject = std::make_unique<Lv2Subject> (host, lumeto, std::string ("Lumeto ") + modelNames[model] + " LV2",
                                                     std::map<std::string, float> {});
        subject->queueParameters ({ { property ("ON"), 1.0f },
                                    { property ("MODEL"), (float) model },
                                    { property ("DEPTH"), 1.0f },
                                    { property ("COLOR"), 0.5f },
                                    { property ("SPEED"), speedHalfHz } });
        char text[160];
        std::snprintf (text, sizeof text, "patch:Set On=1 Model=%d Depth=1 Color=0.5 Speed=%.5f (0.5 Hz); ", model, (double) speedHalfHz);
        subject->settings = text + subject->settings;
        rows.emplace_back (std::move (subject));
    }

    // The 12-stage Calf row is the reference the ratios are taken against.
    // Rate 0.5 Hz, feedback 0.5 (half of its positive range; the default),
    // depth at its maximum of 10800 cents; the wet/dry mix stays at its default
    // (amount 0.5, dry 1), as do centre 1 kHz and stereo phase 180 degrees.
    const size_t referenceRow = rows.size();
    if (const LilvPlugin* calf = findPlugin (world, calfPhaserUri))
    {
        for (float stages : { 12.0f, 6.0f })
        {
            const std::map<std::string, float> controls { { "mod_rate", 0.5f }, { "feedback", 0.5f },
                                                          { "mod_depth", 10800.0f }, { "stages", stages },
                                                          { "on", 1.0f }, { "lfo", 1.0f }, { "reset", 0.0f } };
            rows.emplace_back (std::make_unique<Lv2Subject> (host, calf, "Calf Phaser " + std::to_string ((int) stages) + " st", controls));
        }
    }
    else
    {
        std::fprintf (stderr, "warning: %s not installed (bash scripts/install-peers.sh)\n", calfPhaserUri);
    }

    // Invada: period 2 s (0.5 Hz), depth 100 (its maximum). It has no feedback
    // or mix control; width 8, phase offset 45 and soft clip on stay at defaults.
    if (const LilvPlugin* invada = findPlugin (world, invadaPhaserUri))
    {
        const std::map<std::string, float> controls { { "cycle", 2.0f }, { "depth", 100.0f }, { "bypass", 0.0f } };
        rows.emplace_back (std::make_unique<Lv2Subject> (host, invada, "Invada Stereo Phaser", controls));
    }
    else
    {
        std::fprintf (stderr, "warning: %s not installed (bash scripts/install-peers.sh)\n", invadaPhaserUri);
    }

    const Noise noise;
    const uint64_t timedBlocks = (uint64_t) std::ceil (seconds * sampleRate / blockSize);

    std::printf ("Side by side: %zu rows, %d rounds x %llu blocks of %u frames (%.2f s at %.0f Hz), stereo white noise\n",
                 rows.size(), rounds, (unsigned long long) timedBlocks, blockSize, (double) timedBlocks * blockSize / sampleRate,
                 sampleRate);
    std::printf ("start: %s\n\n", machineState().c_str());

    // The first second of each fresh instance doubles as the first warm-up.
    std::vector<std::pair<std::string, double>> fingerprints;
    for (auto& row : rows)
    {
        const auto r = check (row, noise);
        const bool ok = r.finite && r.maxDiff > 1.0e-3;
        std::printf ("check %-22s %s  finite=%s max|out-in|=%.3f in rms=%.4f out rms=%.4f  [%s]\n", row.subject->name.c_str(),
                     ok ? "OK  " : "FAIL", r.finite ? "yes" : "NO", r.maxDiff, r.inRms, r.outRms, row.subject->feeding.c_str());
        for (auto& [other, rms] : fingerprints)
            if (rms == r.outRms)
                std::printf ("      %s's output matches %s's: its settings may not have arrived\n", row.subject->name.c_str(), other.c_str());
        fingerprints.emplace_back (row.subject->name, r.outRms);
    }
    std::printf ("\n");
    for (auto& row : rows)
    {
        if (auto* lv2 = dynamic_cast<Lv2Subject*> (row.subject.get()))
            std::printf ("%-22s %s\n", lv2->name.c_str(), lv2->settings.c_str());
        else if (auto* hosted = dynamic_cast<JuceSubject*> (row.subject.get()))
            std::printf ("%-22s %s\n", hosted->name.c_str(), hosted->settings.c_str());
    }
    std::printf ("\n");

    // Each round starts one row further on, so no row is always first after a
    // given neighbour.
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t k = 0; k < rows.size(); ++k)
        {
            auto& row = rows[(k + (size_t) round) % rows.size()];
            runBlocks (row, noise, warmUpBlocks());
            const auto start = std::chrono::steady_clock::now();
            runBlocks (row, noise, timedBlocks);
            const auto stop = std::chrono::steady_clock::now();
            const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (stop - start).count();
            row.nsPerFrame.push_back (ns / (double) (timedBlocks * blockSize));
        }
        std::printf ("round %d/%d done\n", round + 1, rounds);
        std::fflush (stdout);
    }

    const bool haveReference = referenceRow < rows.size();
    const double reference = haveReference ? median (rows[referenceRow].nsPerFrame) : 0.0;

    std::printf ("\n%-22s %12s %21s %9s %10s\n", "row", "median ns/fr", "min - max", "vs Calf12", "% of core");
    for (auto& row : rows)
    {
        const double m = median (row.nsPerFrame);
        const auto [lo, hi] = std::minmax_element (row.nsPerFrame.begin(), row.nsPerFrame.end());
        char ratio[16] = "-";
        if (haveReference)
            std::snprintf (ratio, sizeof ratio, "%.2fx", m / reference);
        char range[32];
        std::snprintf (range, sizeof range, "%.1f - %.1f", *lo, *hi);
        // A frame lasts 1e9 / 48000 ns: the share of one core this row needs in real time.
        std::printf ("%-22s %12.1f %21s %9s %9.2f%%\n", row.subject->name.c_str(), m, range, ratio, 100.0 * m * sampleRate / 1.0e9);
    }
    std::printf ("\nend: %s\n", machineState().c_str());

    rows.clear();
    lilv_world_free (world);
    return 0;
}
