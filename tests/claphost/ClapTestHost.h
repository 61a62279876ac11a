// A small CLAP host of our own, on the CLAP headers alone: it opens the tested
// Lumeto.clap with dlopen, makes instances, sends parameter events and the
// transport with each block, saves and loads states, and runs the plug-in's
// timers and file descriptors on its main thread as a desktop host does. It
// notes every host call the plug-in makes from a thread the CLAP rules forbid.

#pragma once

#include "tests/common/TestedProducts.h"

#include <clap/clap.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>


namespace clapHost
{

// The plug-in file, opened once for the whole run as a host keeps it.
struct Library
{
    std::string path = lumeto::test::clapPlugin();
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

    Library()
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
        if (entry == nullptr || ! entry->init (path.c_str()))
        {
            entry = nullptr;
            return;
        }
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    ~Library()
    {
        if (entry != nullptr)
            entry->deinit();
        // Left loaded: the plug-in's framework keeps threads of its own until exit.
    }
};

inline Library& library()
{
    static Library lib;
    return lib;
}

// Parameter events for one block, sorted by time.
struct EventList
{
    std::vector<clap_event_param_value_t> events;

    static uint32_t size (const clap_input_events_t* list)
    {
        return (uint32_t) static_cast<const EventList*> (list->ctx)->events.size();
    }

    static const clap_event_header_t* get (const clap_input_events_t* list, uint32_t index)
    {
        return &static_cast<const EventList*> (list->ctx)->events[index].header;
    }

    void add (clap_id id, double value, uint32_t time = 0)
    {
        clap_event_param_value_t e {};
        e.header.size = sizeof (e);
        e.header.time = time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        events.push_back (e);
    }

    void sortByTime()
    {
        std::stable_sort (events.begin(), events.end(), [] (auto& x, auto& y) { return x.header.time < y.header.time; });
    }
};

// An event the plug-in sent its host: a parameter's value, or the start or end of
// a change gesture (a user's edit; a host records automation between the two).
struct OutputEvent
{
    uint16_t type = 0;
    clap_id param = CLAP_INVALID_ID;
    double value = 0.0;
};

// What the plug-in asked of its host, and the calls it made from a thread the
// rules forbid.
struct HostRecord
{
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};

    std::mutex lock;
    std::vector<std::string> misuse;
    std::vector<std::string> log;
    std::map<clap_id, uint32_t> timers;        // id → period in ms
    std::map<int, clap_posix_fd_flags_t> fds;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    clap_id nextTimer = 1;

    std::vector<std::string> presetsLoaded, presetErrors; // load keys the plug-in reported
    std::vector<clap_param_rescan_flags> rescanFlags;    // each rescan asked for
    std::vector<OutputEvent> outputEvents;               // from process and flush
    std::atomic<bool> callbackRequested { false };
    std::atomic<int> flushRequests { 0 }, rescans { 0 }, dirtyMarks { 0 };
    std::atomic<int> timerFirings { 0 };                 // every on_timer the host called

    // What was recorded so far, under the lock (the audio thread adds events).
    std::vector<OutputEvent> events()
    {
        std::lock_guard<std::mutex> held (lock);
        return outputEvents;
    }

    std::vector<clap_param_rescan_flags> rescansAskedFor()
    {
        std::lock_guard<std::mutex> held (lock);
        return rescanFlags;
    }

    void forgetEvents()
    {
        std::lock_guard<std::mutex> held (lock);
        outputEvents.clear();
        rescanFlags.clear();
    }

    static bool push (const clap_output_events_t* list, const clap_event_header_t* event)
    {
        auto& self = *static_cast<HostRecord*> (list->ctx);
        OutputEvent e;
        e.type = event->type;
        if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*> (event);
            e.param = value->param_id;
            e.value = value->value;
        }
        else if (event->space_id == CLAP_CORE_EVENT_SPACE_ID
                 && (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END))
        {
            e.param = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
        }
        std::lock_guard<std::mutex> held (self.lock);
        self.outputEvents.push_back (e);
        return true;
    }

    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    bool onAudioThread() const { return std::this_thread::get_id() == audioThread.load(); }

    void mainThreadOnly (const char* call)
    {
        if (! onMainThread())
        {
            std::lock_guard<std::mutex> held (lock);
            misuse.push_back (std::string (call) + " called off the main thread");
        }
    }
};

