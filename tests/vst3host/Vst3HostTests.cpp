// The VST3 in a small host of our own on the VST3 interfaces alone: it records
// what the plug-in asks of its host through the component handler, which the
// framework's hosting classes keep to themselves (restartComponent's flags above
// all), and answers as Ardour does. The module is loaded from the bundle under
// test, as a host loads it.

#include "tests/common/FramesThatDiffer.h"
#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/common/TestedProducts.h"
#include "tests/common/WaitFor.h"

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;

// Compares the whole 16-byte identifier. The size comes from the type because array parameters
// decay to pointers, so sizeof (a) would compare only a pointer's worth of bytes.
bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII such as "SYNC" or "1/2D" and
// lossy for anything else. The text must end in a zero, since nothing else stops the loop.
std::string narrow (const Vst::TChar* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s += (char) *text;
    return s;
}

std::u16string widen (const std::string& text)
{
    return std::u16string (text.begin(), text.end());
}

// Waits for a state. One limit for the whole program, only against a hang.
const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (150);

bool waitUntil (const std::function<bool()>& state)
{
    return lumeto::test::waitFor (state, giveUp);
}

// The host's objects live as long as the test's; their counts are not needed.
#define LUMETO_UNCOUNTED                                 \
    uint32 PLUGIN_API addRef() override { return 1; }   \
    uint32 PLUGIN_API release() override { return 1; }

// The context handed to both the component and the controller when they are initialised. It offers
// a name and nothing else.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IHostApplication_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    LUMETO_UNCOUNTED

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* ours = "Lumeto test host";
        // The terminating zero is copied before the loop breaks. The name has 16 characters, so
        // the loop ends at i = 16 and never reads beyond the literal.
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (Vst::TChar) ours[i]) == 0)
                break;
        return kResultOk;
    }

    // The host makes no objects for the plug-in. The pointer is cleared as well, so a caller that
    // ignores the result does not use a stale one.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// A parameter's changes for one block, kept in time order; a point at an offset
// that already has one replaces its value, as hosts' queues do.
class PointQueue final : public Vst::IParamValueQueue
{
public:
    PointQueue (Vst::ParamID i, std::vector<std::pair<int32, Vst::ParamValue>> p) : id (i), points (std::move (p)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParamValueQueue_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    LUMETO_UNCOUNTED

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kInvalidArgument;
        sampleOffset = points[(size_t) index].first;
        v = points[(size_t) index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParameterChanges_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    LUMETO_UNCOUNTED

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<PointQueue> queues;
};

// A stream in memory, as a host saves a state into and loads it from.
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> d) : data (std::move (d)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, IBStream_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    LUMETO_UNCOUNTED

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = std::max<int64> (0, std::min<int64> (numBytes, (int64) data.size() - position));
        std::memcpy (buffer, data.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) (position + numBytes) > data.size())
            data.resize ((size_t) (position + numBytes));
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 from = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
        if (from + pos < 0)
            return kInvalidArgument;
        position = std::min<int64> (from + pos, (int64) data.size());
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultOk;
    }

    std::vector<char> data;

private:
    int64 position = 0;
};

