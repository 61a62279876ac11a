// What a host sees of the parameters: order, identifiers, names, ranges, defaults
// and the text conversions in both directions.

#include "plugin/LumetoProcessor.h"

#include <gtest/gtest.h>

namespace
{

// Looks a parameter up by its identifier and hands back a reference, so that tests can chain calls
// on it. The id has to be one the processor declares. EXPECT_NE is used because gtest's ASSERT
// macros do not compile in a function that returns a value.
juce::RangedAudioParameter& param (LumetoProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// Sync decides how Speed converts text, so the Speed tests call this before they ask for any text.
void setSync (LumetoProcessor& p, bool on)
{
    param (p, "Sync").setValueNotifyingHost (on ? 1.0f : 0.0f);
}

TEST (Parameters, HostSeesSevenInOrderWithNamesAndDefaults)
{
    LumetoProcessor p;
    const auto& parameters = p.getParameters();
    // Stops the test here on a wrong count, since the loop below indexes seven entries.
    ASSERT_EQ (parameters.size(), 7);

    struct Row { const char* id; const char* name; const char* defaultText; };
    const Row expected[] = {
        { "On", "ON", "On" },         { "Model", "MODEL", "STONE" }, { "Color", "COLOR", "80" },
        { "Spread", "SPREAD", "10" }, { "Depth", "DEPTH", "50" },    { "Speed", "SPEED", "0.100" },
        { "Sync", "SYNC", "Off" },
    };

    for (int i = 0; i < 7; ++i)
    {
        // The processor's list holds the base parameter type, which has no identifier or version
        // hint; the cast reaches them.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (withId->getParameterID(), juce::String (expected[i].id));
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (parameters[i]->getName (100), juce::String (expected[i].name));
        // The current value and the default must both print the same text, which shows that a
        // fresh processor starts at its defaults.
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), juce::String (expected[i].defaultText));
        EXPECT_EQ (parameters[i]->getText (parameters[i]->getDefaultValue(), 100), juce::String (expected[i].defaultText));
        EXPECT_TRUE (parameters[i]->isAutomatable());
        EXPECT_FALSE (parameters[i]->isMetaParameter());
        EXPECT_EQ (parameters[i]->getLabel(), juce::String());
    }
}

TEST (Parameters, RangesAndRawValues)
{
    LumetoProcessor p;

    for (auto id : { "Color", "Spread", "Depth", "Speed" })
    {
        SCOPED_TRACE (id);
        // Interval 0 means no snapping and skew 1 means linear, so for these four the raw value
        // equals the normalised one. Speed's curve therefore lives in its text conversion, not in
        // its range.
        const auto range = param (p, id).getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 1.0f);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_EQ (range.skew, 1.0f);
    }

    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Color")->load(), 0.8f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Speed")->load(), 0.23299f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("Model")->load(), 0.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("On")->load(), 1.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("Sync")->load(), 0.0f);

    auto& model = param (p, "Model");
    // Four choices have the indices 0 to 3. "MF12" is the last, so its text gives the normalised
    // value 1, while the raw value holds the index 3.
    EXPECT_EQ (model.getNumSteps(), 4);
    model.setValueNotifyingHost (model.getValueForText ("MF12"));
    EXPECT_EQ (p.apvts.getRawParameterValue ("Model")->load(), 3.0f);
    EXPECT_EQ (model.getCurrentValueAsText(), "MF12");
}

