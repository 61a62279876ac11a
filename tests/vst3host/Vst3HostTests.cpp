// The VST3 in a small host of our own on the VST3 interfaces alone: it records
// what the plug-in asks of its host through the component handler, which the
// framework's hosting classes keep to themselves (restartComponent's flags above
// all). The module is loaded from the bundle under test, as a host loads it.

#include "tests/common/PrivateHome.h"
#include "tests/common/TestedProducts.h"

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ipluginbase.h>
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

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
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

// Waits for a state. One limit for the whole program, only against a hang.
const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (150);

// Polls every 5 ms against the shared deadline, so time spent in one wait is no longer available
// to later ones. The state is called on the waiting thread, and more than once, so it should only
// look and not change anything.
bool waitUntil (const std::function<bool()>& state)
{
    while (std::chrono::steady_clock::now() < giveUp)
    {
        if (state())
            return true;
        usleep (5 * 1000);
    }
    // One last look after the deadline: a state that became true during the last sleep still
    // counts, and a call made when the time is already spent still gets one check.
    return state();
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

// What the plug-in asks of its host, from whatever thread it asks.
class ComponentHandler final : public Vst::IComponentHandler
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
    // Edits are accepted and dropped: the test looks only at the restart requests.
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        // The plug-in may call from one thread while the test counts on another, so every access
        // to the list takes this lock.
        const std::lock_guard<std::mutex> held (lock);
        restarts.push_back (flags);
        return kResultOk;
    }

    // The restarts asked for with all of these flags.
    int restartsWith (int32 flags)
    {
        const std::lock_guard<std::mutex> held (lock);
        int count = 0;
        // A request counts only if it carries every flag asked for; extra flags do not matter.
        // With two flags asked for, a request with just one of them adds nothing, and two separate
        // requests with one each do not add up to a match.
        for (auto r : restarts)
            count += (r & flags) == flags ? 1 : 0;
        return count;
    }

    // Starts the count afresh, so that requests made while an instance was being set up are not
    // taken for the effect of a later change.
    void forget()
    {
        const std::lock_guard<std::mutex> held (lock);
        restarts.clear();
    }

private:
    std::mutex lock;
    std::vector<int32> restarts;
};

// One parameter's changes for a block: a single point at its start.
class OnePointQueue final : public Vst::IParamValueQueue
{
public:
    OnePointQueue (Vst::ParamID i, Vst::ParamValue v) : id (i), value (v) {}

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
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        // The point count is 1, so index 0 is the only valid one; for any other the output
        // arguments stay untouched.
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    // The queue carries input to the plug-in and stays fixed at its single point.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    Vst::ParamValue value;
};

class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // Holds the queues by pointer without owning them: they must outlive this object's use, that
    // is, the process call it is passed to.
    explicit ParameterChanges (std::vector<OnePointQueue*> q) : queues (std::move (q)) {}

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
        // The sign is tested before the cast to size_t, which would turn a negative index into a
        // huge one.
        return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    std::vector<OnePointQueue*> queues;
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

