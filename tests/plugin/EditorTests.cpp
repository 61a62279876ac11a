// The plug-in window as a user and a host see it: where everything sits at each
// size, the knob texts, the speed knob's two forms, the model buttons, reopening at
// the last size, and the pixels of the painted window.

#include "editor/KnobText.h"
#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"
#include "tests/plugin/HeadlessWindow.h"
#include "tests/plugin/ProcessorDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using lumeto::test::HeadlessWindow;

// The caller owns the window, and each test declares it after its processor so that it is
// destroyed first. A window of another type would come back as null.
std::unique_ptr<LumetoEditor> openEditor (LumetoProcessor& p)
{
    return std::unique_ptr<LumetoEditor> (dynamic_cast<LumetoEditor*> (p.createEditor()));
}

// Reads a parameter in its own units, not the host's 0 to 1: Model set to 2/3 reads 2. The pointer
// is used unchecked, so id must name a parameter of the tree.
float raw (LumetoProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A slider shows its value in a child Label, so the first Label among the children is the text
// box. A knob without one gives null, which callers check with ASSERT_NE.
juce::Label* textBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// The weights add up to 1000, so the result stays within 0 to 255, truncated: red 200, green 150,
// blue 50 gives 153550 / 1000 = 153.
int luminance (juce::Colour c)
{
    return (299 * c.getRed() + 587 * c.getGreen() + 114 * c.getBlue()) / 1000;
}

} // namespace

TEST (Editor, LayoutAtTheDefaultSmallestAndLargestSizes)
{
    // Expected bounds in window pixels for one width. The two large knobs share one size, and so
    // do the four model buttons, so those are stored once.
    struct Case
    {
        int width;
        int inset;
        juce::Rectangle<int> power, color, spread;
        int largeX[2]; // depth, speed
        int largeSize;
        juce::Rectangle<int> screen;
        int buttonX[4];
        int buttonWidth, buttonHeight;
        // Width, then height, of the text boxes under the large and the small knobs.
        int bigBox[2], smallBox[2];
    };
    // The rows are not exact multiples of one another: the last button stands at 561, 279 and
    // 1121, where halving and doubling the first would give 280 and 1122. Each size therefore
    // needs its own numbers.
    const Case cases[] = {
        { 900, 9, { 828, 6, 33, 33 }, { 52, 82, 89, 89 }, { 757, 82, 89, 89 }, { 151, 567 }, 179, { 360, 100, 179, 179 },
          { 254, 356, 458, 561 }, 86, 33, { 76, 35 }, { 62, 17 } },
        { 450, 4, { 414, 3, 16, 16 }, { 26, 40, 44, 44 }, { 378, 40, 44, 44 }, { 75, 283 }, 89, { 180, 45, 89, 89 },
          { 130, 179, 229, 279 }, 42, 16, { 38, 17 }, { 31, 8 } },
        { 1800, 18, { 1656, 13, 66, 66 }, { 104, 166, 180, 180 }, { 1516, 166, 180, 180 }, { 304, 1136 }, 360, { 720, 211, 360, 360 },
          { 507, 712, 916, 1121 }, 172, 66, { 153, 72 }, { 125, 36 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        LumetoProcessor p;
        // The size has to be stored before the window opens, because opening is what reads it. All
        // three widths give whole heights here: 350, 175 and 700.
        p.storeEditorSize (c.width, c.width * 350 / 900);
        auto editor = openEditor (p);
        // Every figure below depends on the width, so a wrong one ends the test instead of causing
        // a string of failures.
        ASSERT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.width * 350 / 900);

        EXPECT_EQ (editor->getPanelInset(), c.inset);
        EXPECT_EQ (editor->getOnButton().getBounds(), c.power);
        EXPECT_EQ (editor->getColorKnob().getBounds(), c.color);
        EXPECT_EQ (editor->getSpreadKnob().getBounds(), c.spread);
        EXPECT_EQ (editor->getDepthKnob().getX(), c.largeX[0]);
        EXPECT_EQ (editor->getSpeedKnob().getX(), c.largeX[1]);
        // The width is read from one large knob and the height from the other, both against the
        // same number, so between them they cover the size the two share.
        EXPECT_EQ (editor->getDepthKnob().getWidth(), c.largeSize);
        EXPECT_EQ (editor->getSpeedKnob().getHeight(), c.largeSize);
        EXPECT_EQ (editor->getScreen().getBounds(), c.screen);

        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (editor->getModelButton (k).getX(), c.buttonX[k]) << k;
            EXPECT_EQ (editor->getModelButton (k).getWidth(), c.buttonWidth);
            EXPECT_EQ (editor->getModelButton (k).getHeight(), c.buttonHeight);
        }

        EXPECT_EQ (editor->getSpeedKnob().getTextBoxWidth(), c.bigBox[0]);
        EXPECT_EQ (editor->getSpeedKnob().getTextBoxHeight(), c.bigBox[1]);
        EXPECT_EQ (editor->getDepthKnob().getTextBoxWidth(), c.bigBox[0]);
        EXPECT_EQ (editor->getColorKnob().getTextBoxWidth(), c.smallBox[0]);
        EXPECT_EQ (editor->getSpreadKnob().getTextBoxHeight(), c.smallBox[1]);
    }
}

