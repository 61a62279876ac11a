// Numbers in saved states, parameter text and the render tool's options are read
// one way: the leading number after white space, whatever the C library's locale,
// with no undefined behaviour on long exponents; and the state applies what it read.

#include "plugin/LumetoProcessor.h"
#include "plugin/NumberText.h"
#include "tests/common/TestedProducts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct NumberCase
{
    const char* text;
    double expected;
    size_t used;
};

const NumberCase numberCases[] = {
    { "0.5", 0.5, 3 },
    { "  0.25xyz", 0.25, 6 },
    { "\t\n1e2", 100.0, 5 },
    { "+.5", 0.5, 3 },
    { "-3", -3.0, 2 },
    { "5.", 5.0, 2 },
    { "1e", 1.0, 1 },                      // an exponent needs digits
    { "1e+", 1.0, 1 },
    { "2E-1", 0.2, 4 },
    { "abc", 0.0, 0 },
    { "", 0.0, 0 },
    { ".", 0.0, 0 },
    { "-", 0.0, 0 },
    { "0x10", 0.0, 1 },                    // no hexadecimal
    { "1,5", 1.0, 1 },                     // the point is the only decimal mark
    { "nan", nan, 3 },
    { "-NaN", nan, 4 },
    { "INF", inf, 3 },
    { "-inf", -inf, 4 },
    { "infinity", inf, 3 },
    { "1e999", inf, 5 },
    { "-1e999", -inf, 6 },
    { "1.5e999", inf, 7 },
    { "1e-999", 0.0, 6 },
    { "1.7976931348623157e308", 1.7976931348623157e308, 22 },
    { "1.8e308", inf, 7 },
    { "0e99000014901561", 0.0, 16 },       // zero whatever the exponent
    { "1e99000014901561", inf, 16 },
    { "1e-99000014901561", 0.0, 17 },
    { "0.000001e-320", 0.0, 13 },
    { "123456789012345678901234567890e-29", 1.2345678901234568, 34 },
    { "\xe2\x80\x83nan", nan, 6 },         // U+2003 EM SPACE
    { "\xe3\x80\x80inf", inf, 6 },         // U+3000 IDEOGRAPHIC SPACE
    { "\xc2\xa0" "0.75", 0.75, 6 },        // U+00A0 NO-BREAK SPACE
    { "\xe2\x80\x8b" "0.75", 0.0, 0 },     // U+200B ZERO WIDTH SPACE is not white space
    { "\xe2\x80", 0.0, 0 },                // a sequence cut short
};

bool sameNumber (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

void expectNumberCases()
{
    for (auto& c : numberCases)
    {
        SCOPED_TRACE (testing::Message() << "text '" << c.text << "'");
        size_t used = 99;
        const double value = lumeto::readLeadingNumber (c.text, &used);
        EXPECT_TRUE (sameNumber (value, c.expected)) << value;
        EXPECT_EQ (used, c.used);
    }
}

// Switches the C library's locale for one scope; false when the locale is not there.
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name) : previous (std::setlocale (LC_ALL, nullptr))
    {
        // The locale with a decimal comma is built into the build tree.
        const auto built = lumeto::test::testedSetting ("locales");
        if (! built.empty())
            setenv ("LOCPATH", built.c_str(), 1);
        ok = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    bool ok = false;

private:
    std::string previous;
};

// The locales a host may run in: the C locale, a UTF-8 locale that takes U+2003 for
// white space, and one with a decimal comma (built for the tests, see CMake).
const char* const locales[] = { "C", "C.UTF-8", "de_DE.UTF-8" };

} // namespace

TEST (NumberText, ReadsTheLeadingNumberInEveryLocale)
{
    for (auto* name : locales)
    {
        SCOPED_TRACE (name);
        ScopedLocale locale (name);
        ASSERT_TRUE (locale.ok) << "locale " << name << " is missing";
        expectNumberCases();
    }
}

TEST (NumberText, ReadsALongMantissaRoundedToTheNearestDouble)
{
    const std::string huge = "1" + std::string (400, '0');
    EXPECT_EQ (lumeto::readLeadingNumber (huge), inf);
    const std::string tiny = "0." + std::string (400, '0') + "1";
    EXPECT_EQ (lumeto::readLeadingNumber (tiny), 0.0);
    const std::string third = "0." + std::string (1000, '3');
    EXPECT_EQ (lumeto::readLeadingNumber (third), 1.0 / 3.0);
}