// One instance with a host of its own, created, initialised and destroyed with
// this object. The thread that makes it is its main thread.
struct Instance
{
    HostRecord record;
    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport = nullptr;
    const clap_plugin_preset_load_t* presetLoad = nullptr;
    bool active = false;
    int64_t steadyTime = 0;

    // The window the plug-in's window is asked to fit; the host follows its resize requests.
    std::function<bool (uint32_t, uint32_t)> onResizeRequest;

    Instance()
    {
        host = { CLAP_VERSION_INIT, this, "lumeto-clap-host-test", "Lumeto", "https://lumeto.audio", "1.0.0",
                 getExtension, requestRestart, requestProcess, requestCallback };

        auto& lib = library();
        if (lib.factory == nullptr)
            return;
        const auto* descriptor = lib.factory->get_plugin_descriptor (lib.factory, 0);
        plugin = lib.factory->create_plugin (lib.factory, &host, descriptor->id);
        if (plugin == nullptr || ! plugin->init (plugin))
        {
            plugin = nullptr;
            return;
        }
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        ports = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
        timerSupport = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        fdSupport = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        presetLoad = static_cast<const clap_plugin_preset_load_t*> (plugin->get_extension (plugin, CLAP_EXT_PRESET_LOAD));
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (active)
            deactivate();
        plugin->destroy (plugin);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Parameter values set while not processing, as a host sets them before activation.
    void flush (EventList events)
    {
        clap_input_events_t in { &events, EventList::size, EventList::get };
        clap_output_events_t out { &record, HostRecord::push };
        params->flush (plugin, &in, &out);
    }

    // The whole state through the plug-in's own streams; empty when saving fails.
    std::vector<uint8_t> saveState() const
    {
        std::vector<uint8_t> bytes;
        clap_ostream_t out { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                             {
                                 auto* b = static_cast<std::vector<uint8_t>*> (s->ctx);
                                 b->insert (b->end(), (const uint8_t*) data, (const uint8_t*) data + size);
                                 return (int64_t) size;
                             } };
        if (! state->save (plugin, &out))
            bytes.clear();
        return bytes;
    }

    bool loadState (const std::vector<uint8_t>& bytes) const
    {
        struct Reader { const std::vector<uint8_t>* bytes; size_t at = 0; } reader { &bytes };
        clap_istream_t in { &reader, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
                            {
                                auto* r = static_cast<Reader*> (s->ctx);
                                const auto n = std::min<uint64_t> (size, r->bytes->size() - r->at);
                                std::memcpy (data, r->bytes->data() + r->at, n);
                                r->at += n;
                                return (int64_t) n;
                            } };
        return state->load (plugin, &in);
    }

    // Parameter ids by name.
    std::map<std::string, clap_id> ids() const
    {
        std::map<std::string, clap_id> byName;
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            params->get_info (plugin, i, &info);
            byName[info.name] = info.id;
        }
        return byName;
    }