TEST (Parameters, PercentTexts)
{
    LumetoProcessor p;
    auto& color = param (p, "Color");

    struct Case { float value; const char* text; };
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties and do test the rounding
    // rule.
    const Case toText[] = {
        { 0.0f, "0" }, { 0.8f, "80" }, { 0.1f, "10" }, { 1.0f, "100" },
        { 0.125f, "12" }, { 0.375f, "38" }, // halves to the even neighbour
        { 0.333f, "33" },
    };
    for (auto& c : toText)
        EXPECT_EQ (color.getText (c.value, 100), juce::String (c.text)) << c.value;

    struct TextCase { const char* text; float value; };
    // The leading number is divided by 100 and limited to 0..1: "150" gives 1.5, held at 1. Text
    // without a number reads as 0.
    const TextCase fromText[] = {
        { "33.3", 0.333f }, { "80", 0.8f }, { "  50 %", 0.5f }, { "150", 1.0f }, { "-5", 0.0f }, { "abc", 0.0f },
    };
    for (auto& c : fromText)
        EXPECT_NEAR (color.getValueForText (c.text), c.value, 1e-6f) << c.text;

    // Only the text is rounded: 33.3 is stored as 0.333 but shows "33".
    color.setValueNotifyingHost (color.getValueForText ("33.3"));
    EXPECT_NEAR (p.apvts.getRawParameterValue ("Color")->load(), 0.333f, 1e-6f);
    EXPECT_EQ (color.getCurrentValueAsText(), "33");
}

TEST (Parameters, SpeedReadsAsRateWithSyncOff)
{
    LumetoProcessor p;
    auto& speed = param (p, "Speed");

    struct Case { float value; const char* text; };
    // The rate is 0.02 * 1000^value Hz, so 1/3 gives 0.02 * 10 = 0.20 and 0.5 gives 0.63. Decimals
    // shrink as the rate grows: three at 0.100, two at 2.00, one at 10.0.
    const Case cases[] = {
        { 0.0f, "0.020" }, { 0.23299f, "0.100" }, { 0.25f, "0.11" }, { 1.0f / 3.0f, "0.20" }, { 0.5f, "0.63" },
        { 2.0f / 3.0f, "2.00" }, { 0.9f, "10.0" }, { 1.0f, "20.0" },
    };
    for (auto& c : cases)
        EXPECT_EQ (speed.getText (c.value, 100), juce::String (c.text)) << c.value;

    struct TextCase { const char* text; float value; };
    // The inverse is log (rate / 0.02) / log (1000): 5 Hz gives 5 / 0.02 = 250, hence log (250).
    // Rates under 0.02 Hz end at 0 and rates over 20 Hz at 1.
    const TextCase fromText[] = {
        { "5 Hz", (float) (std::log (250.0) / std::log (1000.0)) }, { "0", 0.0f }, { "-3", 0.0f },
        { "100", 1.0f }, { "no number", 0.0f }, { "0.1", (float) (std::log (5.0) / std::log (1000.0)) },
    };
    for (auto& c : fromText)
        EXPECT_NEAR (speed.getValueForText (c.text), c.value, 1e-6f) << c.text;
}

TEST (Parameters, SpeedReadsAsDivisionWithSyncOn)
{
    LumetoProcessor p;
    auto& speed = param (p, "Speed");
    setSync (p, true);

    EXPECT_EQ (speed.getCurrentValueAsText(), "1/2D");
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Speed")->load(), 0.23299f); // the value itself never moves

    struct Case { float value; const char* text; };
    // Divisions lie 1/16 apart, and a value takes the nearest one, with ties going to the even
    // step. 0.53125 * 16 = 8.5 goes to step 8, "1/4"; 0.59375 * 16 = 9.5 goes to step 10, "1/4T".
    // The default 0.23299 gives 3.73, so step 4, "1/2D".
    const Case cases[] = {
        { 0.0f, "8/1" }, { 0.5f, "1/4" }, { 0.53125f, "1/4" }, { 0.59375f, "1/4T" }, { 0.625f, "1/4T" },
        { 1.0f, "1/32" }, { 0.9375f, "1/16T" }, { 0.25f, "1/2D" },
    };
    for (auto& c : cases)
        EXPECT_EQ (speed.getText (c.value, 100), juce::String (c.text)) << c.value;

    struct TextCase { const char* text; float value; };
    // Case and surrounding spaces do not matter, and a match returns its step over 16: "1/4T" is
    // 10 / 16 = 0.625. Unknown or empty text falls back to 0.5, the place of "1/4".
    const TextCase fromText[] = {
        { " 1/4t ", 0.625f }, { "1/4T", 0.625f }, { "8/1", 0.0f }, { "1/32", 1.0f }, { "3/16", 0.5f }, { "", 0.5f },
    };
    for (auto& c : fromText)
        EXPECT_FLOAT_EQ (speed.getValueForText (c.text), c.value) << c.text;

    // The same stored value reads as a rate again, so switching Sync back and forth loses nothing.
    setSync (p, false);
    EXPECT_EQ (speed.getCurrentValueAsText(), "0.100");
}