// An instance as a host sets one up: the component and its controller, each
// initialised, the host's handler given to the controller, the two connected.
struct Instance
{
    // Each early return leaves ready false and the remaining pointers null; the destructor checks
    // them, so a half-built instance can still be destroyed.
    Instance()
    {
        auto* factory = module().factory;
        if (factory == nullptr)
            return;
        // Takes the first class in the audio effect category; a module also lists its controller
        // class, which has another category.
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
        // Set before the two halves are connected, so that requests made from then on are
        // recorded.
        controller->setComponentHandler (&handler);
        component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentConnection));
        controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerConnection));
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);
        }
        component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&audio));
        // Maps titles to IDs so that the test can name parameters. If two share a title, the later
        // one replaces the earlier.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk)
                ids[narrow (info.title)] = info.id;
        }
        ready = audio != nullptr && ids.count ("SYNC") == 1 && ids.count ("SPEED") == 1;
    }

    // Undoes the set-up in reverse: processing stops before the component is deactivated, and the
    // halves are disconnected before either is terminated.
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
        // These three came from queryInterface, each with a reference of its own to give back,
        // apart from those on the component and controller.
        for (FUnknown* held : std::initializer_list<FUnknown*> { componentConnection, controllerConnection, audio })
            if (held != nullptr)
                held->release();
        if (controller != nullptr)
        {
            // The handler is a member and dies with this instance, so the controller must let go
            // of it first.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // The text the host shows for a parameter's present value.
    std::string text (const char* name)
    {
        // The name must be an exact title from the map; at() throws for an unknown one.
        const auto id = ids.at (name);
        Vst::String128 shown {};
        controller->getParamStringByValue (id, controller->getParamNormalized (id), shown);
        return narrow (shown);
    }

    // The host's own control of a parameter (its generic editor, a remote).
    void setFromTheHost (const char* name, double value)
    {
        controller->setParamNormalized (ids.at (name), value);
    }

    // Automation: a block of audio that carries the new value at its start (the
    // host tells its controller too, as hosts do).
    void automate (const char* name, double value)
    {
        // Only the first call sets up the audio. The order matters: the set-up is given while the
        // component is inactive, then it is activated, then processing starts. The flag tells the
        // destructor to undo this.
        if (! processing)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
            audio->setupProcessing (setup);
            component->setActive (true);
            audio->setProcessing (true);
            processing = true;
        }
        std::vector<float> left (512), right (512), outLeft (512), outRight (512);
        float* inputs[] = { left.data(), right.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };
        Vst::AudioBusBuffers in, out;
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;
        // The queue and the list live on the stack, which is enough because process has finished
        // with them when it returns.
        OnePointQueue queue (ids.at (name), value);
        ParameterChanges changes ({ &queue });
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 512;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changes;
        audio->process (data);
        controller->setParamNormalized (ids.at (name), value);
    }

    bool ready = false;
    bool processing = false;
    ComponentHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* audio = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    std::map<std::string, Vst::ParamID> ids;
};

// Both flags must come in one request to count as reading again: the values and the texts.
constexpr int32 readAgain = Vst::kParamValuesChanged | Vst::kParamTitlesChanged;

// Speed reads in hertz or as a division as Sync says: each time Sync flips, however
// the host flips it, the host is asked to read the values and their texts again
// (and a change of Depth asks for nothing).
TEST (Vst3Host, SyncFlipsAskTheHostToReadTheValuesAndTextsAgain)
{
    ASSERT_NE (module().factory, nullptr) << "could not load " << module().path << ": " << module().error;

    // Pointers to members let the same checks run over both ways of changing a parameter.
    struct Case { const char* name; void (Instance::* flip) (const char*, double); };
    const Case cases[] = {
        { "from the host's own control", &Instance::setFromTheHost },
        { "by automation, with the audio", &Instance::automate },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance for each case, so that both start from the default values and an empty
        // record.
        Instance vst3;
        ASSERT_TRUE (vst3.ready);
        EXPECT_EQ (vst3.text ("SPEED"), "0.100");
        vst3.handler.forget();

        (vst3.*c.flip) ("DEPTH", 0.9);
        (vst3.*c.flip) ("SYNC", 1.0);
        EXPECT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (readAgain) >= 1; }));
        // The wait accepts one or more; this requires exactly one, so an extra matching request
        // from the DEPTH change, or a repeated one for the flip, fails here.
        EXPECT_EQ (vst3.handler.restartsWith (readAgain), 1);
        EXPECT_EQ (vst3.text ("SPEED"), "1/2D");

        (vst3.*c.flip) ("SYNC", 0.0);
        EXPECT_TRUE (waitUntil ([&] { return vst3.handler.restartsWith (readAgain) >= 2; }));
        // The record was not cleared after the first flip, so the total is 2: one for turning Sync
        // on and one for turning it off.
        EXPECT_EQ (vst3.handler.restartsWith (readAgain), 2);
        EXPECT_EQ (vst3.text ("SPEED"), "0.100");
    }
}

} // namespace

int main (int argc, char** argv)
{
    // Made before any test can load the module, and kept until all of them have run.
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
