// lumeto-host-render: a small plug-in host of our own, on the VST3 and CLAP
// interfaces alone, that plays a WAV file through a built VST3 or CLAP with a
// saved state and writes what comes out. The same source is built for Linux and
// for Windows, so one plug-in format's output can be compared byte for byte
// between the two systems, each plug-in loaded as a host there loads it.
//
//   lumeto-host-render (--vst3 BUNDLE | --clap FILE) --state FILE --in IN.wav --out OUT.wav [--block N]
//
// The input and output are 32-bit float stereo WAV files as the render tool writes
// them. Exit status 0 on success, 1 on any failure (with one line saying why).

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <clap/clap.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <dlfcn.h>
#endif

namespace
{

// Renders one WAV file offline through a single plug-in. The options are parsed in run, which
// reads the saved state and the audio whole into memory and hands both to renderVst3 or
// renderClap. The two follow the same course: load the Library, create the plug-in, feed it the
// state through a StateStream, activate it, process block by block, then take it down in reverse
// order. The output file is opened only after the render has returned, so a failed render leaves
// an existing one untouched. Every failure is an exception thrown on the way, which main turns
// into one line on stderr and exit status 1.
[[noreturn]] void fail (const std::string& message) { throw std::runtime_error (message); }

// ---------------------------------------------------------------------------
// Files, named in UTF-8 (converted to UTF-16 on Windows, so any name works)

#ifdef _WIN32
std::wstring wide (const std::string& utf8)
{
    // The length -1 means the text ends at its null, and the count returned includes that null:
    // "ab" gives 3. This first call only measures.
    const int length = ::MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    // A failed conversion gives length 0. At least one element is kept so that the resize below
    // cannot go under zero, and the result is then an empty string.
    std::wstring result ((size_t) std::max (length, 1), L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, result.data(), length);
    // Drops the null the conversion wrote, since the string keeps a terminator of its own.
    result.resize (result.size() - 1);
    return result;
}

std::string utf8 (const wchar_t* text)
{
    const int length = ::WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) std::max (length, 1), '\0');
    ::WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize (result.size() - 1);
    return result;
}
#endif

