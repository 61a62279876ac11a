// Hosts destroy plug-ins on any thread (an LV2 host makes a new instance at every
// new sample rate). The parameters' tree flushes on a timer on the message thread,
// so destruction elsewhere holds that thread still, but never waits on it forever.

#include "plugin/LumetoProcessor.h"
#include "plugin/JuceCompat.h"
#include "plugin/MessageThreadHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// Runs the message loop on this (the message) thread until done is set; the limit
// only guards against a hang.
void pumpMessagesUntil (const std::atomic<bool>& done)
{
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (! done.load() && std::chrono::steady_clock::now() < giveUp)
        lumeto::compat::runMessagesFor (2);
}

TEST (MessageThreadHold, KeepsMessagesWaitingUntilItGoes)
{
    std::atomic<bool> holding { false }, ranWhileHeld { false }, ran { false }, done { false };
    bool held = false;

    std::thread worker ([&]
    {
        {
            // The message thread pumps, so it answers whenever it next runs,
            // however busy the machine.
            lumeto::MessageThreadHold hold;
            hold.holdFromThisThread (120s);
            held = hold.isHeld();
            holding = true;
            juce::MessageManager::callAsync ([&] { ranWhileHeld = holding.load(); ran = true; });
            std::this_thread::sleep_for (60ms); // a pumping loop would run the message well within this
            holding = false;
        }
        done = true;
    });

    pumpMessagesUntil (done);
    worker.join();
    lumeto::compat::runMessagesUntilIdle();

    EXPECT_TRUE (held);
    EXPECT_TRUE (ran.load());
    EXPECT_FALSE (ranWhileHeld.load());
}

TEST (MessageThreadHold, GivesUpOnAMessageThreadThatDoesNotAnswer)
{
    // The message thread waits for the worker instead of running its loop.
    bool held = true;
    std::chrono::steady_clock::duration took {};

    std::thread worker ([&]
    {
        const auto start = std::chrono::steady_clock::now();
        lumeto::MessageThreadHold hold;
        hold.holdFromThisThread (200ms);
        held = hold.isHeld();
        took = std::chrono::steady_clock::now() - start;
    });
    worker.join();

    EXPECT_FALSE (held);
    EXPECT_GE (took, 200ms);
    EXPECT_LT (took, 60s); // it gives up, however busy the machine

    // The abandoned request leaves the loop able to run.
    lumeto::compat::runMessagesUntilIdle();
}

TEST (MessageThreadHold, OnTheMessageThreadTakesNothing)
{
    lumeto::MessageThreadHold hold;
    hold.holdFromThisThread (1000ms);
    EXPECT_FALSE (hold.isHeld());
}

TEST (Destruction, ProcessorsComeAndGoOnAnotherThreadWhileTheirTimersRun)
{
    // Each lives long enough for its tree's timer to fire (parameters keep
    // moving, so it fires every 20 ms), then goes on the worker.
    std::atomic<bool> done { false };
    std::atomic<int> destroyed { 0 };

    std::thread worker ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < 25; ++i)
        {
            auto processor = std::make_unique<LumetoProcessor>();
            processor->prepareToPlay (48000.0, 256);

            for (int block = 0; block < 12; ++block)
            {
                for (auto* parameter : processor->getParameters())
                    parameter->setValueNotifyingHost ((float) ((i + block) % 7) / 7.0f);
                buffer.clear();
                processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (3ms);
            }

            processor.reset();
            ++destroyed;
        }

        done = true;
    });

    pumpMessagesUntil (done);
    worker.join();
    EXPECT_EQ (destroyed.load(), 25);
}

} // namespace
