// processBlock must not touch the heap: every operator new on the processing thread
// is counted while blocks are being processed (other threads of the framework, such
// as its timer thread, may allocate at any time and are not the audio thread).

#include "plugin/LumetoProcessor.h"
#include "ProcessorDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
std::atomic<long> allocationCount { 0 };
}

void* operator new (std::size_t size)
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{

TEST (Allocation, ProcessBlockNeverAllocates)
{
    LumetoProcessor p;
    TestPlayHead head (128.0);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    long allocationsWhileProcessing = 0;

    for (int block = 0; block < 4000; ++block)
    {
        // Host-side changes happen between blocks, outside the count.
        p.apvts.getParameter ("Model")->setValueNotifyingHost ((float) ((block / 300) % 4) / 3.0f);
        p.apvts.getParameter ("Sync")->setValueNotifyingHost ((block / 500) % 2 == 0 ? 0.0f : 1.0f);
        p.apvts.getParameter ("Depth")->setValueNotifyingHost ((float) (block % 97) / 96.0f);
        p.apvts.getParameter ("Color")->setValueNotifyingHost ((float) (block % 53) / 52.0f);
        p.apvts.getParameter ("Speed")->setValueNotifyingHost ((float) (block % 41) / 40.0f);
        p.apvts.getParameter ("Spread")->setValueNotifyingHost ((float) (block % 29) / 28.0f);
        p.apvts.getParameter ("On")->setValueNotifyingHost (block % 700 < 600 ? 1.0f : 0.0f);
        head.playing = block % 900 < 800;
        if (block % 1000 == 999)
            p.reset();

        const int length = 1 + (block * 37) % 2048; // odd sizes, some above the prepared 512
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < length; ++k)
                buffer.setSample (ch, k, (k % 2 == 0 ? 0.3f : -0.3f) * (float) ((k * 13 + block) % 17) / 17.0f);

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, length);

        allocationCount = 0;
        countingAllocations = true;
        if (block % 5 == 4)
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);
        countingAllocations = false;
        allocationsWhileProcessing += allocationCount.load();

        head.ppq += length / 48000.0 * 128.0 / 60.0;
    }

    EXPECT_EQ (allocationsWhileProcessing, 0);
}

} // namespace