std::vector<char> readFile (const std::string& name)
{
#ifdef _WIN32
    std::ifstream in (wide (name).c_str(), std::ios::binary);
#else
    std::ifstream in (name, std::ios::binary);
#endif
    if (! in)
        fail ("cannot read " + name);
    // Stream buffer iterators take the bytes as they are, with no whitespace skipped. An empty
    // file gives an empty vector: readWav refuses that, while an empty state goes on to the
    // plug-in.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeFile (const std::string& name, const std::vector<char>& data)
{
#ifdef _WIN32
    std::ofstream out (wide (name).c_str(), std::ios::binary);
#else
    std::ofstream out (name, std::ios::binary);
#endif
    out.write (data.data(), (std::streamsize) data.size());
    // Closed before the test, so that a write error which only shows when the buffer is flushed,
    // such as a full disk, is still reported.
    out.close();
    if (! out)
        fail ("cannot write " + name);
}

// ---------------------------------------------------------------------------
// 32-bit float stereo WAV

struct StereoAudio
{
    uint32_t sampleRate = 48000;
    // The two channels have equal lengths, and frame i is left[i] with right[i]. The renderers
    // take left.size() as the length of both.
    std::vector<float> left, right;
};

// Copied rather than cast, because a field in the file's bytes need not be aligned. The bytes are
// taken in the machine's order, which on x86-64 is the little-endian order of WAV.
uint32_t read32 (const char* at) { uint32_t v; std::memcpy (&v, at, 4); return v; }
uint16_t read16 (const char* at) { uint16_t v; std::memcpy (&v, at, 2); return v; }

// Walks the chunks from byte 12, remembers whether the "fmt " chunk was acceptable, and returns at
// the first "data" chunk. The format must therefore come before the data; other chunks, such as
// "fact", are stepped over.
StereoAudio readWav (const std::string& name)
{
    const auto data = readFile (name);
    // The size is tested first, so both comparisons stay inside the buffer. The RIFF size field at
    // byte 4 is not looked at.
    if (data.size() < 12 || std::memcmp (data.data(), "RIFF", 4) != 0 || std::memcmp (data.data() + 8, "WAVE", 4) != 0)
        fail (name + " is not a WAV file");

    StereoAudio audio;
    bool formatRight = false;
    // A chunk header takes 8 bytes. Fewer bytes than that at the end stop the loop, and the file
    // is refused as having no audio.
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto size = (size_t) read32 (data.data() + at + 4);
        const char* body = data.data() + at + 8;
        if (at + 8 + size > data.size())
            fail (name + " is cut short");
        if (std::memcmp (data.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            audio.sampleRate = read32 (body + 4);
            // Format tag 3 is IEEE float; the other two fields are the channel count and the bits
            // per sample. A file with the extensible format tag is refused even when its samples
            // are floats.
            formatRight = read16 (body) == 3 && read16 (body + 2) == 2 && read16 (body + 14) == 32;
        }
        else if (std::memcmp (data.data() + at, "data", 4) == 0)
        {
            if (! formatRight)
                fail (name + " is not 32-bit float stereo");
            // A frame is two 4-byte samples. A data size of 20 gives 2 frames, and the last 4
            // bytes are ignored.
            const size_t frames = size / 8;
            audio.left.resize (frames);
            audio.right.resize (frames);
            for (size_t i = 0; i < frames; ++i)
            {
                std::memcpy (&audio.left[i], body + 8 * i, 4);
                std::memcpy (&audio.right[i], body + 8 * i + 4, 4);
            }
            return audio;
        }
        // Chunks are padded to an even length and the size field leaves the padding out: a chunk
        // of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    fail (name + " has no audio");
}

void writeWav (const std::string& name, const StereoAudio& audio)
{
    const auto frames = (uint32_t) audio.left.size();
    std::vector<char> out;
    auto put = [&] (const void* bytes, size_t size) { out.insert (out.end(), (const char*) bytes, (const char*) bytes + size); };
    auto put32 = [&] (uint32_t v) { put (&v, 4); };
    auto put16 = [&] (uint16_t v) { put (&v, 2); };
    put ("RIFF", 4);
    // The RIFF size counts all that follows it: "WAVE", then the format, fact and data chunks with
    // their 8-byte headers. For 100 frames that is 4 + 26 + 12 + 808 = 850, in a file of 858
    // bytes. A change to any chunk below must be carried into this sum.
    put32 (4 + (8 + 18) + (8 + 4) + (8 + frames * 8));
    put ("WAVE", 4);
    put ("fmt ", 4);
    // The usual 16 bytes of format plus a 2-byte extension length, which is written as 0 after the
    // bits per sample.
    put32 (18);
    put16 (3);
    put16 (2);
    put32 (audio.sampleRate);
    // Bytes per second at 8 bytes a frame: 48000 Hz gives 384000.
    put32 (audio.sampleRate * 8);
    put16 (8);
    put16 (32);
    put16 (0);
    // WAV asks for a fact chunk, holding the number of frames, when the samples are not integer
    // PCM.
    put ("fact", 4);
    put32 (4);
    put32 (frames);
    put ("data", 4);
    put32 (frames * 8);
    for (uint32_t i = 0; i < frames; ++i)
    {
        put (&audio.left[i], 4);
        put (&audio.right[i], 4);
    }
    writeFile (name, out);
}

// ---------------------------------------------------------------------------
// The plug-in's file, loaded as a host loads it

struct Library
{
    explicit Library (const std::string& path)
    {
#ifdef _WIN32
        handle = ::LoadLibraryW (wide (path).c_str());
#else
        // RTLD_NOW resolves every function at once, so a missing dependency fails here and not in
        // the middle of a render. RTLD_LOCAL keeps the plug-in's symbols from being used to
        // resolve libraries loaded later.
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle == nullptr)
            fail ("cannot load " + path);
    }

    // Left loaded: the plug-in's framework keeps threads of its own until the end.
    void* symbol (const char* name) const
    {
#ifdef _WIN32
        // A name that is not exported gives null, by which renderVst3 tells which entry points a
        // module has.
        return reinterpret_cast<void*> (::GetProcAddress (static_cast<HMODULE> (handle), name));
#else
        return ::dlsym (handle, name);
#endif
    }

    void* handle = nullptr;
};

// ---------------------------------------------------------------------------
// VST3

using namespace Steinberg;

// An array parameter is really a pointer, so the size is taken from the type TUID and all 16 bytes
// are compared.
bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// What the plug-in learns of its host: a name, and nothing else it could ask for.
struct HostApplication : public Vst::IHostApplication
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "lumeto-host-render";
        // sizeof counts the terminating null, so 19 characters are written and the name arrives
        // terminated, well within the 128 of String128.
        for (size_t i = 0; i < sizeof text; ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, Vst::IHostApplication_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    // The object lives on the stack of renderVst3, so references are not counted and release
    // deletes nothing. It has to outlive the component, which is why it goes out of scope only
    // after terminate.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A saved state, given to the plug-in as a stream.
struct StateStream : public IBStream
{
    // Serves both formats: the VST3 reads it as an IBStream, and the CLAP through readState. It
    // holds its own copy of the bytes.
    explicit StateStream (std::vector<char> bytes) : data (std::move (bytes)) {}

    tresult PLUGIN_API read (void* buffer, int32 count, int32* done) override
    {
        // Limits the request to what is left, and treats a negative count as 0. With 10 bytes and
        // position 8, a request for 4 gives 2. At the end it still returns kResultOk, with 0 in
        // done.
        const auto n = (int32) std::min<int64> (std::max<int32> (count, 0), (int64) data.size() - position);
        std::memcpy (buffer, data.data() + position, (size_t) n);
        position += n;
        if (done != nullptr)
            *done = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

    tresult PLUGIN_API seek (int64 to, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end: with 100 bytes, a seek of -10
        // from the end lands on 90. A target outside 0 to the size is refused and leaves the
        // position where it was.
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
        if (base + to < 0 || base + to > (int64) data.size())
            return kResultFalse;
        position = base + to;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result == nullptr)
            return kInvalidArgument;
        *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, IBStream_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<char> data;
    // Stays between 0 and data.size(); read relies on this when it works out how many bytes are
    // left.
    int64 position = 0;
};

// Only kResultOk passes, so a call answered with kResultFalse or kNotImplemented ends the render
// too.
void check (tresult result, const char* what)
{
    if (result != kResultOk)
        fail (std::string ("the VST3 refused ") + what + " (" + std::to_string (result) + ")");
}

// The order of calls here follows the VST3 life cycle: initialize, state, bus layout, processing
// setup, activation, processing. The layout and the setup have to be settled while the component
// is inactive. No edit controller is created, so the component alone receives the state.
StereoAudio renderVst3 (const std::string& bundle, const std::vector<char>& state, const StereoAudio& input, int blockSize)
{
#ifdef _WIN32
    const std::string binary = bundle + "/Contents/x86_64-win/Lumeto.vst3";
#else
    const std::string binary = bundle + "/Contents/x86_64-linux/Lumeto.so";
#endif
    Library library (binary);

    // Linux modules are told they are loaded, Windows ones may be.
    using EntryFunction = bool (PLUGIN_API*) (void*);
    // Both names are looked up on either system, and one that the module does not export is passed
    // over. An entry that exists but returns false ends the run.
    if (auto* entry = reinterpret_cast<EntryFunction> (library.symbol ("ModuleEntry")))
        if (! entry (library.handle))
            fail ("the VST3's ModuleEntry failed");
    if (auto* init = reinterpret_cast<bool (PLUGIN_API*)()> (library.symbol ("InitDll")))
        if (! init())
            fail ("the VST3's InitDll failed");

    auto* getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (library.symbol ("GetPluginFactory"));
    if (getFactory == nullptr)
        fail (binary + " has no GetPluginFactory");
    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
        fail ("the VST3 gave no factory");

    Vst::IComponent* component = nullptr;
    // Takes the first class of the audio effect category that can be created, skipping others such
    // as edit controllers. If creation fails, component stays null and the search goes on.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }
    if (component == nullptr)
        fail ("the VST3 has no audio effect");

    HostApplication host;
    check (component->initialize (&host), "initialize");

    Vst::IAudioProcessor* processor = nullptr;
    // This adds a reference of its own on the plug-in, given back separately from the component's
    // at the end.
    check (component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)), "IAudioProcessor");

    StateStream stream (state);
    check (component->setState (&stream), "the state");

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    check (processor->setBusArrangements (&stereo, 1, &stereo, 1), "a stereo layout");
    // VST3 buses are inactive until the host switches them on, so both main buses are activated
    // explicitly.
    check (component->activateBus (Vst::kAudio, Vst::kInput, 0, true), "its input bus");
    check (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), "its output bus");

    // blockSize is the largest block the plug-in must be ready for; the loop below never sends
    // more.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, (Vst::SampleRate) input.sampleRate };
    check (processor->setupProcessing (setup), "the sample rate and block size");
    check (component->setActive (true), "activation");
    // The result is not checked, so a plug-in that answers kNotImplemented here is still rendered.
    processor->setProcessing (true);

    StereoAudio output;
    output.sampleRate = input.sampleRate;
    // As many frames as the input, written by the plug-in directly. Nothing is shifted for latency
    // and no tail is rendered past the end of the input.
    output.left.resize (input.left.size());
    output.right.resize (input.right.size());
    // The plug-in gets copies, because the buffer pointers are not const and it could write to its
    // inputs, while the loaded audio must stay unchanged.
    std::vector<float> inLeft ((size_t) blockSize), inRight ((size_t) blockSize);

    for (size_t start = 0; start < input.left.size(); start += (size_t) blockSize)
    {
        // The last block may be shorter: 1200 frames at a block size of 512 go out as 512, 512 and
        // 176.
        const auto count = (int32) std::min<size_t> ((size_t) blockSize, input.left.size() - start);
        std::copy_n (input.left.begin() + (long) start, count, inLeft.begin());
        std::copy_n (input.right.begin() + (long) start, count, inRight.begin());
        float* inChannels[] = { inLeft.data(), inRight.data() };
        float* outChannels[] = { output.left.data() + start, output.right.data() + start };

        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inChannels;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outChannels;

        // Zeroed, so there are no parameter changes, no events and no process context. The sound
        // depends on the state and the input alone, with no tempo or position given by the host.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = count;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        check (processor->process (data), "a block");
    }

    processor->setProcessing (false);
    component->setActive (false);
    // The processor's reference goes first, then the component is terminated, and only then is its
    // last reference given up.
    processor->release();
    component->terminate();
    component->release();
    return output;
}