// Rows placed from the COLOR caption's top: 20 pixels of caption at 900 x 350.
TEST (Editor, RowsFollowTheCaptionAtTheDefaultSize)
{
    // The caption's top is 62 and its height 20, which puts the COLOR knob at 82 as in the table
    // above. The panel area starts with the caption at 52, 62 and ends at 52 + 794 = 846, the
    // right edge of the SPREAD knob (757 + 89).
    LumetoProcessor p;
    auto editor = openEditor (p);
    EXPECT_EQ (editor->getColorLabel().getBounds(), juce::Rectangle<int> (52, 62, 89, 20));
    EXPECT_EQ (editor->getPanelArea(), juce::Rectangle<int> (52, 62, 794, 237));
    EXPECT_EQ (editor->getModelButton (0).getY(), 53);
    EXPECT_EQ (editor->getScreen().getY(), 100);
    EXPECT_EQ (editor->getDepthKnob().getY(), 115);
    EXPECT_EQ (editor->getSpeedKnob().getY(), 115);
    EXPECT_EQ (editor->getVersionLabel().getWidth(), 108);
    EXPECT_EQ (editor->getVersionLabel().getText(), "1.0.0");
    EXPECT_NEAR (editor->getVersionLabel().getFont().getHeight(), 10.8f, 0.01f);
}

// Every size a host can resize to lays out exactly as a window opened at it, on the
// way up and on the way down: each caption takes the height of the new font even
// where its knob keeps its place, and the rows below it follow. The widths 450 to
// 1800 come in four stretches of about equal work that share their ends, so every
// width is reached from both neighbours.
class EditorResize : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P (EditorResize, EveryWidthReachedByAResizeLaysOutAsAFreshWindow)
{
    const auto [first, last] = GetParam();

    // A snapshot of a whole window that can be compared after the window itself is gone.
    struct Layout
    {
        juce::Rectangle<int> window, panel;
        std::vector<juce::Rectangle<int>> parts; // every child and grandchild, in order

        // Comparing the vectors also compares their lengths and order, so a missing, extra or
        // reordered component counts as a different layout.
        bool operator== (const Layout& other) const { return window == other.window && panel == other.panel && parts == other.parts; }
    };

    // Goes two levels down, which takes in the knobs' text boxes: they are children of the knobs
    // and so grandchildren of the window.
    auto layoutOf = [] (LumetoEditor& editor)
    {
        Layout layout { editor.getBounds(), editor.getPanelArea(), {} };
        for (auto* child : editor.getChildren())
        {
            layout.parts.push_back (child->getBounds());
            for (auto* grandchild : child->getChildren())
                layout.parts.push_back (grandchild->getBounds());
        }
        return layout;
    };

