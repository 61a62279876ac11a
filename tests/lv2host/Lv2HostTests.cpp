// The LV2 bundle driven by a small host of our own on lilv, the way a real host
// talks to it: parameters as patch:Set messages on the control atom port, the
// transport as time:Position objects, state through lilv. What it plays is
// checked against lumeto-render, which runs the same processor directly.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/common/TestedProducts.h"
#include "tests/lv2host/HeapCalls.h"
#include "tests/lv2host/UridMap.h"
#include "tools/render/TempoMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>


namespace
{

using lumeto::test::UridMap;

using lumeto::test::readWav;
using lumeto::test::Stereo;
using lumeto::test::writeWav;

constexpr const char* pluginUri = "https://lumeto.audio/plugins/lumeto";
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 512;
// The longest block any test runs: the length of the host's audio port buffers.
constexpr uint32_t longestBlock = 8192;

//==============================================================================

// Noise from the raw engine output, so the same samples come out on every
// standard library (the distributions are free to differ).
Stereo noise (double seconds, float amplitude, uint32_t seed)
{
    std::mt19937 random (seed);
    auto next = [&] { return amplitude * (float) ((double) random() / 2147483648.0 - 1.0); };
    const auto length = (size_t) std::lround (seconds * sampleRate);
    Stereo s;
    s.left.resize (length);
    s.right.resize (length);
    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = next();
        s.right[i] = next();
    }
    return s;
}

double rmsDifference (const Stereo& a, const Stereo& b, size_t from)
{
    const auto to = std::min (a.size(), b.size());
    if (from >= to)
        return HUGE_VAL;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double l = a.left[i] - b.left[i], r = a.right[i] - b.right[i];
        sum += l * l + r * r;
    }
    return std::sqrt (sum / (2.0 * (double) (to - from)));
}

//==============================================================================

struct Uris
{
    explicit Uris (UridMap& m)
        : atomFloat (m.urid (LV2_ATOM__Float)), atomDouble (m.urid (LV2_ATOM__Double)),
          atomInt (m.urid (LV2_ATOM__Int)), atomLong (m.urid (LV2_ATOM__Long)),
          atomBool (m.urid (LV2_ATOM__Bool)), atomChunk (m.urid (LV2_ATOM__Chunk)),
          patchSet (m.urid (LV2_PATCH__Set)), patchProperty (m.urid (LV2_PATCH__property)),
          patchValue (m.urid (LV2_PATCH__value)), timePosition (m.urid (LV2_TIME__Position)),
          timeBar (m.urid (LV2_TIME__bar)), timeBarBeat (m.urid (LV2_TIME__barBeat)),
          timeBeat (m.urid (LV2_TIME__beat)), timeBeatsPerBar (m.urid (LV2_TIME__beatsPerBar)),
          timeBeatUnit (m.urid (LV2_TIME__beatUnit)), timeBeatsPerMinute (m.urid (LV2_TIME__beatsPerMinute)),
          timeFrame (m.urid (LV2_TIME__frame)), timeSpeed (m.urid (LV2_TIME__speed)),
          maxBlock (m.urid (LV2_BUF_SIZE__maxBlockLength)), minBlock (m.urid (LV2_BUF_SIZE__minBlockLength)),
          nominalBlock (m.urid (LV2_BUF_SIZE__nominalBlockLength)), paramSampleRate (m.urid (LV2_PARAMETERS__sampleRate)),
          midiEvent (m.urid (LV2_MIDI__MidiEvent))
    {
    }

    LV2_URID atomFloat, atomDouble, atomInt, atomLong, atomBool, atomChunk;
    LV2_URID patchSet, patchProperty, patchValue;
    LV2_URID timePosition, timeBar, timeBarBeat, timeBeat, timeBeatsPerBar, timeBeatUnit,
        timeBeatsPerMinute, timeFrame, timeSpeed;
    LV2_URID maxBlock, minBlock, nominalBlock, paramSampleRate;
    LV2_URID midiEvent;
};

//==============================================================================
// The bundle and the render tool under test (tests/common/TestedProducts.h). For
// a package, the plug-in is found where any LV2 host looks (with no LV2_PATH and
// an empty home, that is /usr/lib/lv2) and must be the one installed there.
using lumeto::test::renderTool;
using lumeto::test::testingInstalled;

// An empty home of the program's own, so ~/.lv2 holds nothing.
const lumeto::test::PrivateHome privateHome;

std::string bundleFolder()
{
    auto path = lumeto::test::lv2Bundle();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The world holds only our bundle: no LV2_PATH, no ~/.lv2, so what loads is
// exactly the build's output (or, testing the installed package, whatever the
// default search finds).
class World
{
public:
    World()
    {
        bundle = lilv_new_file_uri (world, nullptr, bundleFolder().c_str());
        if (testingInstalled())
            lilv_world_load_all (world);
        else
            lilv_world_load_bundle (world, bundle);

        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin != nullptr && ! lilv_node_equals (lilv_plugin_get_bundle_uri (plugin), bundle))
            plugin = nullptr; // found, but not where it should be

        // The parameters live in dsp.ttl, which lilv reads only once the plug-in's
        // own data is first asked for; ask now so the world queries see them.
        if (plugin != nullptr)
            lilv_plugin_get_num_ports (plugin);
    }

    ~World()
    {
        lilv_node_free (bundle);
        lilv_world_free (world);
    }

    // A parameter's URI, found through patch:writable by its label, so the host
    // learns the names the way any host does.
    std::string parameterUri (const std::string& label) const
    {
        std::string found;
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNode* rdfsLabel = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const LilvNode* parameter = lilv_nodes_get (parameters, i);
            LilvNode* name = lilv_world_get (world, parameter, rdfsLabel, nullptr);
            if (name != nullptr && label == lilv_node_as_string (name))
                found = lilv_node_as_uri (parameter);
            lilv_node_free (name);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (rdfsLabel);
        lilv_node_free (writable);
        return found;
    }

    LilvWorld* const world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    const Uris uris { urids };

private:
    LilvNode* bundle = nullptr;
};

World& theWorld()
{
    static World w;
    return w;
}

struct Position
{
    int64_t frame = 0;
    double bpm = 60.0;
    bool withBeat = false;
};

// One time:Position object as a host writes it, with the fields it chooses to
// send, at a frame within the block.
struct PositionMessage
{
    uint32_t offset = 0;
    std::optional<int64_t> frame;
    std::optional<float> speed;
    std::optional<double> beat;
    std::optional<int64_t> bar;
    std::optional<float> barBeat;
    std::optional<float> beatsPerBar;
    std::optional<int32_t> beatUnit;
    std::optional<float> bpm;
};

//==============================================================================
// One number a host passes as an option, in the atom it chooses: the type it names,
// the size it claims and the bytes behind the pointer (as many as the size says).
struct OptionAtom
{
    std::string type;
    std::vector<uint8_t> bytes;
};

template <typename Number>
OptionAtom atomOf (const char* type, Number value)
{
    OptionAtom a { type, std::vector<uint8_t> (sizeof (value)) };
    std::memcpy (a.bytes.data(), &value, sizeof (value));
    return a;
}

OptionAtom intAtom (int32_t value) { return atomOf (LV2_ATOM__Int, value); }
// An atom:Int as wide as the host's size_t, as every Audacity 3 on a 64-bit system
// passes its block lengths.
OptionAtom wideIntAtom (int64_t value) { return atomOf (LV2_ATOM__Int, value); }
OptionAtom longAtom (int64_t value) { return atomOf (LV2_ATOM__Long, value); }
OptionAtom floatAtom (float value) { return atomOf (LV2_ATOM__Float, value); }
OptionAtom doubleAtom (double value) { return atomOf (LV2_ATOM__Double, value); }

// The first bytes of a little-endian integer, as many as given: a size that fits
// no integer type.
OptionAtom cutIntAtom (int64_t value, size_t size)
{
    OptionAtom a { LV2_ATOM__Int, std::vector<uint8_t> (size, 0) };
    std::memcpy (a.bytes.data(), &value, std::min (size, sizeof (value)));
    return a;
}

// The options a host passes at instantiation; an empty one is left out of the list.
// By default the block lengths as 32-bit atom:Int and the rate as atom:Float, as
// most hosts write them.
struct GivenOptions
{
    std::optional<OptionAtom> maxBlock = intAtom ((int32_t) blockSize);
    std::optional<OptionAtom> minBlock = intAtom (1);
    std::optional<OptionAtom> nominalBlock = intAtom ((int32_t) blockSize);
    std::optional<OptionAtom> sequenceSize = intAtom (32768);
    std::optional<OptionAtom> rate = floatAtom ((float) sampleRate);
};