// The host's side of the parameters as Ardour keeps it: the value it last sent
// to the processor or took from the plug-in for each (a float, as Ardour keeps
// it), the changes that go to the processor with the next block, and which values
// the edit controller has still to be told of; its GUI thread tells it later
// (guiStep). On kParamValuesChanged it reads every value back from the controller
// and sends each that differs from its own to the processor with the next block,
// taking it as its own; kParamTitlesChanged changes no value. It records what
// the plug-in asks, from whatever thread it asks.
class ArdourLikeHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IComponentHandler_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    LUMETO_UNCOUNTED

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        ++edits;
        if (known.count (id) == 1)
            sendToProcessor (id, (float) value);
        return kResultOk;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        restarts.push_back (flags);
        if ((flags & Vst::kParamValuesChanged) != 0 && controller != nullptr)
            for (auto& [id, value] : known)
            {
                const auto now = controller->getParamNormalized (id);
                if (value != now)
                    sendToProcessor (id, (float) now);
            }
        return kResultOk;
    }

    // The controller whose values the host reads and sets, and what it knows of
    // each parameter to begin with.
    void attach (Vst::IEditController* c, const std::vector<Vst::ParamID>& ids)
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        controller = c;
        for (auto id : ids)
            known[id] = (float) c->getParamNormalized (id);
    }

    void detach()
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        controller = nullptr;
    }

    // The host's own control of a parameter (its generic controls, a control
    // surface, automation, a session's values): to the processor with the next
    // block, to the controller at the next GUI step.
    void set (Vst::ParamID id, double value)
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        sendToProcessor (id, (float) value);
    }

    // The value the host shows and saves in its session.
    double value (Vst::ParamID id)
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        return known.at (id);
    }

    // What goes to the processor with this block.
    std::map<Vst::ParamID, std::vector<std::pair<int32, Vst::ParamValue>>> takeChanges()
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        return std::exchange (pending, {});
    }

    // The GUI thread's turn: the controller is told the values it has not had.
    // (The plug-in is called without the lock, as it may call back from its own
    // thread meanwhile.)
    void guiStep()
    {
        std::vector<std::pair<Vst::ParamID, float>> due;
        Vst::IEditController* c = nullptr;
        {
            const std::lock_guard<std::recursive_mutex> held (lock);
            for (auto id : toController)
                due.emplace_back (id, known.at (id));
            toController.clear();
            c = controller;
        }
        if (c != nullptr)
            for (const auto& [id, value] : due)
                c->setParamNormalized (id, value);
    }

    // The restarts asked for with all of these flags.
    int restartsWith (int32 flags)
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        return (int) std::count_if (restarts.begin(), restarts.end(), [&] (int32 r) { return (r & flags) == flags; });
    }

    // Values the plug-in sent as if its user had changed them.
    int editCount()
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        return edits;
    }

    void forget()
    {
        const std::lock_guard<std::recursive_mutex> held (lock);
        restarts.clear();
        edits = 0;
    }

private:
    void sendToProcessor (Vst::ParamID id, float value)
    {
        known[id] = value;
        if (std::find (toController.begin(), toController.end(), id) == toController.end())
            toController.push_back (id);
        auto& points = pending[id];
        if (! points.empty() && points.back().first == 0)
            points.back().second = value;
        else
            points.emplace_back (0, value);
    }

    std::recursive_mutex lock;
    Vst::IEditController* controller = nullptr;
    std::map<Vst::ParamID, float> known;
    std::vector<Vst::ParamID> toController;
    std::map<Vst::ParamID, std::vector<std::pair<int32, Vst::ParamValue>>> pending;
    std::vector<int32> restarts;
    int edits = 0;
};

// The module, loaded once for the program as hosts load it, never unloaded.
struct Module
{
    // Finds the binary inside the bundle, loads it and fetches the factory. Any failure leaves the
    // factory null and a message in error, which the test prints together with the path.
    Module()
    {
        const auto bundle = lumeto::test::vst3Bundle();
        std::string name = bundle;
        // Without this, a path ending in a slash would give an empty name below. For example
        // "out/Lumeto.vst3/" becomes "out/Lumeto.vst3", then "Lumeto.vst3", then "Lumeto".
        while (! name.empty() && name.back() == '/')
            name.pop_back();
        // With no slash in the path rfind gives npos, and npos + 1 wraps to 0, so the whole name
        // is kept.
        name = name.substr (name.rfind ('/') + 1);
        name = name.substr (0, name.rfind ('.'));
        path = bundle + "/Contents/x86_64-linux/" + name + ".so";
        // RTLD_NOW resolves the functions at once, so a missing symbol fails here with a message
        // instead of in the middle of a test. RTLD_LOCAL keeps the module's symbols from serving
        // libraries loaded later.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (PLUGIN_API*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        // The entry function runs last in this condition, only when both symbols exist, and has to
        // succeed before the factory is asked for.
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
        {
            error = "no VST3 entry points";
            return;
        }
        factory = getFactory();
    }

    std::string path, error;
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
};

// The static is built on the first call, which comes from the test body, so the module loads after
// main has made its PrivateHome.
Module& module()
{
    static Module loaded;
    return loaded;
}