    // First every width is opened as a window of its own, and the layout for a width is kept at
    // index width - first. One processor serves them all, since each opening reads the size stored
    // just before it.
    LumetoProcessor p;
    std::vector<Layout> fresh;
    for (int width = first; width <= last; ++width)
    {
        p.storeEditorSize (width, width * 350 / 900);
        // The temporary window lives until layoutOf has returned, then closes before the next one
        // opens.
        fresh.push_back (layoutOf (*openEditor (p)));
    }

    // The loop above left the last width stored, so the first is stored again for the window that
    // is going to be resized.
    p.storeEditorSize (first, first * 350 / 900);
    auto editor = openEditor (p);
    auto resizeTo = [&] (int width)
    {
        const auto& expected = fresh[(size_t) (width - first)];
        // The height comes from the fresh window and not from width * 350 / 900, which truncates:
        // at 1200 the division gives 466, while the opened window is 467 high.
        editor->setSize (width, expected.window.getHeight());
        EXPECT_TRUE (layoutOf (*editor) == expected) << "resized to " << width;
    };

    // The window already stands at first, so growing starts one above it; shrinking likewise
    // starts one below last, where growing ended.
    for (int width = first + 1; width <= last; ++width)
        resizeTo (width);
    for (int width = last - 1; width >= first; --width)
        resizeTo (width);
}

// The first stretch holds 702 widths and the last only 163, as larger windows take longer to lay
// out and open. The names, such as From450To1151, use only letters and digits, as the test
// framework requires.
INSTANTIATE_TEST_SUITE_P (Widths, EditorResize,
                          testing::Values (std::pair { 450, 1151 }, std::pair { 1151, 1436 }, std::pair { 1436, 1638 }, std::pair { 1638, 1800 }),
                          [] (const testing::TestParamInfo<std::pair<int, int>>& widths)
                          { return "From" + std::to_string (widths.param.first) + "To" + std::to_string (widths.param.second); });

TEST (Editor, OpensAtTheStoredWidthWithinTheLimits)
{
    struct Case { int stored; int width, height; };
    // 1200 opens 1200 x 466, which the framework's 900:350 ratio then makes 467.
    const Case cases[] = { { 2000, 1800, 700 }, { 300, 450, 175 }, { 1200, 1200, 467 }, { 900, 900, 350 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        LumetoProcessor p;
        p.storeEditorSize (c.stored, 123); // a height that does not match is ignored
        auto editor = openEditor (p);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        // Opening also writes the size back: after 2000 was stored, the processor reports the 1800
        // that the window really took.
        EXPECT_EQ (p.getEditorWidth(), c.width);
        EXPECT_EQ (p.getEditorHeight(), c.height);
    }
}

TEST (Editor, ReopensAtTheLastSize)
{
    LumetoProcessor p;
    {
        // The inner scope closes the first window before the second opens, so the size can only
        // have come through the processor.
        auto editor = openEditor (p);
        editor->setSize (1200, 467);
    }
    EXPECT_EQ (p.getEditorWidth(), 1200);
    auto editor = openEditor (p);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 467));
}