// ---------------------------------------------------------------------------
// CLAP

const void* CLAP_ABI noExtension (const clap_host_t*, const char*) { return nullptr; }
// Used for the three request callbacks of the host: restart, process and main-thread callback. All
// are ignored, since the loop calls process for every block anyway.
void CLAP_ABI nothing (const clap_host_t*) {}

uint32_t CLAP_ABI noEvents (const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI noEvent (const clap_input_events_t*, uint32_t) { return nullptr; }
// Reports the event as accepted though it is thrown away, so the plug-in does not see a full
// queue.
bool CLAP_ABI dropEvent (const clap_output_events_t*, const clap_event_header_t*) { return true; }

// Adapts StateStream to CLAP's stream, where 0 means the end of the data. The 64-bit size is
// capped at 2^30 so that it fits the int32 count of read; a plug-in wanting more has to call
// again.
int64_t CLAP_ABI readState (const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto* source = static_cast<StateStream*> (stream->ctx);
    int32 done = 0;
    source->read (buffer, (int32) std::min<uint64_t> (size, 1u << 30), &done);
    return done;
}

StereoAudio renderClap (const std::string& file, const std::vector<char>& state, const StereoAudio& input, int blockSize)
{
    Library library (file);
    // clap_entry is an exported structure, not a function, so the symbol's address is used as it
    // is. Its init has to succeed before get_factory may be called.
    const auto* entry = static_cast<const clap_plugin_entry_t*> (library.symbol ("clap_entry"));
    if (entry == nullptr || ! entry->init (file.c_str()))
        fail (file + " has no working clap_entry");
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count (factory) < 1)
        fail ("the CLAP has no plug-in");

    // The plug-in keeps the pointer to this structure, so it must live until destroy.
    const clap_host_t host { CLAP_VERSION, nullptr, "lumeto-host-render", "Lumeto", "https://lumeto.audio", "1.0.0",
                             noExtension, nothing, nothing, nothing };
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    const clap_plugin_t* plugin = factory->create_plugin (factory, &host, descriptor->id);
    if (plugin == nullptr || ! plugin->init (plugin))
        fail ("the CLAP would not start");

    // Extensions may be asked for only once init has succeeded.
    const auto* stateExtension = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    StateStream stream (state);
    const clap_istream_t in { &stream, readState };
    if (stateExtension == nullptr || ! stateExtension->load (plugin, &in))
        fail ("the CLAP refused the state");

    // Gives the range of block lengths to expect. The minimum is 1 because the last block can be
    // of any length up to blockSize.
    if (! plugin->activate (plugin, (double) input.sampleRate, 1, (uint32_t) blockSize) || ! plugin->start_processing (plugin))
        fail ("the CLAP would not process");

    StereoAudio output;
    output.sampleRate = input.sampleRate;
    output.left.resize (input.left.size());
    output.right.resize (input.right.size());
    std::vector<float> inLeft ((size_t) blockSize), inRight ((size_t) blockSize);
    const clap_input_events_t inEvents { nullptr, noEvents, noEvent };
    const clap_output_events_t outEvents { nullptr, dropEvent };

    for (size_t start = 0; start < input.left.size(); start += (size_t) blockSize)
    {
        const auto count = (uint32_t) std::min<size_t> ((size_t) blockSize, input.left.size() - start);
        std::copy_n (input.left.begin() + (long) start, count, inLeft.begin());
        std::copy_n (input.right.begin() + (long) start, count, inRight.begin());
        float* inChannels[] = { inLeft.data(), inRight.data() };
        float* outChannels[] = { output.left.data() + start, output.right.data() + start };

        clap_audio_buffer_t inBus {}, outBus {};
        inBus.data32 = inChannels;
        inBus.channel_count = 2;
        outBus.data32 = outChannels;
        outBus.channel_count = 2;

        clap_process_t process {};
        // A running sample count, as CLAP expects of it: 0, 512, 1024 and so on at the default
        // block size.
        process.steady_time = (int64_t) start;
        process.frames_count = count;
        process.audio_inputs = &inBus;
        process.audio_outputs = &outBus;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        // CLAP requires both event lists, so empty ones are passed instead of null. The transport
        // stays null, which tells the plug-in that there is no host timeline.
        process.in_events = &inEvents;
        process.out_events = &outEvents;
        // Only an error stops the render. A plug-in that says it may sleep is still called for the
        // remaining blocks, so the output is filled to the end.
        if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
            fail ("the CLAP failed a block");
    }

    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
    entry->deinit();
    return output;
}