HostApplication hostApplication;

constexpr double sampleRate = 48000.0;
constexpr int32 blockLength = 512;

// An instance as a host sets one up: the component and its controller, each
// initialised, the host's handler given to the controller, the two connected.
struct Instance
{
    Instance()
    {
        auto* factory = module().factory;
        if (factory == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
                break;
            }
        }
        if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
            return;
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&hostApplication) != kResultOk)
            return;
        controller->setComponentHandler (&handler);
        component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentConnection));
        controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerConnection));
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);
        }
        component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&audio));
        std::vector<Vst::ParamID> all;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk)
            {
                ids[narrow (info.title)] = info.id;
                all.push_back (info.id);
            }
        }
        handler.attach (controller, all);
        ready = audio != nullptr && ids.count ("SYNC") == 1 && ids.count ("SPEED") == 1;
    }

    ~Instance()
    {
        if (processing)
        {
            audio->setProcessing (false);
            component->setActive (false);
        }
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }
        for (FUnknown* held : std::initializer_list<FUnknown*> { componentConnection, controllerConnection, audio })
            if (held != nullptr)
                held->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            handler.detach();
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // The text the host shows for a parameter's present value.
    std::string text (const char* name)
    {
        // The name must be an exact title from the map; at() throws for an unknown one.
        const auto id = ids.at (name);
        Vst::String128 shown {};
        controller->getParamStringByValue (id, controller->getParamNormalized (id), shown);
        return narrow (shown);
    }

    // The value the plug-in gives for a parameter's text, as the host's text entry
    // asks for it.
    double valueFor (const char* name, const std::string& shown)
    {
        auto wide = widen (shown);
        Vst::ParamValue value = -1.0;
        EXPECT_EQ (controller->getParamValueByString (ids.at (name), const_cast<Vst::TChar*> (wide.c_str()), value), kResultOk)
            << name << " " << shown;
        return value;
    }

    // The controller's value of a parameter.
    double controllerValue (const char* name) { return controller->getParamNormalized (ids.at (name)); }

    // A host's own control that sets the controller directly (its generic editor,
    // a remote).
    void setFromTheHost (const char* name, double value)
    {
        controller->setParamNormalized (ids.at (name), value);
    }

    // The host's controls, a control surface or automation, as Ardour sends them:
    // with the next block to the processor, to the controller at its next GUI step.
    void setThroughTheProcessor (const char* name, double value) { handler.set (ids.at (name), value); }

    // Automation: a block of audio that carries the new value at its start, then
    // the host's GUI step, which tells the controller.
    void automate (const char* name, double value)
    {
        setThroughTheProcessor (name, value);
        std::vector<float> left (blockLength), right (blockLength);
        process (left.data(), right.data(), blockLength);
        handler.guiStep();
    }

    bool startProcessing()
    {
        if (processing)
            return true;
        // A stereo track, as Ardour sets one up: the main buses in use, stereo.
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        audio->setBusArrangements (&stereo, 1, &stereo, 1);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockLength, sampleRate };
        processing = audio->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk
                  && audio->setProcessing (true) == kResultOk;
        return processing;
    }

    // One block, in place, with the changes the host has for the processor.
    bool process (float* left, float* right, int32 length)
    {
        if (! startProcessing())
            return false;
        float* channels[] = { left, right };
        std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);
        float* outputs[] = { outLeft.data(), outRight.data() };
        Vst::AudioBusBuffers in, out;
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = channels;
        out.channelBuffers32 = outputs;
        ParameterChanges changes;
        for (auto& [id, points] : handler.takeChanges())
            changes.queues.emplace_back (id, std::move (points));
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changes;
        if (audio->process (data) != kResultOk)
            return false;
        std::copy (outLeft.begin(), outLeft.end(), left);
        std::copy (outRight.begin(), outRight.end(), right);
        return true;
    }

    // Frames [from, to) of a signal, in place, in host blocks.
    bool process (lumeto::test::Stereo& audio, size_t from, size_t to)
    {
        for (size_t start = from; start < to; start += (size_t) blockLength)
        {
            const auto length = (int32) std::min<size_t> ((size_t) blockLength, to - start);
            if (! process (audio.left.data() + start, audio.right.data() + start, length))
                return false;
        }
        return true;
    }

    std::vector<char> state()
    {
        MemoryStream saved;
        EXPECT_EQ (component->getState (&saved), kResultOk);
        return saved.data;
    }

    // A state as hosts load one: the component's, then the controller's.
    bool loadIntoTheComponent (const std::vector<char>& bytes)
    {
        MemoryStream stream (bytes);
        return component->setState (&stream) == kResultOk;
    }
    bool loadIntoTheController (const std::vector<char>& bytes)
    {
        MemoryStream stream (bytes);
        const auto result = controller->setComponentState (&stream);
        return result == kResultOk || result == kNotImplemented; // as hosts take it
    }

    bool ready = false;
    bool processing = false;
    ArdourLikeHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* audio = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    std::map<std::string, Vst::ParamID> ids;
};

