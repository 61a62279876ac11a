// The LV2 in jalv, the console LV2 host, on a JACK server of the test's own (the
// dummy backend, so no sound card is needed), with a transport whose tempo comes
// from a timebase master of the test's own, as a DAW or a drum machine sets it on
// a JACK system. Sync and Speed come from a saved state that jalv loads (-l), as
// the plug-in's own state: jalv 1.6.6's console takes control values (-c, or
// "symbol = value" on its input) for a plug-in's properties, but hands them to
// the plug-in only when it shows a plug-in window, so without one they never
// arrive. jalv tells the plug-in of the transport only when it changes (starts, stops,
// jumps, changes tempo), so between those messages the plug-in must keep the
// tempo it was given. What jalv plays of a comb of steady tones is recorded by a
// JACK client of the test's own, and the sweep's rate read from it must be the
// division's at the transport's tempo, as the render tool plays it.
//
// Every wait is for a state (the server answering, jalv's ports present, frames
// recorded), under one limit against a hang; each program's ending is checked.

#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/common/TestedProducts.h"
#include "tests/common/ChildProcess.h"
#include "tests/realhosts/SweepRate.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace
{

using namespace lumeto::test;

constexpr double sampleRate = 48000.0;
constexpr double tempo = 90.0;
constexpr double beatsPerBar = 4.0;
constexpr double ticksPerBeat = 1920.0;
constexpr double eighthsAtTempo = tempo / 60.0 * 2.0; // 3 Hz
constexpr double secondsSkipped = 1.0; // the parameters' glides and the sweep's start
constexpr double secondsMeasured = 5.0;

const std::string pluginUri = "https://lumeto.audio/plugins/lumeto";
const std::string jalvName = "lumeto-jalv";

// The framework's text form of a binary block, as the LV2 stores the plug-in's
// state: the size, a dot, and six bits a character, lowest bits first.
std::string frameworkBase64 (const std::string& bytes)
{
    static const char digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        int value = 0;
        for (size_t b = 0; b < 6 && start + b < bits; ++b)
            value |= (((unsigned char) bytes[(start + b) / 8] >> ((start + b) % 8)) & 1) << b;
        text += digits[value];
    }
    return text;
}