int run (const std::vector<std::string>& args)
{
    std::string vst3, clap, stateFile, inFile, outFile;
    int blockSize = 512;
    // Options are read in pairs, and a repeated one takes its last value. A lone argument at the
    // end is not read here but is caught by the odd count below.
    for (size_t i = 0; i + 1 < args.size(); i += 2)
    {
        const auto& option = args[i];
        const auto& value = args[i + 1];
        if (option == "--vst3") vst3 = value;
        else if (option == "--clap") clap = value;
        else if (option == "--state") stateFile = value;
        else if (option == "--in") inFile = value;
        else if (option == "--out") outFile = value;
        else if (option == "--block") blockSize = std::stoi (value);
        else fail ("unknown option " + option);
    }
    // The two empty() results are equal when both formats are given or neither is, so exactly one
    // must be named.
    if (args.size() % 2 != 0 || vst3.empty() == clap.empty() || stateFile.empty() || inFile.empty() || outFile.empty()
        || blockSize < 1 || blockSize > 65536)
        fail ("usage: lumeto-host-render (--vst3 BUNDLE | --clap FILE) --state FILE --in IN.wav --out OUT.wav [--block N]");

    const auto state = readFile (stateFile);
    const auto input = readWav (inFile);
    writeWav (outFile, vst3.empty() ? renderClap (clap, state, input, blockSize) : renderVst3 (vst3, state, input, blockSize));
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    std::vector<std::string> args;
#ifdef _WIN32
    // The arguments as typed, in UTF-16, kept in UTF-8 from here on.
    (void) argc;
    (void) argv;
    int count = 0;
    if (auto** wideArgs = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        // Starts at 1 because the first entry is the program's own name.
        for (int i = 1; i < count; ++i)
            args.push_back (utf8 (wideArgs[i]));
        ::LocalFree (wideArgs);
    }
#else
    args.assign (argv + 1, argv + argc);
#endif

    try
    {
        return run (args);
    }
    catch (const std::exception& error)
    {
        // Errors of the standard library arrive here too, such as the one std::stoi throws for a
        // block size that is not a number.
        std::fprintf (stderr, "lumeto-host-render: %s\n", error.what());
        return 1;
    }
}