TEST (Editor, KnobTextsShowPercentAndHertz)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    // A new processor's defaults: Depth 0.5, Color 0.8 and Spread 0.1.
    EXPECT_EQ (editor->getDepthKnob().getTextFromValue (editor->getDepthKnob().getValue()), "50 %");
    EXPECT_EQ (editor->getColorKnob().getTextFromValue (editor->getColorKnob().getValue()), "80 %");
    EXPECT_EQ (editor->getSpreadKnob().getTextFromValue (editor->getSpreadKnob().getValue()), "10 %");
    EXPECT_NEAR (editor->getDepthKnob().getValueFromText ("75 %"), 0.75, 1e-12);
    // Text without a number reads as zero.
    EXPECT_EQ (editor->getDepthKnob().getValueFromText ("lots"), 0.0);

    auto& speed = editor->getSpeedKnob();
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "0.100 Hz");
    EXPECT_EQ (editor->getSpeedLabel().getText(), "SPEED");
    EXPECT_EQ (editor->getSpeedLabel().findColour (juce::Label::textColourId).getARGB(), 0xffd2d3d3u);

    struct Case { double value; const char* text; };
    // The knob's position p stands for 0.02 * 1000^p hertz, so a third of the way is 0.02 * 10 =
    // 0.20 and half is 0.63. The slowest speeds show three decimals, the middle ones two and the
    // fastest one.
    const Case cases[] = { { 0.0, "0.020 Hz" }, { 0.25, "0.11 Hz" }, { 1.0 / 3.0, "0.20 Hz" }, { 0.5, "0.63 Hz" },
                           { 2.0 / 3.0, "2.00 Hz" }, { 0.9, "10.0 Hz" }, { 1.0, "20.0 Hz" } };
    for (auto& c : cases)
        EXPECT_EQ (speed.getTextFromValue (c.value), c.text) << c.value;

    struct TextCase { const char* text; double value; };
    // Typed hertz go through the inverse: 5 / 0.02 = 250, so the position is log 250 / log 1000,
    // about 0.799. Zero, negative numbers and words land at the bottom, and 100, above the 20 Hz
    // limit, at the top.
    const TextCase texts[] = { { "5", std::log (250.0) / std::log (1000.0) }, { "0", 0.0 }, { "-3", 0.0 }, { "slow", 0.0 }, { "100", 1.0 } };
    for (auto& c : texts)
        EXPECT_NEAR (speed.getValueFromText (c.text), c.value, 1e-9) << c.text;
}

TEST (Editor, SpeedKnobFollowsAHostChangeOfSyncWithinOneTick)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    auto& speed = editor->getSpeedKnob();

    setParam (p, "Sync", 1.0f);
    // The tick is called by hand, so the test neither waits nor runs the message loop.
    editor->timerCallback(); // the next 50 ms tick
    EXPECT_EQ (editor->getSpeedLabel().getText(), "SYNC SPEED");
    EXPECT_EQ (editor->getSpeedLabel().findColour (juce::Label::textColourId).getARGB(), 0xfffae670u);
    // The default 0.23299 is 3.73 sixteenths of the range; the nearest stop is the fourth, 0.25,
    // which reads 1/2D.
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "1/2D");
    EXPECT_FLOAT_EQ (raw (p, "Speed"), 0.23299f); // only the reading changed

    // Seventeen stops, each written to Speed exactly.
    speed.setValue (0.3, juce::sendNotificationSync);
    // 0.3 * 16 = 4.8 rounds to stop 5, and 5 / 16 = 0.3125. Sixteenths are exact in binary, in
    // float as well as double, so these checks need no tolerance.
    EXPECT_EQ (speed.getValue(), 0.3125);
    EXPECT_EQ (raw (p, "Speed"), 0.3125f);
    EXPECT_EQ (speed.getTextFromValue (0.53125), "1/4");   // 8.5: halves to even
    // With the line above this pins the rounding of ties: 8.5 goes down to 8 and 9.5 up to 10,
    // which neither always rounding up nor always rounding down would give.
    EXPECT_EQ (speed.getTextFromValue (0.59375), "1/4T");  // 9.5
    EXPECT_EQ (lumeto::snapToDivision (0.0, 1.0, 0.53125), 0.5);

    struct TextCase { const char* text; double value; };
    // Spaces and letter case do not matter. 8/1 is the first stop and 1/32 the last, while 3/16
    // lands on 0.5, the stop that shows 1/4.
    const TextCase texts[] = { { "1/4T", 0.625 }, { " 1/4t ", 0.625 }, { "8/1", 0.0 }, { "1/32", 1.0 }, { "3/16", 0.5 } };
    for (auto& c : texts)
        EXPECT_EQ (speed.getValueFromText (c.text), c.value) << c.text;

    setParam (p, "Sync", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->getSpeedLabel().getText(), "SPEED");
    // Speed still holds the 0.3125 written in the division form: 0.02 * 1000^0.3125 is 0.173 Hz.
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "0.17 Hz"); // 5/16 in hertz
}

