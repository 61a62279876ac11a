#pragma once

// Holds the message thread still while an object that owns timers is destroyed on
// another thread, so no timer callback can start on a half-destroyed object.
// Hosts may destroy a plug-in on any thread: an LV2 host makes a new instance
// for every new sample rate, from whatever thread prepares it.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lumeto
{

class MessageThreadHold
{
public:
    MessageThreadHold() = default;
    MessageThreadHold (const MessageThreadHold&) = delete;
    MessageThreadHold& operator= (const MessageThreadHold&) = delete;

    ~MessageThreadHold()
    {
        if (held)
            lock->exit();
    }

    // Called off the message thread: waits until the message thread stops
    // between two messages and keeps it there until this object goes. A message
    // thread that does not answer within the patience (no loop running, or busy
    // waiting for the caller) is not waited for any longer.
    void holdFromThisThread (std::chrono::milliseconds patience)
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (held || messageManager == nullptr || messageManager->isThisTheMessageThread())
            return;

        lock = std::make_unique<juce::MessageManager::Lock>();
        std::atomic<bool> answered { false };

        std::thread watchdog ([this, &answered, patience]
        {
            const auto giveUp = std::chrono::steady_clock::now() + patience;

            while (! answered.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (! answered.load())
                lock->abort();
        });

        held = lock->tryEnter();
        answered = true;
        watchdog.join();
    }

    bool isHeld() const noexcept { return held; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool held = false;
};

} // namespace lumeto