// An option's bytes at the very end of a readable page, with a page that cannot be
// read right after them: a plug-in that reads past the size the host gave stops
// with a segmentation fault there and then.
class GuardedBytes
{
public:
    explicit GuardedBytes (const std::vector<uint8_t>& bytes)
    {
        page = (size_t) sysconf (_SC_PAGESIZE);
        void* mapped = mmap (nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base = static_cast<uint8_t*> (mapped);
        mprotect (base + page, page, PROT_NONE);
        std::copy (bytes.begin(), bytes.end(), base + page - bytes.size());
        start = base + page - bytes.size();
    }

    ~GuardedBytes()
    {
        if (base != nullptr)
            munmap (base, 2 * page);
    }

    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    const void* data() const { return start; }

private:
    size_t page = 0;
    uint8_t* base = nullptr;
    const uint8_t* start = nullptr;
};

//==============================================================================
// One instance, its port buffers and the features a host must give it.
class Host
{
public:
    explicit Host (const GivenOptions& given = {}, double instantiateRate = sampleRate) : w (theWorld()), uris (w.uris)
    {
        const std::pair<LV2_URID, const std::optional<OptionAtom>*> keyed[] {
            { uris.maxBlock, &given.maxBlock }, { uris.minBlock, &given.minBlock },
            { uris.nominalBlock, &given.nominalBlock }, { w.urids.urid (LV2_BUF_SIZE__sequenceSize), &given.sequenceSize },
            { uris.paramSampleRate, &given.rate } };
        for (const auto& [key, atom] : keyed)
        {
            if (! atom->has_value())
                continue;
            optionValues.push_back (std::make_unique<GuardedBytes> ((*atom)->bytes));
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, (uint32_t) (*atom)->bytes.size(),
                                 w.urids.urid ((*atom)->type.c_str()), optionValues.back()->data() });
        }
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        optionsFeature.data = options.data();

        instance = lilv_plugin_instantiate (w.plugin, instantiateRate, features);
        if (instance == nullptr)
            return;

        lv2_atom_forge_init (&forge, &w.urids.map);
        for (auto& b : audio)
            b.assign (longestBlock, 0.0f);

        const uint32_t ports = lilv_plugin_get_num_ports (w.plugin);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
            void* buffer = nullptr;
            if (symbol == "audio_in_1") buffer = audio[0].data();
            else if (symbol == "audio_in_2") buffer = audio[1].data();
            else if (symbol == "audio_out_1") buffer = audio[2].data();
            else if (symbol == "audio_out_2") buffer = audio[3].data();
            else if (symbol == "in") buffer = atomIn.data();
            else if (symbol == "out") buffer = atomOut.data();
            else if (symbol == "latency") buffer = &latency;
            else if (symbol == "freeWheeling") buffer = &freeWheeling;
            else if (symbol == "enabled") buffer = &enabled;
            else unknownPorts.push_back (symbol);
            lilv_instance_connect_port (instance, i, buffer);
        }
    }

    ~Host()
    {
        // Whatever a test plays, run() must not have touched the heap.
        EXPECT_EQ (audioThreadHeapCalls, 0) << "heap calls in run()";
        if (instance == nullptr)
            return;
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    bool ok() const { return instance != nullptr && unknownPorts.empty(); }

    // The plug-in's state as lilv saves it for a session; the caller frees it.
    LilvState* saveState()
    {
        auto& w = theWorld();
        return lilv_state_new_from_instance (w.plugin, instance, &w.urids.map, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    // Queued for the start of the next block, as a host forwards a user's change.
    void set (const std::string& parameterUri, float value)
    {
        pending.emplace_back (w.urids.urid (parameterUri.c_str()), value);
    }

    // A MIDI message queued for the next block at a frame within it; the queue is
    // kept in time order, after the messages queued before for the same frame.
    void sendMidi (uint32_t frame, std::vector<uint8_t> bytes)
    {
        const auto later = std::find_if (pendingMidi.begin(), pendingMidi.end(),
                                         [frame] (const auto& queued) { return queued.first > frame; });
        pendingMidi.emplace (later, frame, std::move (bytes));
    }

    // Runs one block of at most longestBlock frames; patch:Set messages the plug-in
    // writes back are gathered into reported.
    void run (const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
              const Position* position = nullptr)
    {
        std::vector<PositionMessage> messages;
        if (position != nullptr)
        {
            const double beats = (double) position->frame / sampleRate * position->bpm / 60.0;
            PositionMessage m;
            m.bar = (int64_t) std::floor (beats / 4.0);
            m.barBeat = (float) (beats - 4.0 * (double) *m.bar);
            if (position->withBeat)
                m.beat = beats;
            m.beatsPerBar = 4.0f;
            m.beatUnit = 4;
            m.bpm = (float) position->bpm;
            m.frame = position->frame;
            m.speed = 1.0f;
            messages.push_back (m);
        }
        run (inL, inR, outL, outR, frames, messages);
    }

    void run (const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
              const std::vector<PositionMessage>& positions)
    {
        writeInputSequence (positions);

        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        out->type = uris.atomChunk;
        out->size = (uint32_t) (atomOut.size() * sizeof (atomOut[0]) - sizeof (LV2_Atom));

        std::copy (inL, inL + frames, audio[0].begin());
        std::copy (inR, inR + frames, audio[1].begin());
        {
            const lumeto::test::HeapCallCount count;
            lilv_instance_run (instance, frames);
            audioThreadHeapCalls += count.calls();
        }
        std::copy (audio[2].begin(), audio[2].begin() + frames, outL);
        std::copy (audio[3].begin(), audio[3].begin() + frames, outR);

        readOutputSequence();
    }

    // The whole input in blocks; queued changes land in the first one.
    Stereo process (const Stereo& input, bool sendPosition = false, bool withBeat = false)
    {
        Stereo output;
        output.left.resize (input.size());
        output.right.resize (input.size());
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const auto frames = (uint32_t) std::min<size_t> (blockSize, input.size() - start);
            Position position { (int64_t) start, 60.0, withBeat };
            run (&input.left[start], &input.right[start], &output.left[start], &output.right[start], frames,
                 sendPosition ? &position : nullptr);
        }
        return output;
    }

    // The whole input in blocks of the lengths given, in turn; each block gets the
    // positions that positionsAt gives for its first sample and length.
    using PositionsAt = std::function<std::vector<PositionMessage> (int64_t start, uint32_t frames)>;
    Stereo process (const Stereo& input, const std::vector<uint32_t>& lengths, const PositionsAt& positionsAt = {})
    {
        Stereo output;
        output.left.resize (input.size());
        output.right.resize (input.size());
        size_t block = 0;
        for (size_t start = 0; start < input.size(); ++block)
        {
            const auto frames = (uint32_t) std::min<size_t> (lengths[block % lengths.size()], input.size() - start);
            const auto positions = positionsAt ? positionsAt ((int64_t) start, frames) : std::vector<PositionMessage> {};
            run (&input.left[start], &input.right[start], &output.left[start], &output.right[start], frames, positions);
            start += frames;
        }
        return output;
    }

    void runSilence (int blocks)
    {
        std::vector<float> zeros (blockSize, 0.0f), sink (blockSize);
        for (int b = 0; b < blocks; ++b)
            run (zeros.data(), zeros.data(), sink.data(), sink.data(), blockSize);
    }

    LilvInstance* instance = nullptr;
    std::map<std::string, float> reported;   // parameter URI -> last value the plug-in sent
    std::vector<std::string> messages;       // everything it sent, for failure output
    std::vector<std::string> unknownPorts;
    long audioThreadHeapCalls = 0;           // in run(), which a host calls on its audio thread
    // Every event of each block's out port: its frame, its type and its bytes.
    std::vector<std::vector<std::string>> written;

private:
    // The block's events in time order: the changes a host forwards at its start,
    // then the transport's positions at their frames.
    void writeInputSequence (const std::vector<PositionMessage>& positions)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()),
                                   atomIn.size() * sizeof (atomIn[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [property, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, uris.patchSet);
            lv2_atom_forge_key (&forge, uris.patchProperty);  lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, uris.patchValue);     lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        pending.clear();

        // The positions and the MIDI in time order, as a sequence must be.
        auto midi = pendingMidi.begin();
        const auto writeMidiUpTo = [&] (uint32_t frame)
        {
            for (; midi != pendingMidi.end() && midi->first <= frame; ++midi)
            {
                lv2_atom_forge_frame_time (&forge, midi->first);
                lv2_atom_forge_atom (&forge, (uint32_t) midi->second.size(), uris.midiEvent);
                lv2_atom_forge_write (&forge, midi->second.data(), (uint32_t) midi->second.size());
            }
        };

        for (const auto& p : positions)
        {
            writeMidiUpTo (p.offset);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, p.offset);
            lv2_atom_forge_object (&forge, &object, 0, uris.timePosition);
            if (p.bar)         { lv2_atom_forge_key (&forge, uris.timeBar);            lv2_atom_forge_long (&forge, *p.bar); }
            if (p.barBeat)     { lv2_atom_forge_key (&forge, uris.timeBarBeat);        lv2_atom_forge_float (&forge, *p.barBeat); }
            if (p.beat)        { lv2_atom_forge_key (&forge, uris.timeBeat);           lv2_atom_forge_double (&forge, *p.beat); }
            if (p.beatsPerBar) { lv2_atom_forge_key (&forge, uris.timeBeatsPerBar);    lv2_atom_forge_float (&forge, *p.beatsPerBar); }
            if (p.beatUnit)    { lv2_atom_forge_key (&forge, uris.timeBeatUnit);       lv2_atom_forge_int (&forge, *p.beatUnit); }
            if (p.bpm)         { lv2_atom_forge_key (&forge, uris.timeBeatsPerMinute); lv2_atom_forge_float (&forge, *p.bpm); }
            if (p.frame)       { lv2_atom_forge_key (&forge, uris.timeFrame);          lv2_atom_forge_long (&forge, *p.frame); }
            if (p.speed)       { lv2_atom_forge_key (&forge, uris.timeSpeed);          lv2_atom_forge_float (&forge, *p.speed); }
            lv2_atom_forge_pop (&forge, &object);
        }
        writeMidiUpTo (UINT32_MAX);
        pendingMidi.clear();
        lv2_atom_forge_pop (&forge, &sequence);
    }

    void readOutputSequence()
    {
        written.emplace_back();
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        if (sequence->atom.type == uris.atomChunk)
            return; // the plug-in left the port untouched

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            std::ostringstream bytes;
            const char* type = w.urids.uri (event->body.type);
            bytes << event->time.frames << ' ' << (type != nullptr ? type : "?") << std::hex;
            const auto* body = reinterpret_cast<const uint8_t*> (&event->body + 1);
            for (uint32_t i = 0; i < event->body.size; ++i)
                bytes << ' ' << (int) body[i];
            written.back().push_back (bytes.str());

            if (! lv2_atom_forge_is_object_type (&forge, event->body.type))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, uris.patchProperty, &property, uris.patchValue, &value, 0);

            std::ostringstream text;
            const char* otype = w.urids.uri (object->body.otype);
            text << (otype != nullptr ? otype : "?");
            if (object->body.otype == uris.patchSet && property != nullptr && property->type == forge.URID && value != nullptr)
            {
                const char* name = w.urids.uri (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
                const double number = asNumber (value);
                text << ' ' << (name != nullptr ? name : "?") << " = " << number;
                if (name != nullptr && std::isfinite (number))
                    reported[name] = (float) number;
            }
            messages.push_back (text.str());
        }
    }

    double asNumber (const LV2_Atom* a) const
    {
        if (a->type == uris.atomFloat)  return reinterpret_cast<const LV2_Atom_Float*> (a)->body;
        if (a->type == uris.atomDouble) return reinterpret_cast<const LV2_Atom_Double*> (a)->body;
        if (a->type == uris.atomInt)    return reinterpret_cast<const LV2_Atom_Int*> (a)->body;
        if (a->type == uris.atomLong)   return (double) reinterpret_cast<const LV2_Atom_Long*> (a)->body;
        if (a->type == uris.atomBool)   return reinterpret_cast<const LV2_Atom_Bool*> (a)->body;
        return NAN;
    }

    World& w;
    const Uris& uris;
    LV2_Atom_Forge forge {};

    std::vector<std::unique_ptr<GuardedBytes>> optionValues;
    std::vector<LV2_Options_Option> options;

    LV2_Feature mapFeature { LV2_URID__map, &w.urids.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &w.urids.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };

public:
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

private:
    std::vector<float> audio[4];
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (8192), atomOut = std::vector<uint64_t> (8192);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    bool active = false;
    std::vector<std::pair<LV2_URID, float>> pending;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pendingMidi;
};

std::string describe (const Host& host)
{
    std::string all;
    for (const auto& m : host.messages)
        all += "  " + m + "\n";
    return all.empty() ? "  (nothing)\n" : all;
}

//==============================================================================
class Lv2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (theWorld().plugin, nullptr) << "no " << pluginUri << " in " << bundleFolder();
        std::string pattern = (std::filesystem::temp_directory_path() / "lumeto-lv2host-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        if (! dir.empty())
            std::filesystem::remove_all (dir);
    }

    std::string file (const std::string& name) const { return (dir / name).string(); }

    // lumeto-render on a WAV we wrote (at the rate given, in blocks of the length
    // given), read back.
    Stereo render (const std::string& in, const std::string& name, const std::vector<std::string>& arguments,
                   double rate = sampleRate, uint32_t block = blockSize)
    {
        const auto out = file (name);
        std::vector<std::string> command { renderTool(), "--in", in, "--out", out, "--block", std::to_string (block) };
        command.insert (command.end(), arguments.begin(), arguments.end());
        Stereo audio;
        const auto run = lumeto::test::runProgram (command, 120.0);
        EXPECT_TRUE (run.succeeded()) << "lumeto-render " << run.ending() << "\n" << run.output;
        std::string error;
        EXPECT_TRUE (readWav (out, audio, error, rate)) << error;
        return audio;
    }

    std::filesystem::path dir;
};

const char* const labels[] = { "ON", "MODEL", "COLOR", "SPREAD", "DEPTH", "SPEED", "SYNC" };

//==============================================================================
// Hosts that sort plug-ins by class file Lumeto under the phasers. A host knows the
// classes from the LV2 core vocabulary (Debian's lv2-dev installs it), which this
// world reads beside the bundle.
TEST_F (Lv2Host, HostsFileItAsAPhaser)
{
    LilvWorld* world = lilv_world_new();
    for (const auto& folder : { bundleFolder(), std::string ("/usr/lib/lv2/core.lv2/") })
    {
        LilvNode* node = lilv_new_file_uri (world, nullptr, folder.c_str());
        lilv_world_load_bundle (world, node);
        lilv_node_free (node);
    }
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    ASSERT_NE (plugin, nullptr);

    const LilvPluginClass* pluginClass = lilv_plugin_get_class (plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__PhaserPlugin);
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_label (pluginClass)), "Phaser Plugin");
    lilv_world_free (world);
}