const char* const parameterNames[] = { "ON", "MODEL", "COLOR", "SPREAD", "DEPTH", "SPEED", "SYNC" };

// Every parameter's value as a host that opens a saved session finds it: the
// state loaded into a new instance.
std::map<std::string, double> valuesIn (const std::vector<char>& state)
{
    Instance reopened;
    std::map<std::string, double> values;
    if (! reopened.ready || ! reopened.loadIntoTheComponent (state) || ! reopened.loadIntoTheController (state))
        return values;
    for (const auto* name : parameterNames)
        values[name] = reopened.controllerValue (name);
    return values;
}

// A setting as the host's control takes it and as the render tool names it.
struct Setting
{
    const char* name; // the VST3 parameter's title
    const char* id;   // the render tool's name
    const char* text;
};

// The normalised value of each setting's text, asked of an instance in which the
// settings before it are made (Speed reads as a division once Sync is on).
std::map<std::string, double> valuesOf (const std::vector<Setting>& settings)
{
    Instance asked;
    std::map<std::string, double> values;
    if (! asked.ready)
        return values;
    for (const auto& setting : settings)
    {
        values[setting.name] = asked.valueFor (setting.name, setting.text);
        asked.setFromTheHost (setting.name, values[setting.name]);
    }
    return values;
}

// Every parameter's default, as a new instance has it.
std::map<std::string, double> defaults()
{
    Instance fresh;
    std::map<std::string, double> values;
    if (fresh.ready)
        for (const auto* name : parameterNames)
            values[name] = fresh.controllerValue (name);
    return values;
}

// Noise in both channels, the same for a seed.
lumeto::test::Stereo noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    lumeto::test::Stereo audio;
    for (size_t k = 0; k < length; ++k)
    {
        audio.left.push_back (sample (random));
        audio.right.push_back (sample (random));
    }
    return audio;
}

// A folder of its own for a test's files, removed after it.
struct TemporaryFolder
{
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumeto-vst3host-XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~TemporaryFolder()
    {
        if (! path.empty())
            std::filesystem::remove_all (path);
    }
    std::filesystem::path path;
};

// The render tool on the input with the settings changed at the first sample, in
// the host's blocks: what the processor plays after the same changes.
bool render (const lumeto::test::Stereo& input, const std::vector<Setting>& settings, lumeto::test::Stereo& rendered)
{
    TemporaryFolder dir;
    const auto in = (dir.path / "in.wav").string(), out = (dir.path / "out.wav").string();
    lumeto::test::writeWav (in, input, sampleRate);
    std::vector<std::string> command { lumeto::test::renderTool(), "--in", in, "--out", out, "--block", std::to_string (blockLength) };
    for (const auto& setting : settings)
        command.insert (command.end(), { "--at", "0", std::string (setting.id) + "=" + setting.text });
    const auto run = lumeto::test::runProgram (command, 120.0);
    EXPECT_TRUE (run.succeeded()) << "lumeto-render " << run.ending() << "\n" << run.output;
    std::string error;
    const bool read = lumeto::test::readWav (out, rendered, error, sampleRate);
    EXPECT_TRUE (read) << error;
    return run.succeeded() && read && rendered.size() == input.size();
}

