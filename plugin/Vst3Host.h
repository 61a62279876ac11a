#pragma once

// The VST3 host's component handler, as the framework's VST3 wrapper hands it to
// the plug-in, to ask the host to read every parameter's value and text again.
// The wrapper asks that only when a parameter's name or unit has changed, so a
// change of how the values read (Speed's texts when Sync flips) would not reach a
// VST3 host at all.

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

    // Asks the host, if there is one, to read the parameters' values (and so
    // their texts) and their descriptions again. On the message thread.
    void askToReadParametersAgain();

    Vst3Host (const Vst3Host&) = delete;
    Vst3Host& operator= (const Vst3Host&) = delete;

private:
    std::mutex lock;
    Steinberg::Vst::IComponentHandler* handler = nullptr;
};

} // namespace lumeto