TEST (Parameters, BooleanTextsAreTheFrameworks)
{
    LumetoProcessor p;
    auto& on = param (p, "On");
    EXPECT_EQ (on.getText (1.0f, 100), "On");
    EXPECT_EQ (on.getText (0.0f, 100), "Off");
    // Lower case is accepted although the parameter prints "On" and "Off".
    EXPECT_EQ (on.getValueForText ("off"), 0.0f);
    EXPECT_EQ (on.getValueForText ("on"), 1.0f);
}

// A host may write any normalised value to a switch: it reads back the 0 or 1
// it plays (on from one half up, as the parameter state rounds it), never the
// value written.
TEST (Parameters, SwitchesReadWhatTheyPlayWhateverAHostWrites)
{
    struct Case { float written; float reads; const char* text; };
    const Case cases[] = {
        { 0.519f, 1.0f, "On" }, { 0.636f, 1.0f, "On" }, { 0.5f, 1.0f, "On" },  { 0.499f, 0.0f, "Off" }, { 0.3f, 0.0f, "Off" },
        { 1.0f, 1.0f, "On" },   { 0.0f, 0.0f, "Off" },  { 7.0f, 1.0f, "On" },  { -2.0f, 0.0f, "Off" },
    };

    for (auto id : { "On", "Sync" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (id) + " written " + juce::String (c.written));
            // A new processor for each case, because the assignment at the end of the loop leaves
            // the switch flipped.
            LumetoProcessor p;
            auto& parameter = param (p, id);
            // Setting the value and telling the listeners are separate steps here, and the message
            // carries the unrounded number. The raw value follows the listeners, so both paths
            // have to arrive at 0 or 1.
            parameter.setValue (c.written);
            parameter.sendValueChangedMessageToListeners (c.written);
            EXPECT_EQ (parameter.getValue(), c.reads);
            EXPECT_EQ (parameter.getCurrentValueAsText(), c.text);
            EXPECT_EQ (p.apvts.getRawParameterValue (id)->load(), c.reads);

            // What the framework's own switch says agrees, and assigning to it
            // lands: both go through the one value.
            auto& asSwitch = dynamic_cast<juce::AudioParameterBool&> (parameter);
            EXPECT_EQ (asSwitch.get(), c.reads > 0.5f);
            // Assigning the opposite state forces a real change: 0.519 reads as on, so false is
            // assigned and all three readings must become 0.
            const bool flipped = ! asSwitch.get();
            asSwitch = flipped;
            EXPECT_EQ (asSwitch.get(), flipped);
            EXPECT_EQ (parameter.getValue(), flipped ? 1.0f : 0.0f);
            EXPECT_EQ (p.apvts.getRawParameterValue (id)->load(), flipped ? 1.0f : 0.0f);
        }
    }
}

} // namespace

namespace
{

// A whole percent typed into a host reads as the float nearest that fraction: the
// value a saved state of that percent restores to (the framework writes and reads
// the nearest float), so typing "10" and recalling a saved 10 % sound the same.
TEST (Parameters, PercentTextGivesTheNearestFloat)
{
    LumetoProcessor p;
    // The comparison is exact. The expected value is divided in double and rounded to float once;
    // arithmetic in float throughout could land on a neighbouring float for some percents.
    for (const auto* id : { "Color", "Spread", "Depth" })
        for (int percent = 0; percent <= 100; ++percent)
            ASSERT_EQ (param (p, id).getValueForText (juce::String (percent)), (float) (percent / 100.0)) << id << " " << percent;
    // Typing the text that Spread's default shows gives back that default bit for bit.
    EXPECT_EQ (param (p, "Spread").getValueForText ("10"), param (p, "Spread").getDefaultValue());
}

} // namespace