TEST (Editor, DoubleClickOnTheSpeedKnobBodyTogglesSyncAndResetsSpeed)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    // Declared after the editor so that it goes first: its destructor takes the editor out of the
    // window while the editor still exists.
    HeadlessWindow window (*editor);
    auto& speed = editor->getSpeedKnob();
    // Moves Speed off its default, as otherwise the reset by the double-click could not be seen.
    setParam (p, "Speed", 0.7f);

    // The knob handles the double-click first (back to the default), then the window.
    window.doubleClick (speed);
    EXPECT_EQ (raw (p, "Sync"), 1.0f);
    EXPECT_FLOAT_EQ (raw (p, "Speed"), 0.23299f);
    EXPECT_EQ (editor->getSpeedLabel().getText(), "SYNC SPEED");
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "1/2D");

    // Back in hertz the knob shows what plays: Speed kept its default, which the
    // division form only showed rounded to 1/2D.
    window.doubleClick (speed);
    EXPECT_EQ (raw (p, "Sync"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "Speed"), 0.23299f);
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "0.100 Hz");

    // From another division the double-click writes the default's division.
    window.doubleClick (speed);
    EXPECT_EQ (raw (p, "Sync"), 1.0f);
    speed.setValue (0.75, juce::sendNotificationSync);
    window.doubleClick (speed);
    // The reset came while the knob still had its division form, so it wrote stop 4 of 16, 0.25,
    // and not the exact default 0.23299. Only after that did Sync go off.
    EXPECT_EQ (raw (p, "Speed"), 0.25f);
    EXPECT_EQ (raw (p, "Sync"), 0.0f);

    // The text box and the other knobs leave Sync alone.
    auto* box = textBoxOf (speed);
    ASSERT_NE (box, nullptr);
    // The box is a child of the knob, so this double-click falls inside the knob's bounds and yet
    // must not toggle Sync.
    window.doubleClick (*box);
    window.doubleClick (editor->getDepthKnob());
    EXPECT_EQ (raw (p, "Sync"), 0.0f);
}

TEST (Editor, TextBoxesAreReadOnly)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    for (auto* knob : { &editor->getSpeedKnob(), &editor->getDepthKnob(), &editor->getColorKnob(), &editor->getSpreadKnob() })
    {
        // Both the slider's own setting and its label's click settings are checked, since it is
        // the label that would open a text editor on a click.
        EXPECT_FALSE (knob->isTextBoxEditable());
        auto* box = textBoxOf (*knob);
        ASSERT_NE (box, nullptr);
        EXPECT_FALSE (box->isEditableOnSingleClick());
        EXPECT_FALSE (box->isEditableOnDoubleClick());
    }
}