// Speed reads in hertz or as a division as Sync says: each time Sync flips, however
// the host flips it, the host is asked to read the texts again, and never the
// values (a change of Depth asks for nothing).
TEST (Vst3Host, SyncFlipsAskTheHostToReadTheTextsAgainAndNotTheValues)
{
    ASSERT_NE (module().factory, nullptr) << "could not load " << module().path << ": " << module().error;

    struct Case { const char* name; void (Instance::* flip) (const char*, double); };
    const Case cases[] = {
        { "from the host's own control", &Instance::setFromTheHost },
        { "by automation, with the audio", &Instance::automate },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance vst3;
        ASSERT_TRUE (vst3.ready);
        EXPECT_EQ (vst3.text ("SPEED"), "0.100");
        vst3.handler.forget();

        (vst3.*c.flip) ("DEPTH", 0.9);
        (vst3.*c.flip) ("SYNC", 1.0);
        EXPECT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (Vst::kParamTitlesChanged) >= 1; }));
        EXPECT_EQ (vst3.handler.restartsWith (Vst::kParamTitlesChanged), 1);
        EXPECT_EQ (vst3.text ("SPEED"), "1/2D");

        (vst3.*c.flip) ("SYNC", 0.0);
        EXPECT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (Vst::kParamTitlesChanged) >= 2; }));
        EXPECT_EQ (vst3.handler.restartsWith (Vst::kParamTitlesChanged), 2);
        EXPECT_EQ (vst3.text ("SPEED"), "0.100");
        EXPECT_EQ (vst3.handler.restartsWith (Vst::kParamValuesChanged), 0);
    }
}

enum class Editor { none, open, closing };

// Settings made from the host through the processor, as Ardour's controls,
// control surfaces and automation make them (the controller is told later, at
// the host's GUI step), Sync among them: once the plug-in's restart request for
// Sync's flip has been answered as Ardour answers it, every value is still the
// one set, in the host, in the controller and in the saved state, nothing was
// sent back as an edit, and the audio is the processor's with those settings.
// With the editor open, or closing as the request comes, the same.
TEST (Vst3Host, SettingsMadeThroughTheProcessorStayWhenSyncFlips)
{
    ASSERT_NE (module().factory, nullptr) << "could not load " << module().path << ": " << module().error;

    const std::vector<Setting> four { { "MODEL", "Model", "MF12" }, { "DEPTH", "Depth", "75" }, { "SYNC", "Sync", "On" },
                                      { "SPEED", "Speed", "1/1" } };
    const std::vector<Setting> syncAlone { { "SYNC", "Sync", "On" } };
    struct Case { const char* name; std::vector<Setting> settings; Editor editor; };
    const Case cases[] = {
        { "Model, Depth, Sync and Speed", four, Editor::none },
        { "Sync alone", syncAlone, Editor::none },
        { "Model, Depth, Sync and Speed with the editor open", four, Editor::open },
        { "Model, Depth, Sync and Speed with the editor closing", four, Editor::closing },
    };
    const auto input = noise ((size_t) sampleRate * 2, 5);
    const auto initial = defaults();
    ASSERT_EQ (initial.size(), std::size (parameterNames));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto set = valuesOf (c.settings);
        ASSERT_EQ (set.size(), c.settings.size());
        auto expected = initial;
        for (const auto& [name, value] : set)
            expected[name] = value;
        lumeto::test::Stereo rendered;
        ASSERT_TRUE (render (input, c.settings, rendered));

        Instance vst3;
        ASSERT_TRUE (vst3.ready);
        ASSERT_TRUE (vst3.startProcessing());
        IPlugView* editor = c.editor == Editor::none ? nullptr : vst3.controller->createView (Vst::ViewType::kEditor);
        if (c.editor != Editor::none)
        {
            ASSERT_NE (editor, nullptr);
        }

        auto played = input;
        for (const auto& setting : c.settings)
            vst3.setThroughTheProcessor (setting.name, set.at (setting.name));
        ASSERT_TRUE (vst3.process (played, 0, (size_t) blockLength));
        if (c.editor == Editor::closing)
        {
            editor->release();
            editor = nullptr;
        }
        ASSERT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (Vst::kParamTitlesChanged) >= 1; }));
        ASSERT_TRUE (vst3.process (played, (size_t) blockLength, played.size()));
        vst3.handler.guiStep();

        const auto saved = valuesIn (vst3.state());
        for (const auto* name : parameterNames)
        {
            SCOPED_TRACE (name);
            EXPECT_NEAR (vst3.handler.value (vst3.ids.at (name)), expected.at (name), 1e-6);
            EXPECT_NEAR (vst3.controllerValue (name), expected.at (name), 1e-6);
            ASSERT_EQ (saved.count (name), 1u);
            EXPECT_NEAR (saved.at (name), expected.at (name), 1e-6);
        }
        EXPECT_EQ (vst3.text ("SYNC"), "On");
        if (set.count ("SPEED") == 1)
        {
            EXPECT_EQ (vst3.text ("SPEED"), "1/1");
        }
        EXPECT_EQ (vst3.handler.editCount(), 0);

        const auto differing = lumeto::test::framesThatDiffer (played.left, played.right, rendered.left, rendered.right, input.size());
        EXPECT_EQ (differing.count, 0u) << "first at sample " << differing.first;
        EXPECT_NE (played.left, input.left);

        if (editor != nullptr)
            editor->release();
    }
}

