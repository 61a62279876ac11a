#include "plugin/Vst3Host.h"

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wunused-parameter", "-Wshadow")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace lumeto
{

Vst3Host::~Vst3Host()
{
    setHandler (nullptr);
}

void Vst3Host::setHandler (Steinberg::FUnknown* given)
{
    // The interface is asked for by its identifier's bytes, which the header
    // carries, so no other format's build needs the SDK's code.
    void* found = nullptr;
    if (given == nullptr || given->queryInterface (Steinberg::Vst::IComponentHandler_iid, &found) != Steinberg::kResultOk)
        found = nullptr;

    Steinberg::Vst::IComponentHandler* old = nullptr;
    {
        const std::lock_guard<std::mutex> held (lock);
        old = handler;
        handler = static_cast<Steinberg::Vst::IComponentHandler*> (found); // counted by queryInterface
    }
    if (old != nullptr)
        old->release();
}

void Vst3Host::askToReadParameterTextsAgain()
{
    Steinberg::Vst::IComponentHandler* host = nullptr;
    {
        const std::lock_guard<std::mutex> held (lock);
        host = handler;
        if (host != nullptr)
            host->addRef();
    }
    if (host == nullptr)
        return;
    host->restartComponent (Steinberg::Vst::kParamTitlesChanged);
    host->release();
}

} // namespace lumeto