// A saved state as jalv reads it (-l FOLDER): the plug-in's state from the render
// tool with these settings.
bool writeJalvState (const std::string& render, const std::string& folder, const std::vector<std::string>& settings,
                     std::string& error)
{
    std::vector<std::string> args { render, "--state-out", folder + "/lumeto.state" };
    for (const auto& setting : settings)
        args.insert (args.end(), { "--set", setting });
    const auto made = runProgram (args);
    if (! made.succeeded())
        return error = "the render tool " + made.ending() + ":\n" + made.output, false;
    std::ofstream (folder + "/manifest.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "<state.ttl> a pset:Preset ; lv2:appliesTo <" << pluginUri << "> ; rdfs:seeAlso <state.ttl> .\n";
    std::ofstream (folder + "/state.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "<> a pset:Preset ; lv2:appliesTo <" << pluginUri << "> ;\n"
           "    state:state [ <" << pluginUri << ":StateString> \"" << frameworkBase64 (fileText (folder + "/lumeto.state")) << "\" ] .\n";
    return true;
}

// A timebase master as a JACK transport's: at 90 BPM in 4/4, every cycle it
// writes the bar, beat and tick that the transport's frame stands at.
void writePosition (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
{
    const double beats = (double) position->frame / (double) position->frame_rate * tempo / 60.0;
    const double bars = std::floor (beats / beatsPerBar);
    const double beatInBar = beats - bars * beatsPerBar;
    position->valid = JackPositionBBT;
    position->bar = (int32_t) bars + 1;
    position->beat = (int32_t) std::floor (beatInBar) + 1;
    position->tick = (int32_t) std::floor ((beatInBar - std::floor (beatInBar)) * ticksPerBeat);
    position->bar_start_tick = bars * beatsPerBar * ticksPerBeat;
    position->beats_per_bar = (float) beatsPerBar;
    position->beat_type = 4.0f;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = tempo;
}

// The probe into jalv's inputs, and the timebase master.
struct Source
{
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    long long frame = 0;

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Source*> (arg);
        auto* buffer = static_cast<float*> (jack_port_get_buffer (self.out, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            buffer[i] = sweepProbeSample (self.frame++, sampleRate);
        return 0;
    }
};

// What jalv plays while the transport rolls, both channels.
struct Recorder
{
    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {};
    std::vector<float> left, right;
    std::atomic<size_t> recorded { 0 };
    std::atomic<bool> sawRollingWithTempo { false };

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Recorder*> (arg);
        jack_position_t position;
        if (jack_transport_query (self.client, &position) != JackTransportRolling)
            return 0;
        if ((position.valid & JackPositionBBT) != 0 && position.beats_per_minute == tempo)
            self.sawRollingWithTempo = true;
        auto* l = static_cast<const float*> (jack_port_get_buffer (self.in[0], frames));
        auto* r = static_cast<const float*> (jack_port_get_buffer (self.in[1], frames));
        size_t at = self.recorded.load();
        for (jack_nframes_t i = 0; i < frames && at < self.left.size(); ++i, ++at)
        {
            self.left[at] = l[i];
            self.right[at] = r[i];
        }
        self.recorded = at;
        return 0;
    }
};

class JalvTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::getenv ("HOME");
        serverName = "lumeto-" + std::to_string (getpid());
        environment = { { "JACK_DEFAULT_SERVER", serverName },
                        { "JACK_NO_START_SERVER", "1" },
                        { "JACK_NO_AUDIO_RESERVATION", "1" },
                        { "DISPLAY", "" } };
        setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    void TearDown() override
    {
        for (jack_client_t* client : { recorder.client, source.client })
            if (client != nullptr)
                jack_client_close (client);
        if (jalv != nullptr && ! jalv->hasEnded())
        {
            jalv->closeInput();
            jalv->waitForEnd (HostClock::now() + std::chrono::seconds (20));
        }
        if (server != nullptr)
        {
            server->signal (SIGTERM);
            server->waitForEnd (HostClock::now() + std::chrono::seconds (20));
        }
    }

    // A client on the test's own server, once the server answers.
    jack_client_t* connectClient (const char* name)
    {
        jack_client_t* client = nullptr;
        waitFor ([&] {
            if (server->hasEnded())
                return true;
            jack_status_t status;
            client = jack_client_open (name, JackNoStartServer, &status);
            return client != nullptr;
        }, deadline);
        return client;
    }

    std::string log (const std::string& name) const { return fileText (folder + "/" + name); }

    PrivateHome home;
    std::string folder, serverName;
    std::map<std::string, std::string> environment;
    const HostClock::time_point deadline = HostClock::now() + std::chrono::seconds (120);
    std::unique_ptr<ChildProcess> server, jalv;
    Source source;
    Recorder recorder;
};

TEST_F (JalvTransport, SyncedSweepRunsAtTheTransportsTempo)
{
    const auto bundleFolder = lv2Folder();
    const auto render = renderTool();
    ASSERT_FALSE (bundleFolder.empty() || render.empty());

    // The server: not real-time, so it runs wherever the test does.
    server = std::make_unique<ChildProcess> (
        std::vector<std::string> { "jackd", "--no-realtime", "--name", serverName, "-d", "dummy", "--rate", "48000", "--period", "512" },
        environment, folder + "/jackd.log");
    ASSERT_TRUE (server->started());
    source.client = connectClient ("lumeto-transport");
    ASSERT_NE (source.client, nullptr) << "the JACK server did not answer; it " << server->ending() << ":\n" << log ("jackd.log");
    ASSERT_EQ (jack_get_sample_rate (source.client), (jack_nframes_t) sampleRate);
    recorder.client = connectClient ("lumeto-recorder");
    ASSERT_NE (recorder.client, nullptr);

    source.out = jack_port_register (source.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    recorder.in[0] = jack_port_register (recorder.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recorder.in[1] = jack_port_register (recorder.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE (source.out != nullptr && recorder.in[0] != nullptr && recorder.in[1] != nullptr);
    const auto frames = (size_t) ((secondsSkipped + secondsMeasured) * sampleRate);
    recorder.left.assign (frames, 0.0f);
    recorder.right.assign (frames, 0.0f);
    jack_set_process_callback (source.client, Source::process, &source);
    jack_set_process_callback (recorder.client, Recorder::process, &recorder);
    ASSERT_EQ (jack_set_timebase_callback (source.client, 0, writePosition, &source), 0) << "not the timebase master";
    jack_transport_stop (source.client);
    jack_transport_locate (source.client, 0);
    ASSERT_EQ (jack_activate (source.client), 0);
    ASSERT_EQ (jack_activate (recorder.client), 0);

    // jalv with Sync on and Speed at 1/8, from a saved state.
    const auto stateFolder = folder + "/jalv-state";
    mkdir (stateFolder.c_str(), 0755);
    std::string error;
    ASSERT_TRUE (writeJalvState (render, stateFolder, { "Sync=on", "Speed=1/8" }, error)) << error;
    auto jalvEnvironment = environment;
    jalvEnvironment["LV2_PATH"] = bundleFolder;
    jalv = std::make_unique<ChildProcess> (
        std::vector<std::string> { "jalv", "-x", "-n", jalvName, "-l", stateFolder },
        jalvEnvironment, folder + "/jalv.log", true);
    ASSERT_TRUE (jalv->started());
    const std::vector<std::string> jalvPorts { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
    const bool portsPresent = waitFor ([&] {
        if (jalv->hasEnded())
            return true;
        for (const auto& port : jalvPorts)
            if (jack_port_by_name (source.client, (jalvName + ":" + port).c_str()) == nullptr)
                return false;
        return true;
    }, deadline);
    ASSERT_TRUE (portsPresent && ! jalv->hasEnded()) << "jalv's ports did not appear; jalv " << jalv->ending() << ":\n" << log ("jalv.log");
    // jalv registers its ports before it activates its client, and the server
    // connects only active clients' ports: each connection is made once it can be.
    const std::vector<std::pair<std::string, std::string>> connections {
        { "lumeto-transport:out", jalvName + ":audio_in_1" }, { "lumeto-transport:out", jalvName + ":audio_in_2" },
        { jalvName + ":audio_out_1", "lumeto-recorder:in_1" }, { jalvName + ":audio_out_2", "lumeto-recorder:in_2" } };
    for (const auto& [from, to] : connections)
    {
        int result = -1;
        waitFor ([&] {
            result = jack_connect (source.client, from.c_str(), to.c_str());
            return result == 0 || result == EEXIST || jalv->hasEnded();
        }, deadline);
        ASSERT_TRUE (result == 0 || result == EEXIST) << from << " to " << to << ": jalv " << jalv->ending() << "\n" << log ("jalv.log");
    }

    // The controls are in the plug-in once jalv has run a cycle with them; the
    // transport starts after the connections are made.
    jack_transport_start (source.client);
    const bool full = waitFor ([&] { return recorder.recorded.load() >= frames || jalv->hasEnded() || server->hasEnded(); }, deadline);
    ASSERT_TRUE (full && recorder.recorded.load() >= frames)
        << "recorded " << recorder.recorded.load() << " of " << frames << " frames; jalv " << jalv->ending() << ", the server "
        << server->ending() << ":\n" << log ("jalv.log") << log ("jackd.log");
    EXPECT_TRUE (recorder.sawRollingWithTempo.load()) << "the transport never rolled at our tempo";
    jack_transport_stop (source.client);

    // jalv ends when its input closes, the server on SIGTERM: both on their own.
    jalv->closeInput();
    ASSERT_TRUE (jalv->waitForEnd (deadline));
    EXPECT_TRUE (jalv->exitedCleanly()) << "jalv " << jalv->ending() << ":\n" << log ("jalv.log");
    jack_client_close (recorder.client);
    jack_client_close (source.client);
    recorder.client = source.client = nullptr;
    server->signal (SIGTERM);
    ASSERT_TRUE (server->waitForEnd (deadline));
    EXPECT_TRUE (server->exitedCleanly()) << "the JACK server " << server->ending() << ":\n" << log ("jackd.log");

    // The render tool at the same settings and tempo, from the same probe.
    Stereo probe;
    for (size_t i = 0; i < frames; ++i)
    {
        probe.left.push_back (sweepProbeSample ((long long) i, sampleRate));
        probe.right.push_back (probe.left.back());
    }
    writeWav (folder + "/probe.wav", probe);
    const auto rendered = runProgram ({ render, "--in", folder + "/probe.wav", "--out", folder + "/rendered.wav", "--set", "Sync=on",
                                        "--set", "Speed=1/8", "--bpm", "90", "--ppq", "0", "--playing" });
    ASSERT_TRUE (rendered.succeeded()) << "the render tool " << rendered.ending() << ":\n" << rendered.output;
    Stereo reference;
    ASSERT_TRUE (readWav (folder + "/rendered.wav", reference, error)) << error;

    const auto skipped = (std::ptrdiff_t) (secondsSkipped * sampleRate);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel == 0 ? "left" : "right");
        const auto& played = channel == 0 ? recorder.left : recorder.right;
        const auto& expected = channel == 0 ? reference.left : reference.right;
        const auto inJalv = measureSweepRate (std::vector<float> (played.begin() + skipped, played.end()), sampleRate);
        const auto rendering = measureSweepRate (std::vector<float> (expected.begin() + skipped, expected.end()), sampleRate);
        std::printf ("%s: jalv %.4f Hz (match %.3f, swing %.2f), render tool %.4f Hz\n", channel == 0 ? "left" : "right",
                     inJalv.hertz, inJalv.match, inJalv.swing, rendering.hertz);
        // A sweep at all, not a still filter or silence.
        EXPECT_GT (inJalv.swing, 0.1);
        EXPECT_NEAR (inJalv.hertz, eighthsAtTempo, 0.01);
        EXPECT_NEAR (rendering.hertz, eighthsAtTempo, 0.01);
    }
}

} // namespace