// A session opened as Ardour opens one into a playing instance: the session's
// values set from the host, then the plug-in's state into the component (Sync
// flips on with it, and the plug-in asks for a restart there and then), a block
// of audio as the audio thread may play one meanwhile, then the state into the
// controller. Every value is the state's afterwards, and nothing was sent back
// as an edit.
TEST (Vst3Host, ASyncFlipDuringAStateLoadChangesNothingElse)
{
    ASSERT_NE (module().factory, nullptr) << "could not load " << module().path << ": " << module().error;

    const std::vector<Setting> settings { { "MODEL", "Model", "MF12" }, { "COLOR", "Color", "35" }, { "SPREAD", "Spread", "60" },
                                          { "DEPTH", "Depth", "75" }, { "SYNC", "Sync", "On" }, { "SPEED", "Speed", "1/1" } };
    std::vector<char> state;
    std::map<std::string, double> session;
    {
        Instance saving;
        ASSERT_TRUE (saving.ready);
        for (const auto& setting : settings)
            saving.setFromTheHost (setting.name, saving.valueFor (setting.name, setting.text));
        state = saving.state();
        for (const auto* name : parameterNames)
            session[name] = saving.controllerValue (name);
    }
    ASSERT_FALSE (state.empty());
    ASSERT_EQ (session.at ("SYNC"), 1.0);

    Instance vst3;
    ASSERT_TRUE (vst3.ready);
    auto played = noise ((size_t) blockLength * 8, 6);
    ASSERT_TRUE (vst3.process (played, 0, (size_t) blockLength));
    vst3.handler.guiStep();
    vst3.handler.forget();

    for (const auto* name : parameterNames)
        vst3.setThroughTheProcessor (name, session.at (name));
    ASSERT_TRUE (vst3.loadIntoTheComponent (state));
    ASSERT_TRUE (vst3.process (played, (size_t) blockLength, (size_t) blockLength * 2));
    ASSERT_TRUE (vst3.loadIntoTheController (state));
    ASSERT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (Vst::kParamTitlesChanged) >= 1; }));
    ASSERT_TRUE (vst3.process (played, (size_t) blockLength * 2, played.size()));
    vst3.handler.guiStep();

    const auto saved = valuesIn (vst3.state());
    for (const auto* name : parameterNames)
    {
        SCOPED_TRACE (name);
        EXPECT_NEAR (vst3.handler.value (vst3.ids.at (name)), session.at (name), 1e-6);
        EXPECT_NEAR (vst3.controllerValue (name), session.at (name), 1e-6);
        ASSERT_EQ (saved.count (name), 1u);
        EXPECT_NEAR (saved.at (name), session.at (name), 1e-6);
    }
    EXPECT_EQ (vst3.text ("SPEED"), "1/1");
    EXPECT_EQ (vst3.handler.editCount(), 0);
}

} // namespace

int main (int argc, char** argv)
{
    // Made before any test can load the module, and kept until all of them have run.
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