TEST_F (Lv2Host, ModelScalePointsSelectTheModelsTheyName)
{
    auto& w = theWorld();
    const auto modelUri = w.parameterUri ("MODEL");
    ASSERT_FALSE (modelUri.empty());

    LilvNode* model = lilv_new_uri (w.world, modelUri.c_str());
    LilvNode* scalePoint = lilv_new_uri (w.world, LV2_CORE__scalePoint);
    LilvNode* label = lilv_new_uri (w.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* value = lilv_new_uri (w.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNode* minimum = lilv_new_uri (w.world, LV2_CORE__minimum);
    LilvNode* maximum = lilv_new_uri (w.world, LV2_CORE__maximum);

    std::vector<std::pair<float, std::string>> points;
    LilvNodes* nodes = lilv_world_find_nodes (w.world, model, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, nodes)
    {
        LilvNode* l = lilv_world_get (w.world, lilv_nodes_get (nodes, i), label, nullptr);
        LilvNode* v = lilv_world_get (w.world, lilv_nodes_get (nodes, i), value, nullptr);
        if (l != nullptr && v != nullptr)
            points.emplace_back (lilv_node_as_float (v), lilv_node_as_string (l));
        lilv_node_free (l);
        lilv_node_free (v);
    }
    lilv_nodes_free (nodes);
    std::sort (points.begin(), points.end());

    LilvNode* min = lilv_world_get (w.world, model, minimum, nullptr);
    LilvNode* max = lilv_world_get (w.world, model, maximum, nullptr);
    ASSERT_TRUE (min != nullptr && max != nullptr);
    EXPECT_EQ (lilv_node_as_float (min), 0.0f);
    EXPECT_EQ (lilv_node_as_float (max), 3.0f);
    for (auto* n : { min, max, model, scalePoint, label, value, minimum, maximum })
        lilv_node_free (n);

    // Plain model indices, not normalised ones: a host sends these values as they are.
    const std::vector<std::pair<float, std::string>> expected { { 0.0f, "STONE" }, { 1.0f, "DPLUS" },
                                                                { 2.0f, "BIPHA" }, { 3.0f, "MF12" } };
    ASSERT_EQ (points, expected);

    const auto input = noise (2.0, 0.3f, 7);
    const auto in = file ("noise.wav");
    writeWav (in, input);

    std::vector<Stereo> references, played;
    for (const auto& [index, name] : points)
    {
        references.push_back (render (in, name + ".wav", { "--set", "Model=" + name }));
        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        host.set (modelUri, index);
        played.push_back (host.process (input));
    }

    // The change arrives in the first block and is applied before any of it is
    // rendered, so host and tool run the same model from sample 0: the same
    // processor on the same blocks, equal to rounding (in practice bit for bit).
    // Any other model is a different sound, differing by 0.2 or more.
    for (size_t m = 0; m < points.size(); ++m)
    {
        SCOPED_TRACE (points[m].second);
        ASSERT_EQ (references[m].size(), input.size());
        const auto same = rmsDifference (played[m], references[m], 0);
        const auto other = rmsDifference (played[m], references[(m + 1) % points.size()], 0);
        std::cout << "[          ] " << points[m].second << ": against its render " << same
                  << ", against " << points[(m + 1) % points.size()].second << " " << other << "\n";
        EXPECT_LT (same, 1e-4);
        EXPECT_GT (other, 0.05);
    }
}

//==============================================================================
TEST_F (Lv2Host, HostLearnsEveryParameterValue)
{
    auto& w = theWorld();
    std::map<std::string, std::string> uriOf;
    for (const auto* label : labels)
    {
        uriOf[label] = w.parameterUri (label);
        ASSERT_FALSE (uriOf[label].empty()) << label;
    }

    auto expectReported = [&] (const Host& host, const std::map<std::string, float>& values)
    {
        for (const auto& [label, v] : values)
        {
            const auto found = host.reported.find (uriOf[label]);
            if (found == host.reported.end())
                ADD_FAILURE() << label << " never reported; the plug-in sent:\n" << describe (host);
            else
                EXPECT_NEAR (found->second, v, 1e-5) << label << "; the plug-in sent:\n" << describe (host);
        }
    };

    const std::map<std::string, float> defaults { { "ON", 1.0f }, { "MODEL", 0.0f }, { "COLOR", 0.8f },
                                                  { "SPREAD", 0.1f }, { "DEPTH", 0.5f },
                                                  { "SPEED", 0.23299f }, { "SYNC", 0.0f } };
    {
        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        host.runSilence (2);
        expectReported (host, defaults);
    }

    // A session saved with the user's settings, reopened in the order a host
    // uses: instantiate, restore, activate, run.
    auto changed = defaults;
    changed["MODEL"] = 2.0f;
    changed["COLOR"] = 0.25f;
    changed["DEPTH"] = 0.9f;
    changed["SYNC"] = 1.0f;

    LilvState* state = nullptr;
    {
        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        for (const auto* label : { "MODEL", "COLOR", "DEPTH", "SYNC" })
            host.set (uriOf[label], changed[label]);
        host.runSilence (4);
        state = host.saveState();
    }
    ASSERT_NE (state, nullptr);
    EXPECT_GT (lilv_state_get_num_properties (state), 0u);

    Host restored;
    ASSERT_TRUE (restored.ok());
    lilv_state_restore (state, restored.instance, nullptr, nullptr, 0, restored.features);
    lilv_state_free (state);
    restored.activate();
    restored.runSilence (2);
    expectReported (restored, changed);
}

//==============================================================================
// The factory presets as an LV2 host lists and loads them: the bundle names the
// twelve and no preset without a name, and each, loaded with lilv's
// state functions, makes the plug-in report the values the render tool's same
// preset holds in its saved state.
TEST_F (Lv2Host, FactoryPresetsAreListedAndEachLoads)
{
    auto& w = theWorld();
    std::map<std::string, std::string> uriOf;
    for (const auto* label : labels)
        uriOf[label] = w.parameterUri (label);

    LilvNode* presetClass = lilv_new_uri (w.world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (w.world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass);
    std::map<std::string, std::string> presetUris; // by label
    int unnamed = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (w.world, preset);
        LilvNode* name = lilv_world_get (w.world, preset, label, nullptr);
        const std::string text = name != nullptr ? lilv_node_as_string (name) : "";
        if (text.empty())
            ++unnamed;
        else
            presetUris[text] = lilv_node_as_uri (preset);
        lilv_node_free (name);
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);

    // The presets' names and values, from the render tool.
    const auto listed = lumeto::test::runProgram ({ renderTool(), "--presets" }, 60.0);
    ASSERT_TRUE (listed.succeeded()) << listed.ending();
    std::vector<std::string> names;
    std::istringstream lines (listed.output);
    for (std::string line; std::getline (lines, line);)
        names.push_back (line.substr (0, line.find ('\t')));
    ASSERT_EQ (names.size(), 12u);
    EXPECT_EQ (presetUris.size(), 12u);
    EXPECT_EQ (unnamed, 0); // hosts would list it as a blank entry

    // Listed once each, however often the bundle was built.
    std::ifstream manifestFile (bundleFolder() + "manifest.ttl");
    const std::string manifest ((std::istreambuf_iterator<char> (manifestFile)), std::istreambuf_iterator<char>());
    size_t entries = 0;
    for (auto at = manifest.find ("rdfs:seeAlso <presets/"); at != std::string::npos; at = manifest.find ("rdfs:seeAlso <presets/", at + 1))
        ++entries;
    EXPECT_EQ (entries, 12u);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (presetUris.count (name), 1u) << "the bundle does not list " << name;

        const auto stateFile = file ("preset.state");
        const auto saved = lumeto::test::runProgram ({ renderTool(), "--preset", name, "--seconds", "0.01", "--out", file ("preset.wav"),
                                                        "--state-out", stateFile }, 60.0);
        ASSERT_TRUE (saved.succeeded()) << saved.ending() << saved.output;
        std::ifstream in (stateFile, std::ios::binary);
        const std::string xml ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::map<std::string, float> expected;
        for (const auto* parameter : { "On", "Model", "Color", "Spread", "Depth", "Speed", "Sync" })
        {
            const auto key = std::string ("id=\"") + parameter + "\" value=\"";
            const auto at = xml.find (key);
            ASSERT_NE (at, std::string::npos) << parameter;
            std::string upper (parameter);
            for (auto& c : upper)
                c = (char) std::toupper ((unsigned char) c);
            expected[upper] = std::stof (xml.substr (at + key.size()));
        }

        LilvNode* uri = lilv_new_uri (w.world, presetUris[name].c_str());
        LilvState* state = lilv_state_new_from_world (w.world, &w.urids.map, uri);
        lilv_node_free (uri);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (std::string (lilv_state_get_label (state)), name);

        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        host.runSilence (2);
        lilv_state_restore (state, host.instance, nullptr, nullptr, 0, host.features);
        lilv_state_free (state);
        host.runSilence (4);
        for (const auto& [parameter, value] : expected)
        {
            const auto found = host.reported.find (uriOf[parameter]);
            if (found == host.reported.end())
                ADD_FAILURE() << parameter << " never reported; the plug-in sent:\n" << describe (host);
            else
                EXPECT_NEAR (found->second, value, 1e-6) << parameter;
        }
    }
}

//==============================================================================
// A host may send any value for a switch or the model. After a restore the
// plug-in reports exactly what the state holds, whatever the host sent before.
TEST_F (Lv2Host, RestoreSetsEveryParameterWhateverTheHostSentBefore)
{
    auto& w = theWorld();
    const char* const tested[] = { "ON", "MODEL", "DEPTH", "SYNC" };
    std::map<std::string, std::string> uriOf;
    for (const auto* label : tested)
        uriOf[label] = w.parameterUri (label);

    struct Case
    {
        const char* name;
        std::map<std::string, float> saved;  // the state holds these
        std::map<std::string, float> before; // the host sends these before restoring it
    };

    const Case cases[] = {
        { "on after values near the middle", { { "ON", 1.0f }, { "MODEL", 2.0f }, { "DEPTH", 0.9f }, { "SYNC", 1.0f } },
          { { "ON", 0.519f }, { "MODEL", 1.6f }, { "DEPTH", 0.3f }, { "SYNC", 0.636f } } },
        { "off after values just below", { { "ON", 0.0f }, { "MODEL", 1.0f }, { "DEPTH", 0.2f }, { "SYNC", 0.0f } },
          { { "ON", 0.3f }, { "MODEL", 1.2f }, { "DEPTH", 0.69f }, { "SYNC", 0.2f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LilvState* state = nullptr;
        {
            Host source;
            ASSERT_TRUE (source.ok());
            source.activate();
            for (const auto& [label, value] : c.saved)
                source.set (uriOf[label], value);
            source.runSilence (4);
            state = source.saveState();
        }
        ASSERT_NE (state, nullptr);

        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        for (const auto& [label, value] : c.before)
            host.set (uriOf[label], value);
        host.runSilence (4);

        lilv_state_restore (state, host.instance, nullptr, nullptr, 0, host.features);
        lilv_state_free (state);
        host.runSilence (4);

        for (const auto& [label, value] : c.saved)
        {
            const auto found = host.reported.find (uriOf[label]);
            if (found == host.reported.end())
                ADD_FAILURE() << label << " never reported; the plug-in sent:\n" << describe (host);
            else
                EXPECT_NEAR (found->second, value, 1e-6) << label << "; the plug-in sent:\n" << describe (host);
        }
    }
}

//==============================================================================
// A host that sends bar, barBeat and tempo but no time:beat must still lock the
// synced sweep to the song position, as the tool's play head does.
TEST_F (Lv2Host, SyncLocksToTheBeatWithoutABeatPosition)
{
    auto& w = theWorld();
    const auto input = noise (8.0, 0.3f, 11);
    const auto in = file ("noise.wav");
    writeWav (in, input);
    const auto reference = render (in, "synced.wav", { "--set", "Model=BIPHA", "--set", "Depth=100", "--set", "Sync=on",
                                                       "--set", "Speed=1/1", "--bpm", "60", "--ppq", "0", "--playing" });
    ASSERT_EQ (reference.size(), input.size());

    // Speed holds a division index over 16 when synced: 1/1 is the fourth.
    const float wholeNote = 3.0f / 16.0f;

    struct Case { const char* name; bool withBeat; };
    for (const auto& c : { Case { "bar and barBeat only", false }, Case { "with time:beat", true } })
    {
        SCOPED_TRACE (c.name);
        Host host;
        ASSERT_TRUE (host.ok());
        host.activate();
        host.set (w.parameterUri ("MODEL"), 2.0f);
        host.set (w.parameterUri ("DEPTH"), 1.0f);
        host.set (w.parameterUri ("SYNC"), 1.0f);
        host.set (w.parameterUri ("SPEED"), wholeNote);
        const auto played = host.process (input, true, c.withBeat);

        // A whole note at 60 bpm is a 4 s sweep. Locked, the host matches the tool's
        // play head to rounding; a sweep a beat off, or one that ignores the
        // position, differs by about 0.2, the level of the moving notches.
        const auto difference = rmsDifference (played, reference, (size_t) (4.0 * sampleRate));
        std::cout << "[          ] " << c.name << ": last 4 s differ by " << difference << "\n";
        EXPECT_LT (difference, 1e-2);
    }
}

//==============================================================================
// The transport through a song with a tempo map, as hosts send it. A session is
// played block by block; the user may locate or stop and restart the transport.
struct Scenario
{
    const char* name;
    const char* tempoMap;
    double seconds;
    struct Cue { int64_t sample; bool playing; std::optional<double> toQuarter; };
    std::vector<Cue> cues;              // locates, stops and restarts
    std::vector<int64_t> tempoChanges;  // where the map's tempo changes while playing
};

// Where the transport is at a sample of the session.
struct TransportState
{
    bool playing = true;
    double quarter = 0.0;
    double bpm = 120.0;
    int64_t frame = 0;
};

class Session
{
public:
    explicit Session (const Scenario& s) : scenario (s)
    {
        std::string error;
        map = *lumeto::TempoMap::parse (s.tempoMap, error);

        // Each cue starts a run of the transport: playing from a quarter, or
        // stopped at one.
        runs.push_back ({ 0, true, 0.0, 0 });
        for (const auto& cue : s.cues)
        {
            const auto before = at (cue.sample);
            runs.push_back ({ cue.sample, cue.playing, cue.toQuarter.value_or (before.quarter),
                              cue.toQuarter ? (int64_t) std::llround (*cue.toQuarter * 24000.0) : before.frame });
        }
    }

    TransportState at (int64_t sample) const
    {
        const Run* run = &runs.front();
        for (const auto& r : runs)
            if (r.start <= sample)
                run = &r;
        TransportState state;
        state.playing = run->playing;
        if (run->playing)
        {
            const auto point = map.at (run->quarter, (double) (sample - run->start) / sampleRate);
            state.quarter = point.quarter;
            state.bpm = point.bpm;
            state.frame = run->frame + (sample - run->start);
        }
        else
        {
            state.quarter = run->quarter;
            state.bpm = map.tempoAt (run->quarter);
            state.frame = run->frame;
        }
        return state;
    }

    // Every sample at which something changes: a host that reports changes only
    // sends a position there.
    std::vector<int64_t> changes() const
    {
        std::vector<int64_t> all { 0 };
        for (const auto& cue : scenario.cues)
            all.push_back (cue.sample);
        all.insert (all.end(), scenario.tempoChanges.begin(), scenario.tempoChanges.end());
        std::sort (all.begin(), all.end());
        return all;
    }

    const Scenario& scenario;

private:
    struct Run { int64_t start; bool playing; double quarter; int64_t frame; };
    lumeto::TempoMap map;
    std::vector<Run> runs;
};

// What a host puts into a time:Position object.
enum class HostKind
{
    barsEveryBlock,    // every block: bar, barBeat, metre, tempo, frame, speed; no beat
    barsOnChange,      // the same fields, only at the start and when something changes
    beatEveryBlock,    // every block, with time:beat: the exact musical position
    framesEveryBlock   // every block: only frame, speed and tempo
};

struct Metre
{
    float beatsPerBar = 4.0f;
    int32_t beatUnit = 4;
};

// Bars, beats within them and the beat count in the metre's beat unit, as the
// LV2 time extension counts them.
PositionMessage messageFor (HostKind kind, const TransportState& state, uint32_t offset, Metre metre = {})
{
    PositionMessage m;
    m.offset = offset;
    m.frame = state.frame;
    m.speed = state.playing ? 1.0f : 0.0f;
    m.bpm = (float) state.bpm;
    if (kind == HostKind::framesEveryBlock)
        return m;
    const double beatsPerQuarter = metre.beatUnit / 4.0;
    const double barQuarters = metre.beatsPerBar / beatsPerQuarter;
    m.beatsPerBar = metre.beatsPerBar;
    m.beatUnit = metre.beatUnit;
    m.bar = (int64_t) std::floor (state.quarter / barQuarters);
    m.barBeat = (float) ((state.quarter - barQuarters * (double) *m.bar) * beatsPerQuarter);
    if (kind == HostKind::beatEveryBlock)
        m.beat = state.quarter * beatsPerQuarter;
    return m;
}

// The positions of one block as a host of the kind sends them.
std::vector<PositionMessage> positionsFor (HostKind kind, const Session& session, int64_t start, uint32_t frames,
                                           Metre metre = {})
{
    std::vector<PositionMessage> messages;
    if (kind != HostKind::barsOnChange)
    {
        messages.push_back (messageFor (kind, session.at (start), 0, metre));
        return messages;
    }
    for (const auto change : session.changes())
        if (change >= start && change < start + (int64_t) frames)
            messages.push_back (messageFor (kind, session.at (change), (uint32_t) (change - start), metre));
    return messages;
}

// A synced MF12 sweep of a whole note, Depth 75 %, played through the session;
// a damaged position can replace one block's messages.
Stereo playSession (const Stereo& input, HostKind kind, const Session& session, Metre metre = {},
                    std::function<void (int64_t block, std::vector<PositionMessage>&)> edit = {})
{
    auto& w = theWorld();
    Host host;
    EXPECT_TRUE (host.ok());
    host.activate();
    host.set (w.parameterUri ("MODEL"), 3.0f);
    host.set (w.parameterUri ("DEPTH"), 0.75f);
    host.set (w.parameterUri ("SYNC"), 1.0f);
    host.set (w.parameterUri ("SPEED"), 3.0f / 16.0f); // 1/1, the fourth division

    Stereo output;
    output.left.resize (input.size());
    output.right.resize (input.size());
    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        const auto frames = (uint32_t) std::min<size_t> (blockSize, input.size() - start);
        auto messages = positionsFor (kind, session, (int64_t) start, frames, metre);
        if (edit)
            edit ((int64_t) (start / blockSize), messages);
        host.run (&input.left[start], &input.right[start], &output.left[start], &output.right[start], frames, messages);
    }
    return output;
}

// The largest rms difference over one-second windows.
double worstWindowDifference (const Stereo& a, const Stereo& b)
{
    const auto window = (size_t) sampleRate;
    double worst = 0.0;
    for (size_t from = 0; from < std::min (a.size(), b.size()); from += window)
    {
        Stereo x, y;
        const auto to = std::min ({ a.size(), b.size(), from + window });
        x.left.assign (a.left.begin() + (long) from, a.left.begin() + (long) to);
        x.right.assign (a.right.begin() + (long) from, a.right.begin() + (long) to);
        y.left.assign (b.left.begin() + (long) from, b.left.begin() + (long) to);
        y.right.assign (b.right.begin() + (long) from, b.right.begin() + (long) to);
        worst = std::max (worst, rmsDifference (x, y, 0));
    }
    return worst;
}

bool allFinite (const Stereo& s)
{
    const auto finite = [] (float x) { return std::isfinite (x); };
    return std::all_of (s.left.begin(), s.left.end(), finite) && std::all_of (s.right.begin(), s.right.end(), finite);
}

bool identical (const Stereo& a, const Stereo& b)
{
    return a.left == b.left && a.right == b.right;
}

// At 120 BPM quarter 8 is 4 s into the song, a block's edge (375 blocks of 512);
// quarter 8.5 is 4.25 s, part-way through block 398.
const Scenario scenarios[] = {
    { "tempo change at a block's edge", "120@0,100@8", 12.0, {}, { 192000 } },
    { "tempo change inside a block", "120@0,100@8.5", 12.0, {}, { 204000 } },
    { "locate inside a block to quarter 16", "120@0,100@8", 12.0, { { 288000, true, 16.0 } }, { 192000 } },
    { "stop for a second, then restart", "120@0,100@8", 12.0, { { 240000, false, {} }, { 288000, true, {} } }, { 192000 } },
};

// Whatever the host sends, the sweep follows the song's musical position through
// tempo changes, locates and stops, as the processor does when fed the exact
// position (time:beat every block). A host's 32-bit barBeat is exact to about
// 2.4e-7 of a quarter note below 4, a phase error of about 6e-8 of the whole-note
// cycle; the output moves by far less than 1e-4 for it, while a sweep that runs
// at the wrong tempo, falls back to 120 BPM or loses the position differs by
// 0.05 or more (about a third of the signal's level).
TEST_F (Lv2Host, SyncFollowsTheSongWhateverPositionsTheHostSends)
{
    const auto input = noise (12.0, 0.3f, 23);

    struct Kind { const char* name; HostKind kind; bool throughCues; Metre metre; };
    const Kind kinds[] = {
        { "bar and barBeat every block, no beat", HostKind::barsEveryBlock, true, {} },
        { "bar and barBeat only when something changes", HostKind::barsOnChange, true, {} },
        // A whole-note cycle starts on every bar line of 4/4 and every other one of
        // 2/4, and the beat counts in the metre's unit.
        { "bars of 2/4", HostKind::barsEveryBlock, true, { 2.0f, 4 } },
        { "bars of 6/8, with beat", HostKind::beatEveryBlock, true, { 6.0f, 8 } },
        // Without a musical position a locate cannot be followed exactly; the tempo
        // changes can.
        { "frame and tempo only", HostKind::framesEveryBlock, false, {} },
    };

    const auto in = file ("noise.wav");
    writeWav (in, input);

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        const Session session (scenario);
        const auto exact = playSession (input, HostKind::beatEveryBlock, session);
        ASSERT_TRUE (allFinite (exact));

        // The exact position is what the render tool's play head gives for the same
        // tempo map: once the host's settings have glided in and the model the
        // session starts with has faded out (the tool starts on MF12), the same
        // samples, bit for bit.
        if (scenario.cues.empty())
        {
            const auto rendered = render (in, "mapped.wav", { "--set", "Model=MF12", "--set", "Depth=75", "--set", "Sync=on",
                                                              "--set", "Speed=1/1", "--tempo", scenario.tempoMap, "--ppq", "0",
                                                              "--playing" });
            ASSERT_EQ (rendered.size(), exact.size());
            const auto settled = (size_t) (2.0 * sampleRate);
            EXPECT_TRUE (std::equal (exact.left.begin() + (long) settled, exact.left.end(), rendered.left.begin() + (long) settled)
                         && std::equal (exact.right.begin() + (long) settled, exact.right.end(), rendered.right.begin() + (long) settled))
                << "differs by " << rmsDifference (exact, rendered, settled);
        }

        for (const auto& kind : kinds)
        {
            if (! scenario.cues.empty() && ! kind.throughCues)
                continue;
            SCOPED_TRACE (kind.name);
            const auto played = playSession (input, kind.kind, session, kind.metre);
            const auto difference = worstWindowDifference (played, exact);
            std::cout << "[          ] " << scenario.name << ", " << kind.name << ": worst second differs by " << difference << "\n";

            // A host that gives only a tempo a block cannot say where inside a
            // block it changed: the count runs at the old tempo to the block's end,
            // a lead of up to one block at the difference of the tempi (here at
            // most 0.0036 quarter notes, 0.0057 at the output), never a jump.
            const bool changeInsideABlock = std::any_of (scenario.tempoChanges.begin(), scenario.tempoChanges.end(),
                                                         [] (int64_t sample) { return sample % blockSize != 0; });
            EXPECT_LT (difference, kind.kind == HostKind::framesEveryBlock && changeInsideABlock ? 1e-2 : 1e-4);
        }
    }
}

// A damaged position is ignored like any damaged host data: the block plays as if
// the host had sent nothing, on the last good position (or the defaults before
// the first), and nothing becomes non-finite.
TEST_F (Lv2Host, DamagedPositionsAreIgnored)
{
    const auto input = noise (6.0, 0.3f, 29);
    const Scenario scenario { "tempo change", "120@0,100@8", 6.0, {}, { 192000 } };
    const Session session (scenario);

    struct Damage { const char* name; std::function<void (PositionMessage&)> apply; };
    const Damage damages[] = {
        { "tempo not a number", [] (PositionMessage& m) { m.bpm = NAN; } },
        { "negative tempo", [] (PositionMessage& m) { m.bpm = -100.0f; } },
        { "tempo of 0", [] (PositionMessage& m) { m.bpm = 0.0f; } },
        { "absurd tempo", [] (PositionMessage& m) { m.bpm = 1.0e30f; } },
        { "negative bar", [] (PositionMessage& m) { m.bar = -3; } },
        { "barBeat not a number", [] (PositionMessage& m) { m.barBeat = NAN; } },
        { "negative beat", [] (PositionMessage& m) { m.beat = -4.0; } },
        { "infinite beat", [] (PositionMessage& m) { m.beat = HUGE_VAL; } },
        { "beat unit of 0", [] (PositionMessage& m) { m.beatUnit = 0; } },
        { "bar of 0 beats", [] (PositionMessage& m) { m.beatsPerBar = 0.0f; } },
        { "absurd bar length", [] (PositionMessage& m) { m.beatsPerBar = 1.0e30f; } },
        { "infinite speed", [] (PositionMessage& m) { m.speed = INFINITY; } },
    };

    for (const int64_t damagedBlock : { 0, 400 })
    {
        const auto without = playSession (input, HostKind::barsEveryBlock, session, {},
                                          [&] (int64_t block, std::vector<PositionMessage>& messages)
                                          { if (block == damagedBlock) messages.clear(); });
        for (const auto& damage : damages)
        {
            SCOPED_TRACE (std::string (damage.name) + " in block " + std::to_string (damagedBlock));
            const auto played = playSession (input, HostKind::barsEveryBlock, session, {},
                                             [&] (int64_t block, std::vector<PositionMessage>& messages)
                                             { if (block == damagedBlock) damage.apply (messages.front()); });
            EXPECT_TRUE (allFinite (played));
            EXPECT_TRUE (identical (played, without)) << "differs by " << rmsDifference (played, without, 0);
        }
    }
}

//==============================================================================
// Hosts write the same options in different atoms: Audacity 3 its block lengths as
// an atom:Int of 8 bytes (its size_t), others as a 32-bit atom:Int, an atom:Long or
// a float, the rate as an atom:Float or an atom:Double. Each loads and plays what the
// render tool plays. An option of a type that is no number, of a size that fits no
// integer or float, or with a value no host can mean counts as not given: the block
// length falls back to the nominal one and the rate to the option, and with no
// usable value left the plug-in refuses to load. No option is read past its size
// (each ends where an unreadable page begins).
TEST_F (Lv2Host, OptionsAreReadHoweverTheHostWritesThem)
{
    using Change = std::function<void (GivenOptions&)>;
    struct OptionCase
    {
        const char* name;
        Change change;
        double argumentRate = sampleRate; // the rate instantiate is called with
        double playsAt = sampleRate;      // the rate it must play at; 0: it must not load
    };

    const auto audacity = [] (GivenOptions& o)
    {
        o.minBlock = wideIntAtom (1);
        o.maxBlock = wideIntAtom (8192);
        o.nominalBlock = wideIntAtom (8192);
        o.sequenceSize = intAtom (16384);
        o.rate = floatAtom ((float) sampleRate);
    };
    const auto allBlockLengths = [] (std::optional<OptionAtom> atom)
    {
        return [atom] (GivenOptions& o) { o.minBlock = o.maxBlock = o.nominalBlock = atom; };
    };
    const auto maxOnly = [] (std::optional<OptionAtom> atom)
    {
        return [atom] (GivenOptions& o) { o.maxBlock = atom; o.minBlock = o.nominalBlock = std::nullopt; };
    };
    const auto maxBeside512 = [] (std::optional<OptionAtom> atom)
    {
        return [atom] (GivenOptions& o) { o.maxBlock = atom; o.nominalBlock = intAtom (512); };
    };
    const auto rateOnly = [] (std::optional<OptionAtom> atom) { return [atom] (GivenOptions& o) { o.rate = atom; }; };
    const OptionAtom urid512 = atomOf (LV2_ATOM__URID, (uint32_t) 512);
    const OptionAtom text512 { LV2_ATOM__String, { '5', '1', '2', 0 } };
    const double noRate = 0.0, otherRate = 44100.0;

    const OptionCase cases[] {
        { "32-bit atom:Int", [] (GivenOptions&) {} },
        { "as Audacity 3 writes them (8-byte atom:Int)", audacity },
        { "8-byte atom:Int, maximum alone", maxOnly (wideIntAtom (4096)) },
        { "atom:Long", allBlockLengths (longAtom (1024)) },
        { "32-bit atom:Long", allBlockLengths (atomOf (LV2_ATOM__Long, (int32_t) 1024)) },
        { "atom:Float", allBlockLengths (floatAtom (2048.0f)) },
        { "atom:Double", allBlockLengths (doubleAtom (512.0)) },
        { "fractional atom:Double", maxOnly (doubleAtom (512.5)) },
        { "largest maximum (2^20)", maxOnly (wideIntAtom (1 << 20)) },
        { "nominal length alone", [] (GivenOptions& o) { o.maxBlock = o.minBlock = std::nullopt; } },

        // A maximum that is no use: the nominal 512 stands in.
        { "maximum of unknown type", maxBeside512 (urid512) },
        { "maximum as text", maxBeside512 (text512) },
        { "maximum of 2 bytes", maxBeside512 (cutIntAtom (4096, 2)) },
        { "maximum of 3 bytes", maxBeside512 (cutIntAtom (4096, 3)) },
        { "maximum of 16 bytes", maxBeside512 (cutIntAtom (4096, 16)) },
        { "maximum of 0", maxBeside512 (wideIntAtom (0)) },
        { "negative maximum", maxBeside512 (intAtom (-512)) },
        { "negative 8-byte maximum", maxBeside512 (wideIntAtom (-1)) },
        { "huge maximum", maxBeside512 (longAtom ((int64_t) 1 << 40)) },
        { "just too large a maximum", maxBeside512 (wideIntAtom ((1 << 20) + 1)) },
        { "maximum not a number", maxBeside512 (doubleAtom (NAN)) },
        { "infinite maximum", maxBeside512 (floatAtom (INFINITY)) },
        { "maximum missing", maxBeside512 (std::nullopt) },

        // No block length left: it must not load, as before.
        { "no block length", allBlockLengths (std::nullopt), sampleRate, 0.0 },
        { "every block length of 3 bytes", allBlockLengths (cutIntAtom (512, 3)), sampleRate, 0.0 },
        { "every block length of unknown type", allBlockLengths (urid512), sampleRate, 0.0 },
        { "every block length 0", allBlockLengths (wideIntAtom (0)), sampleRate, 0.0 },
        { "every block length negative", allBlockLengths (longAtom (-4096)), sampleRate, 0.0 },
        { "every block length huge", allBlockLengths (doubleAtom (1.0e300)), sampleRate, 0.0 },

        // The rate given to instantiate is the rate; the option never overrides it.
        { "rate option other than the argument", rateOnly (doubleAtom (otherRate)) },
        { "rate option of 3 bytes", rateOnly (cutIntAtom (48000, 3)) },
        { "rate option 0", rateOnly (floatAtom (0.0f)) },
        { "rate option missing", rateOnly (std::nullopt) },

        // An unusable argument: the option gives the rate, in whatever atom.
        { "no rate argument, atom:Float rate", rateOnly (floatAtom ((float) otherRate)), noRate, otherRate },
        { "no rate argument, atom:Double rate", rateOnly (doubleAtom (otherRate)), noRate, otherRate },
        { "no rate argument, 8-byte atom:Int rate", rateOnly (wideIntAtom (44100)), noRate, otherRate },
        { "no rate argument, 32-bit atom:Int rate", rateOnly (intAtom (44100)), noRate, otherRate },
        { "no rate argument, atom:Long rate", rateOnly (longAtom (44100)), noRate, otherRate },
        { "negative rate argument", rateOnly (doubleAtom (otherRate)), -48000.0, otherRate },
        { "rate argument not a number", rateOnly (floatAtom ((float) otherRate)), NAN, otherRate },
        { "huge rate argument", rateOnly (floatAtom ((float) otherRate)), 1.0e12, otherRate },

        // Neither: it must not load.
        { "no rate at all", rateOnly (std::nullopt), noRate, 0.0 },
        { "no rate argument, rate of unknown type", rateOnly (atomOf (LV2_ATOM__URID, (uint32_t) 44100)), noRate, 0.0 },
        { "no rate argument, rate of 2 bytes", rateOnly (cutIntAtom (44100, 2)), noRate, 0.0 },
        { "no rate argument, rate of 16 bytes", rateOnly (cutIntAtom (44100, 16)), noRate, 0.0 },
        { "no rate argument, rate 0", rateOnly (doubleAtom (0.0)), noRate, 0.0 },
        { "no rate argument, negative rate", rateOnly (intAtom (-44100)), noRate, 0.0 },
        { "no rate argument, huge rate", rateOnly (longAtom ((int64_t) 1 << 40)), noRate, 0.0 },
        { "no rate argument, rate not a number", rateOnly (floatAtom (NAN)), noRate, 0.0 },
    };

    // The same samples at both rates; the render tool takes the rate from the file.
    const auto input = noise (2.0, 0.3f, 17);
    std::map<double, Stereo> references;
    for (const double rate : { sampleRate, otherRate })
    {
        const auto name = std::to_string ((int) rate);
        writeWav (file ("noise-" + name + ".wav"), input, rate);
        references[rate] = render (file ("noise-" + name + ".wav"), "rendered-" + name + ".wav", {}, rate);
        ASSERT_EQ (references[rate].size(), input.size());
    }
    // Played at the wrong rate the sound differs by a hundred times the tolerance.
    ASSERT_GT (rmsDifference (references[sampleRate], references[otherRate], 0), 1e-2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GivenOptions given;
        c.change (given);
        Host host (given, c.argumentRate);
        if (c.playsAt == 0.0)
        {
            EXPECT_EQ (host.instance, nullptr) << "loaded without a usable value";
            continue;
        }

        if (! host.ok())
        {
            ADD_FAILURE() << (host.instance == nullptr ? "refused to load" : "unknown ports");
            continue;
        }
        host.activate();
        const auto played = host.process (input);
        const auto difference = rmsDifference (played, references[c.playsAt], 0);
        std::cout << "[          ] " << c.name << ": against the render at " << c.playsAt << " Hz " << difference << "\n";
        EXPECT_LT (difference, 1e-4);
    }
}

//==============================================================================
// A host that gives no usable maximum block length, only a nominal one (alone, or
// beside a maximum no host can mean), and then runs longer blocks. The plug-in is
// prepared for the nominal length; a longer block still plays as any block does,
// the samples the render tool plays (the sound does not depend on the block
// lengths), and run() makes no heap call: on a host's audio thread an allocation
// or a free can wait on a lock held elsewhere, and the recording drops out.
TEST_F (Lv2Host, BlocksLongerThanTheNominalLengthPlayAsAnyBlockWithoutTheHeap)
{
    using Change = std::function<void (GivenOptions&)>;
    const auto nominalAlone = [] (int32_t nominal) -> Change
    {
        return [nominal] (GivenOptions& o) { o.maxBlock = o.minBlock = std::nullopt; o.nominalBlock = intAtom (nominal); };
    };
    const auto nominalBeside = [] (int32_t nominal, OptionAtom maximum) -> Change
    {
        return [nominal, maximum] (GivenOptions& o) { o.maxBlock = maximum; o.nominalBlock = intAtom (nominal); };
    };

    // The render tool plays in blocks of its --block, prepared for that length. A
    // block edge exactly at sample 2400 (50 ms in, the length of the controls'
    // glides; an edge for every length that divides it, as 100 and 1 do) moves the
    // output by a few units in a float's last place; 64, 512 and 8192 put no edge
    // there, nor do these cases' blocks. So a nominal 64 is compared with the
    // tool's 512, the samples a host whose maximum holds its blocks gets, and a
    // nominal 100 or 1 with the tool in blocks of that length.
    struct Case
    {
        const char* name;
        Change change;
        std::vector<uint32_t> lengths; // the blocks the host runs, in turn
        uint32_t renderBlock;
    };
    const Case cases[] {
        { "nominal 64 alone, blocks of 1000", nominalAlone (64), { 1000 }, 512 },
        { "nominal 64 alone, blocks of 4096", nominalAlone (64), { 4096 }, 512 },
        { "nominal 64 alone, blocks of 1531", nominalAlone (64), { 1531 }, 512 },
        { "nominal 64 alone, lengths changing", nominalAlone (64), { 1000, 63, 64, 65, 4096, 1, 1531, 128, 8192 }, 512 },
        { "nominal 64 beside a maximum of 0", nominalBeside (64, wideIntAtom (0)), { 1000, 4096 }, 512 },
        { "nominal 100 beside a maximum as text", nominalBeside (100, OptionAtom { LV2_ATOM__String, { '8', '1', '9', '2', 0 } }),
          { 4097, 100, 201 }, 100 },
        { "nominal 1 alone", nominalAlone (1), { 1000, 1 }, 1 },
        // A maximum that holds every block: the same, in one piece each.
        { "maximum 8192, blocks of 4096", [] (GivenOptions& o) { o.maxBlock = intAtom (8192); }, { 4096 }, 512 },
        // Each block longer than the last made the wrapper's buffer grow, however
        // large the maximum.
        { "maximum 8192, lengths changing", [] (GivenOptions& o) { o.maxBlock = intAtom (8192); }, { 1000, 4096, 1531, 8192, 1 }, 512 },
    };

    const auto modelUri = theWorld().parameterUri ("MODEL");
    const auto input = noise (2.0, 0.3f, 31);
    const auto in = file ("noise.wav");
    writeWav (in, input);
    std::map<uint32_t, Stereo> references;
    for (const auto& c : cases)
        if (references.count (c.renderBlock) == 0)
        {
            const auto block = std::to_string (c.renderBlock);
            references[c.renderBlock] = render (in, "bipha-" + block + ".wav", { "--set", "Model=BIPHA" }, sampleRate, c.renderBlock);
            ASSERT_EQ (references[c.renderBlock].size(), input.size());
        }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GivenOptions given;
        c.change (given);
        Host host (given);
        ASSERT_TRUE (host.ok()) << (host.instance == nullptr ? "refused to load" : "unknown ports");
        host.activate();
        host.set (modelUri, 2.0f);
        const auto played = host.process (input, c.lengths);

        const auto& reference = references[c.renderBlock];
        std::cout << "[          ] " << c.name << ": against the render " << rmsDifference (played, reference, 0)
                  << ", heap calls in run() " << host.audioThreadHeapCalls << "\n";
        EXPECT_TRUE (identical (played, reference)) << "differs by " << rmsDifference (played, reference, 0);
        EXPECT_EQ (host.audioThreadHeapCalls, 0);
    }
}

// What the plug-in writes to its out port does not depend on whether a block runs
// whole or in pieces: the values it reports, at the block's start, and the MIDI a
// host sends it, which it passes on (it takes none of its own) at the frames the
// events came at, also where they fall at a piece's first or last frame.
TEST_F (Lv2Host, LongBlocksWriteWhatBlocksThatFitWrite)
{
    const std::vector<uint32_t> lengths { 1000, 4096, 1531, 64, 65, 127 };
    const auto input = noise (1.0, 0.3f, 41);
    const auto depthUri = theWorld().parameterUri ("DEPTH");
    const auto syncUri = theWorld().parameterUri ("SYNC");

    size_t midiSent = 0;
    const auto play = [&] (const GivenOptions& given)
    {
        Host host (given);
        EXPECT_TRUE (host.ok());
        host.activate();
        std::vector<float> sink (longestBlock);
        midiSent = 0;
        size_t block = 0;
        for (size_t start = 0; start < input.size(); ++block)
        {
            const auto frames = (uint32_t) std::min<size_t> (lengths[block % lengths.size()], input.size() - start);
            if (block % 3 == 1)
            {
                host.set (depthUri, (float) (block % 10) / 10.0f);
                host.set (syncUri, (float) (block % 2));
            }
            for (const uint32_t frame : { 0u, 63u, 64u, 65u, frames / 2, frames - 1 })
                if (frame < frames)
                {
                    host.sendMidi (frame, { 0x90, (uint8_t) ((block * 7 + frame) % 128), 100 });
                    ++midiSent;
                }
            host.run (&input.left[start], &input.right[start], sink.data(), sink.data(), frames);
            start += frames;
        }
        return host.written;
    };

    GivenOptions nominalOnly;
    nominalOnly.maxBlock = nominalOnly.minBlock = std::nullopt;
    nominalOnly.nominalBlock = intAtom (64);
    GivenOptions holdsEveryBlock;
    holdsEveryBlock.maxBlock = intAtom ((int32_t) longestBlock);

    const auto whole = play (holdsEveryBlock);
    const auto inPieces = play (nominalOnly);

    size_t midiBack = 0;
    for (const auto& events : whole)
        midiBack += (size_t) std::count_if (events.begin(), events.end(), [] (const std::string& e)
                                            { return e.find (LV2_MIDI__MidiEvent) != std::string::npos; });
    EXPECT_EQ (midiBack, midiSent);

    ASSERT_EQ (inPieces.size(), whole.size());
    for (size_t block = 0; block < whole.size(); ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        EXPECT_EQ (inPieces[block], whole[block]);
    }
}

// With Sync on, long blocks follow the transport as blocks that fit do: each piece
// of a long block sees the host's position at its own first frame, and a position
// sent part-way through a block takes effect at the next block, as for a block
// processed whole. So a host that gives only a nominal 64 and one with a maximum
// that holds its blocks play the same session alike, through tempo changes,
// locates and stops. Each piece's position is reckoned a little differently (moved
// on by the play head, not by the processor from the block's start), which moves
// the output by about 1e-7 at most; pieces that all saw the block's first frame
// differ by 0.6 or more, and a position taken at the piece it falls in rather than
// at the next block by 0.001 to 0.9.
TEST_F (Lv2Host, LongBlocksFollowTheTransportAsBlocksThatFit)
{
    const auto input = noise (12.0, 0.3f, 37);
    const std::vector<uint32_t> lengths { 1000, 4096, 1531 };

    GivenOptions nominalOnly;
    nominalOnly.maxBlock = nominalOnly.minBlock = std::nullopt;
    nominalOnly.nominalBlock = intAtom (64);
    GivenOptions holdsEveryBlock;
    holdsEveryBlock.maxBlock = intAtom ((int32_t) longestBlock);

    auto& w = theWorld();
    const auto playOn = [&] (const GivenOptions& given, HostKind kind, const Session& session, long& heapCalls)
    {
        Host host (given);
        EXPECT_TRUE (host.ok());
        host.activate();
        host.set (w.parameterUri ("MODEL"), 3.0f);
        host.set (w.parameterUri ("DEPTH"), 0.75f);
        host.set (w.parameterUri ("SYNC"), 1.0f);
        host.set (w.parameterUri ("SPEED"), 3.0f / 16.0f); // 1/1
        const auto played = host.process (input, lengths, [&] (int64_t start, uint32_t frames)
                                          { return positionsFor (kind, session, start, frames); });
        heapCalls = host.audioThreadHeapCalls;
        return played;
    };

    struct Kind { const char* name; HostKind kind; };
    const Kind kinds[] {
        { "bar and barBeat every block", HostKind::barsEveryBlock },
        { "bar and barBeat only when something changes", HostKind::barsOnChange },
        { "frame and tempo only", HostKind::framesEveryBlock },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        const Session session (scenario);
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE (kind.name);
            long fitHeapCalls = 0, pieceHeapCalls = 0;
            const auto whole = playOn (holdsEveryBlock, kind.kind, session, fitHeapCalls);
            const auto inPieces = playOn (nominalOnly, kind.kind, session, pieceHeapCalls);
            ASSERT_TRUE (allFinite (whole));

            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (whole.left[i] - inPieces.left[i]),
                                    (double) std::abs (whole.right[i] - inPieces.right[i]) });
            std::cout << "[          ] " << scenario.name << ", " << kind.name << ": largest difference " << worst
                      << ", heap calls in run() " << pieceHeapCalls << "\n";
            EXPECT_LT (worst, 1e-6);
            EXPECT_EQ (pieceHeapCalls, 0);
            EXPECT_EQ (fitHeapCalls, 0);
        }
    }
}

} // namespace