    // Every parameter's id, in the host's order.
    std::vector<clap_id> allIds() const
    {
        std::vector<clap_id> all;
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            params->get_info (plugin, i, &info);
            all.push_back (info.id);
        }
        return all;
    }

    double value (clap_id id) const
    {
        double v = -1.0;
        params->get_value (plugin, id, &v);
        return v;
    }

    std::string text (clap_id id, double v) const
    {
        char out[CLAP_NAME_SIZE] {};
        params->value_to_text (plugin, id, v, out, sizeof out);
        return out;
    }

    // Activation on the main thread; processing starts on the calling thread,
    // which becomes the audio thread.
    bool activate (double sampleRate, uint32_t maxBlock, bool startProcessing = true)
    {
        if (! plugin->activate (plugin, sampleRate, 1, maxBlock))
            return false;
        active = true;
        return ! startProcessing || startProcessingHere();
    }

    bool startProcessingHere()
    {
        record.audioThread = std::this_thread::get_id();
        return plugin->start_processing (plugin);
    }

    void deactivate()
    {
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
        active = false;
    }

    // One block in place, with its events and transport; false when the plug-in reports an error.
    bool processBlock (float* left, float* right, uint32_t n, EventList events = {},
                       const clap_event_transport_t* transport = nullptr)
    {
        std::vector<float> inLeft (left, left + n), inRight (right, right + n);
        float* inputs[2] = { inLeft.data(), inRight.data() };
        float* outputs[2] = { left, right };
        clap_audio_buffer_t in { inputs, nullptr, 2, 0, 0 };
        clap_audio_buffer_t out { outputs, nullptr, 2, 0, 0 };
        clap_input_events_t inEvents { &events, EventList::size, EventList::get };
        clap_output_events_t outEvents { &record, HostRecord::push };

        clap_process_t process {};
        process.steady_time = steadyTime;
        process.frames_count = n;
        process.transport = transport;
        process.audio_inputs = &in;
        process.audio_outputs = &out;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &inEvents;
        process.out_events = &outEvents;
        steadyTime += n;
        return plugin->process (plugin, &process) != CLAP_PROCESS_ERROR;
    }

    // Renders left and right in place in blocks; events go with the first block.
    bool process (std::vector<float>& left, std::vector<float>& right, uint32_t block, EventList firstEvents = {})
    {
        bool ok = true;
        for (size_t start = 0; start < left.size(); start += block)
        {
            const auto n = (uint32_t) std::min<size_t> (block, left.size() - start);
            ok = processBlock (left.data() + start, right.data() + start, n, start == 0 ? firstEvents : EventList {}) && ok;
        }
        return ok;
    }

    // The host's main loop for a while: callbacks the plug-in asked for, its
    // timers when due and its file descriptors when readable.
    void runMainLoop (std::chrono::milliseconds duration)
    {
        runMainLoopUntil ([] { return false; }, duration);
    }

    // The host's main loop until the plug-in has had its say: nothing new (no
    // rescan, flush request, dirty mark or output event, no callback asked for)
    // while its timers fire fifty times over (a second of its idle work at 50 Hz,
    // well past the parameter tree's own timer); eachRound is what the host does
    // in every round besides (a flush). True when it settled.
    bool settle (std::chrono::milliseconds limit, const std::function<void()>& eachRound = {})
    {
        auto now = [&] { return std::make_tuple (record.rescans.load(), record.flushRequests.load(), record.dirtyMarks.load(),
                                                 record.events().size()); };
        auto last = now();
        int firingsThen = record.timerFirings.load();
        return runMainLoopUntil ([&]
        {
            if (eachRound)
                eachRound();
            if (const auto seen = now(); seen != last || record.callbackRequested.load())
            {
                last = seen;
                firingsThen = record.timerFirings.load();
                return false;
            }
            return record.timerFirings.load() - firingsThen >= 50;
        }, limit);
    }

    // The host's main loop until done() holds, checked after every round; the
    // limit only guards against a state that never comes. True when it came.
    bool runMainLoopUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + limit;
        std::map<clap_id, Clock::time_point> due;

        for (;;)
        {
            if (record.callbackRequested.exchange (false))
                plugin->on_main_thread (plugin);

            std::map<clap_id, uint32_t> timers;
            std::vector<pollfd> watched;
            {
                std::lock_guard<std::mutex> held (record.lock);
                timers = record.timers;
                for (const auto& [fd, flags] : record.fds)
                    watched.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0)
                                                      | ((flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0)), 0 });
            }

            const auto now = Clock::now();
            for (const auto& [id, period] : timers)
            {
                auto& next = due.try_emplace (id, now + std::chrono::milliseconds (period)).first->second;
                if (now >= next && timerSupport != nullptr)
                {
                    ++record.timerFirings;
                    timerSupport->on_timer (plugin, id);
                    next = now + std::chrono::milliseconds (period);
                }
            }

            if (done())
                return true;
            if (Clock::now() >= end)
                return false;

            ::poll (watched.data(), (nfds_t) watched.size(), 2);
            for (const auto& w : watched)
                if (w.revents != 0 && fdSupport != nullptr)
                    fdSupport->on_fd (plugin, w.fd,
                                      ((w.revents & POLLIN) ? CLAP_POSIX_FD_READ : 0) | ((w.revents & POLLOUT) ? CLAP_POSIX_FD_WRITE : 0)
                                          | ((w.revents & (POLLERR | POLLHUP)) ? CLAP_POSIX_FD_ERROR : 0));
        }
    }