TEST (Editor, ModelButtonsAreLitOnlyByTheTimer)
{
    LumetoProcessor p;
    // Four models lie evenly over the host's 0 to 1, so 2/3 is index 2. It is set before the
    // window opens, which must light the right button without waiting for a tick.
    setParam (p, "Model", 2.0f / 3.0f);
    ASSERT_EQ (raw (p, "Model"), 2.0f);
    auto editor = openEditor (p);

    // One character per button from left to right, so a second lit button or none at all shows up
    // as clearly as a wrong one.
    auto litButtons = [&]
    {
        juce::String lit;
        for (int k = 0; k < 4; ++k)
            lit << (editor->getModelButton (k).getToggleState() ? "1" : "0");
        return lit;
    };
    EXPECT_EQ (litButtons(), "0010");

    // A click sets Model; the buttons change at the next tick, one lit at a time.
    EXPECT_FALSE (editor->getModelButton (0).getClickingTogglesState());
    // Runs only the click's handler. A real click would also flip a button that toggles itself,
    // which is why the check above rules that out.
    editor->getModelButton (0).onClick();
    EXPECT_EQ (raw (p, "Model"), 0.0f);
    // Model is already 0 here, but the old button stays lit until the tick below.
    EXPECT_EQ (litButtons(), "0010");
    editor->timerCallback();
    EXPECT_EQ (litButtons(), "1000");

    // Host automation, and a click on the lit button that changes nothing.
    setParam (p, "Model", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (litButtons(), "0001");
    editor->getModelButton (3).onClick();
    editor->timerCallback();
    EXPECT_EQ (litButtons(), "0001");
    EXPECT_EQ (raw (p, "Model"), 3.0f);
}

TEST (Editor, PowerSwitchFollowsOn)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    EXPECT_TRUE (editor->getOnButton().getToggleState());
    editor->getOnButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (raw (p, "On"), 0.0f);
    setParam (p, "On", 1.0f);
    // The switch follows in both directions with no timerCallback in between, unlike the model
    // buttons.
    EXPECT_TRUE (editor->getOnButton().getToggleState());
}

TEST (Editor, PaintedWindowShowsFrameLitButtonAndLogo)
{
    LumetoProcessor p;
    setParam (p, "Model", 1.0f / 3.0f);
    auto editor = openEditor (p);
    // At scale 1 a pixel of the image is a pixel of the window, so component bounds can be used as
    // image coordinates below.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 900);

    // The gold bezel shows around the screen, just outside its square (89.5 from
    // the centre), above, below and to both sides.
    const auto centre = editor->getScreen().getBounds().toFloat().getCentre();
    for (auto offset : { juce::Point<float> (0, -92), juce::Point<float> (0, 92), juce::Point<float> (-92, 0), juce::Point<float> (92, 0) })
    {
        // The screen's centre is 449.5, 189.5, so the left probe reads column 357, just outside
        // the screen's edge at 360, and the right one column 541, past its last column 538.
        const auto c = image.getPixelAt ((int) (centre.x + offset.x), (int) (centre.y + offset.y));
        EXPECT_GT (c.getRed(), 85) << offset.toString();
        EXPECT_GE (c.getRed(), c.getGreen()) << offset.toString();
        // Gold here means red at least as strong as green and more than twice as strong as blue,
        // which no grey can meet.
        EXPECT_LT (c.getBlue(), c.getRed() / 2) << offset.toString();
    }

    // The lit button (DPLUS) glows gold; the others stay grey.
    auto goldness = [&] (juce::Rectangle<int> area)
    {
        // Averages red + green - 2 * blue over the area. Grey cancels to 0, and red 200, green
        // 150, blue 50 gives 250. Dividing by the area makes the result independent of the
        // button's size.
        double sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum += (double) c.getRed() + c.getGreen() - 2.0 * c.getBlue();
            }
        return sum / area.getWidth() / area.getHeight();
    };
    const double lit = goldness (editor->getModelButton (1).getBounds());
    for (int k : { 0, 2, 3 })
        EXPECT_GT (lit, goldness (editor->getModelButton (k).getBounds()) + 20.0) << k;

    // The logo's dark outline lies between the panel's left edge and the version
    // text, and the version text starts right after the logo's visible part.
    const auto power = editor->getOnButton().getBounds();
    // At the default size this is 52 - 3 * 9 = 25, so the outline has to begin in columns 25 to
    // 29.
    const int panelLeft = editor->getPanelArea().getX() - 3 * editor->getPanelInset();
    const int versionX = editor->getVersionLabel().getX();
    // If no dark pixel turns up, firstDark stays -1 and the first check below fails.
    int firstDark = -1, lastDark = -1;
    // Columns run in the outer loop, so the first hit is the leftmost dark column and the last hit
    // the rightmost. The scan goes 60 pixels past the start of the version text to catch a logo
    // that runs into it.
    for (int x = 0; x < versionX + 60; ++x)
        for (int y = power.getY(); y < power.getBottom(); ++y)
            if (luminance (image.getPixelAt (x, y)) < 90)
            {
                if (firstDark < 0)
                    firstDark = x;
                lastDark = x;
            }
    EXPECT_GE (firstDark, panelLeft);
    EXPECT_LE (firstDark, panelLeft + 4);
    EXPECT_LT (lastDark, versionX);
    EXPECT_GT (lastDark, versionX - 12);
}