TEST (NumberText, ReadsTheLeadingIntegerLimitedToInt)
{
    struct Case { const char* text; int expected; };
    const Case cases[] = {
        { "900", 900 }, { " 42px", 42 }, { "-7", -7 }, { "+12", 12 }, { "1200.9", 1200 },
        { "99999999999", std::numeric_limits<int>::max() }, { "-99999999999", std::numeric_limits<int>::min() },
        { "4294967796", std::numeric_limits<int>::max() }, // no wrap-around into the accepted range
        { "x", 0 }, { "", 0 }, { "\xe2\x80\x83" "500", 500 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (lumeto::readLeadingInteger (c.text), c.expected);
    }
}

namespace
{

juce::MemoryBlock stateWithDepthText (const std::string& depthText)
{
    LumetoProcessor source;
    source.apvts.getParameter ("Color")->setValueNotifyingHost (0.25f);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    auto xml = std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    const std::string key = "id=\"Depth\" value=\"";
    const auto start = xml.find (key) + key.size();
    xml.replace (start, xml.find ('"', start) - start, depthText);

    juce::MemoryBlock damaged;
    juce::MemoryOutputStream out (damaged, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    out.flush();
    return damaged;
}

} // namespace

// What a value's text restores to: a finite reading is applied (limited to the range),
// a non-finite one gives the default 0.5, text without a number gives 0.
TEST (NumberText, StateValuesRestoreAlikeInEveryLocale)
{
    struct Case { const char* text; float depth; };
    const Case cases[] = {
        { "0.3", 0.3f },
        { " 0.75 ", 0.75f },
        { "0.25abc", 0.25f },
        { "abc", 0.0f },
        { "0x1", 0.0f },
        { "1.5", 1.0f },
        { "-2", 0.0f },
        { "1e300", 1.0f },
        { "nan", 0.5f },
        { "-inf", 0.5f },
        { "1.5e999", 0.5f },
        { "0e99000014901561", 0.0f },
        { "1e99000014901561", 0.5f },
        { "\xe2\x80\x83nan", 0.5f },
        { "\xe3\x80\x80inf", 0.5f },
    };

    for (auto* name : locales)
    {
        ScopedLocale locale (name);
        ASSERT_TRUE (locale.ok) << "locale " << name << " is missing";

        for (auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << name << ": '" << c.text << "'");
            LumetoProcessor p;
            p.apvts.getParameter ("Depth")->setValueNotifyingHost (0.9f);
            const auto block = stateWithDepthText (c.text);
            p.setStateInformation (block.getData(), (int) block.getSize());

            EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Depth")->load(), c.depth);
            EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Color")->load(), 0.25f); // the rest of the block

            // What was restored saves and plays the same again.
            juce::MemoryBlock again;
            p.getStateInformation (again);
            LumetoProcessor q;
            q.setStateInformation (again.getData(), (int) again.getSize());
            EXPECT_EQ (q.apvts.getRawParameterValue ("Depth")->load(), p.apvts.getRawParameterValue ("Depth")->load());
        }
    }
}

TEST (NumberText, SavedStateBytesDoNotChangeOnARoundTrip)
{
    LumetoProcessor source;
    const float values[] = { 0.0f, 2.0f / 3.0f, 0.123456f, 0.9f, 0.05f, 0.23299f, 1.0f };
    const char* const ids[] = { "On", "Model", "Color", "Spread", "Depth", "Speed", "Sync" };
    for (size_t i = 0; i < 7; ++i)
        source.apvts.getParameter (ids[i])->setValueNotifyingHost (values[i]);

    juce::MemoryBlock first;
    source.getStateInformation (first);

    for (auto* name : locales)
    {
        SCOPED_TRACE (name);
        ScopedLocale locale (name);
        ASSERT_TRUE (locale.ok);
        LumetoProcessor p;
        p.setStateInformation (first.getData(), (int) first.getSize());
        juce::MemoryBlock second;
        p.getStateInformation (second);
        EXPECT_EQ (first, second);
    }
}

TEST (NumberText, ParameterTextEntryReadsTheSameNumbers)
{
    LumetoProcessor p;
    auto* depth = p.apvts.getParameter ("Depth");
    auto* speed = p.apvts.getParameter ("Speed");

    for (auto* name : locales)
    {
        SCOPED_TRACE (name);
        ScopedLocale locale (name);
        ASSERT_TRUE (locale.ok);
        EXPECT_FLOAT_EQ (depth->getValueForText ("75"), 0.75f);
        EXPECT_FLOAT_EQ (depth->getValueForText (juce::String::fromUTF8 ("\xe2\x80\x83" "40 %")), 0.4f);
        EXPECT_FLOAT_EQ (depth->getValueForText ("1e999"), 1.0f);
        EXPECT_FLOAT_EQ (depth->getValueForText ("0e99000014901561"), 0.0f);
        EXPECT_FLOAT_EQ (speed->getValueForText ("0x10"), 0.0f); // 0 Hz, the slowest rate
        EXPECT_NEAR (speed->getValueForText ("5 Hz"), std::log (250.0) / std::log (1000.0), 1e-6);
    }
}