private:
    static Instance& of (const clap_host_t* h) { return *static_cast<Instance*> (h->host_data); }
    static HostRecord& recordOf (const clap_host_t* h) { return of (h).record; }

    static void requestRestart (const clap_host_t*) {}
    static void requestProcess (const clap_host_t*) {}
    static void requestCallback (const clap_host_t* h) { recordOf (h).callbackRequested = true; }

    static const void* getExtension (const clap_host_t*, const char* id)
    {
        static const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t* h) { return recordOf (h).onMainThread(); },
            [] (const clap_host_t* h) { return recordOf (h).onAudioThread(); } };

        static const clap_host_timer_support_t timerSupportOffered {
            [] (const clap_host_t* h, uint32_t period, clap_id* timerId)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("timer-support.register_timer");
                std::lock_guard<std::mutex> held (r.lock);
                *timerId = r.nextTimer++;
                r.timers[*timerId] = std::max<uint32_t> (period, 1);
                return true;
            },
            [] (const clap_host_t* h, clap_id timerId)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("timer-support.unregister_timer");
                std::lock_guard<std::mutex> held (r.lock);
                return r.timers.erase (timerId) == 1;
            } };

        static const clap_host_posix_fd_support_t fdSupportOffered {
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("posix-fd-support.register_fd");
                std::lock_guard<std::mutex> held (r.lock);
                return r.fds.emplace (fd, flags).second;
            },
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("posix-fd-support.modify_fd");
                std::lock_guard<std::mutex> held (r.lock);
                const auto found = r.fds.find (fd);
                if (found == r.fds.end())
                    return false;
                found->second = flags;
                return true;
            },
            [] (const clap_host_t* h, int fd)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("posix-fd-support.unregister_fd");
                std::lock_guard<std::mutex> held (r.lock);
                return r.fds.erase (fd) == 1;
            } };

        static const clap_host_gui_t guiOffered {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, uint32_t width, uint32_t height)
            {
                auto& self = of (h);
                {
                    std::lock_guard<std::mutex> held (self.record.lock);
                    self.record.resizeRequests.emplace_back (width, height);
                }
                return self.onResizeRequest ? self.onResizeRequest (width, height) : true;
            },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*, bool) {} };

        static const clap_host_params_t paramsOffered {
            [] (const clap_host_t* h, clap_param_rescan_flags flags)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("params.rescan");
                {
                    std::lock_guard<std::mutex> held (r.lock);
                    r.rescanFlags.push_back (flags);
                }
                ++r.rescans;
            },
            [] (const clap_host_t* h, clap_id, clap_param_clear_flags) { recordOf (h).mainThreadOnly ("params.clear"); },
            [] (const clap_host_t* h)
            {
                auto& r = recordOf (h);
                if (r.onAudioThread())
                {
                    std::lock_guard<std::mutex> held (r.lock);
                    r.misuse.push_back ("params.request_flush called on the audio thread");
                }
                ++r.flushRequests;
            } };

        static const clap_host_state_t stateOffered {
            [] (const clap_host_t* h)
            {
                recordOf (h).mainThreadOnly ("state.mark_dirty");
                ++recordOf (h).dirtyMarks;
            } };

        static const clap_host_latency_t latencyOffered {
            [] (const clap_host_t* h) { recordOf (h).mainThreadOnly ("latency.changed"); } };

        static const clap_host_log_t logOffered {
            [] (const clap_host_t* h, clap_log_severity, const char* message)
            {
                auto& r = recordOf (h);
                std::lock_guard<std::mutex> held (r.lock);
                r.log.emplace_back (message != nullptr ? message : "");
            } };

        static const clap_host_preset_load_t presetLoadOffered {
            [] (const clap_host_t* h, uint32_t, const char*, const char* key, int32_t, const char* message)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("preset-load.on_error");
                std::lock_guard<std::mutex> held (r.lock);
                r.presetErrors.push_back (std::string (key != nullptr ? key : "") + ": " + (message != nullptr ? message : ""));
            },
            [] (const clap_host_t* h, uint32_t, const char*, const char* key)
            {
                auto& r = recordOf (h);
                r.mainThreadOnly ("preset-load.loaded");
                std::lock_guard<std::mutex> held (r.lock);
                r.presetsLoaded.emplace_back (key != nullptr ? key : "");
            } };

        const std::map<std::string, const void*> offered {
            { CLAP_EXT_PRESET_LOAD, &presetLoadOffered },
            { CLAP_EXT_THREAD_CHECK, &threadCheck }, { CLAP_EXT_TIMER_SUPPORT, &timerSupportOffered },
            { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupportOffered }, { CLAP_EXT_GUI, &guiOffered },
            { CLAP_EXT_PARAMS, &paramsOffered }, { CLAP_EXT_STATE, &stateOffered },
            { CLAP_EXT_LATENCY, &latencyOffered }, { CLAP_EXT_LOG, &logOffered },
        };
        const auto found = offered.find (id);
        return found != offered.end() ? found->second : nullptr;
    }
};

} // namespace clapHost
