#pragma once

// The VST3 host's component handler, as the framework's VST3 wrapper hands it to
// the plug-in, to ask the host to read the parameters' descriptions, and with them
// their value texts, again. The wrapper asks that only when a parameter's name or
// unit has changed, so a change of how the values read (Speed's texts when Sync
// flips) would not reach a VST3 host at all.

#include <mutex>

namespace Steinberg
{
class FUnknown;
namespace Vst { class IComponentHandler; }
}

namespace lumeto
{

class Vst3Host
{
public:
    Vst3Host() = default;
    ~Vst3Host();

    // The handler the host set, or none; held (counted) until the next or the end.
    // The wrapper calls this on the host's thread.
    void setHandler (Steinberg::FUnknown* handler);

    // Asks the host, if there is one, to read the parameters' descriptions and
    // texts again, and never their values: a value the host sent to the processor
    // reaches the wrapper's controller only when the host itself sets it there,
    // often later, so a host that read the values back from the controller (as
    // Ardour does on kParamValuesChanged, sending them on to the processor) would
    // take stale ones. On the message thread.
    void askToReadParameterTextsAgain();

    Vst3Host (const Vst3Host&) = delete;
    Vst3Host& operator= (const Vst3Host&) = delete;

private:
    std::mutex lock;
    Steinberg::Vst::IComponentHandler* handler = nullptr;
};

} // namespace lumeto
