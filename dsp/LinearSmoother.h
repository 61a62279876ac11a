#pragma once

// Per-sample linear ramp toward a target, step for step the same arithmetic as
// the framework's linear SmoothedValue<float>, so a control smoothed here reads
// identically to one smoothed there.

namespace lumeto
{

class LinearSmoother
{
public:
    void reset (int rampLengthInSamples) noexcept
    {
        stepsToTarget = rampLengthInSamples;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        // Exactly the same target must not restart the ramp.
       #if defined(__GNUC__)
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wfloat-equal"
       #endif
        if (value == target)
            return;
       #if defined(__GNUC__)
        #pragma GCC diagnostic pop
       #endif

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    bool isSmoothing() const noexcept { return countdown > 0; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};

} // namespace lumeto