TEST (Editor, ScreenBackgroundIsTheWindowsOwnPaintingOfItsArea)
{
    LumetoProcessor p;
    auto editor = openEditor (p);
    const auto& background = editor->getScreenBackground();
    const auto area = editor->getScreen().getBounds();
    ASSERT_EQ (background.getWidth(), area.getWidth());
    ASSERT_EQ (background.getHeight(), area.getHeight());

    // Painted afresh for comparison: paint draws only the window itself and none of its children,
    // so the screen does not cover its own background.
    juce::Image painted (juce::Image::RGB, 900, 350, true);
    {
        juce::Graphics g (painted);
        editor->paint (g);
    }
    // The largest difference in any colour channel, sampled at every seventh pixel both ways; up
    // to 2 of 255 levels are allowed for rounding.
    int largest = 0;
    for (int y = 0; y < area.getHeight(); y += 7)
        for (int x = 0; x < area.getWidth(); x += 7)
        {
            const auto a = background.getPixelAt (x, y), b = painted.getPixelAt (area.getX() + x, area.getY() + y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    EXPECT_LE (largest, 2);
    // Comparing two juce::Image objects asks whether they share the same pixels, so this fails for
    // a copy, however alike.
    EXPECT_TRUE (editor->getScreen().background == background);

    // A resize must give the background the screen's new size and hand the new image to the screen
    // as well.
    editor->setSize (1200, 466);
    EXPECT_EQ (editor->getScreenBackground().getWidth(), editor->getScreen().getWidth());
    EXPECT_TRUE (editor->getScreen().background == editor->getScreenBackground());
}

TEST (Editor, OpeningAndClosingWhileAudioRunsIsSafe)
{
    LumetoProcessor p;
    p.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The thread uses p, running and blocks by reference, so it must be joined before any of them
    // goes.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // Filled again for each block, because processBlock writes its output into the same
            // buffer.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    block.setSample (ch, k, 0.3f * std::sin ((float) k * 0.1f));
            p.processBlock (block, midi);
            ++blocks;
        }
    });

    // Windows open and close until the audio thread has rendered enough blocks
    // meanwhile, so the two really overlapped.
    const int blocksBefore = blocks.load();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int opened = 0;
    // Goes on until there have been at least 40 windows and 200 blocks, so a fast machine opens
    // more windows and a slow audio thread gets more time. The minute only guards against a hang.
    while ((opened < 40 || blocks.load() - blocksBefore < 200) && std::chrono::steady_clock::now() < giveUp)
    {
        auto editor = openEditor (p);
        // EXPECT and not ASSERT: leaving the test here would destroy a thread that is still
        // joinable, which ends the whole program.
        EXPECT_TRUE (p.displayActive.load());
        // The screen's ticks are called directly, as no message loop runs here. Every eighth
        // window is also painted in full.
        for (int t = 0; t < 3; ++t)
            editor->getScreen().timerCallback();
        if (opened % 8 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ++opened;
    }
    // Counted before the thread is told to stop, so only blocks rendered while windows came and
    // went are included.
    const int blocksDuring = blocks.load() - blocksBefore;

    running = false;
    audio.join();
    EXPECT_GE (blocksDuring, 200);
    EXPECT_FALSE (p.displayActive.load());
}
