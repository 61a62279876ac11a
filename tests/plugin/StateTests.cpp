// Saved states: a project recalls every setting; a damaged or foreign block
// changes nothing.

#include "plugin/EditorSize.h"
#include "plugin/LumetoProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The order of these IDs is a contract: setNonDefaults and the rows in the restore test pair their
// seven floats with it by index, and values[4] in the non-finite test means Depth because of it.
// Reordering or inserting an ID means changing those tables and the loops that count to 7.
const char* const ids[] = { "On", "Model", "Color", "Spread", "Depth", "Speed", "Sync" };

// Reads the atomics behind the parameter tree, in the order of ids. These are plain values in each
// parameter's own range, not normalised ones. Callers compare the vectors with EXPECT_EQ, so a
// restore has to reproduce each float exactly. An ID the tree doesn't know would give a null
// pointer here.
std::vector<float> rawValues (LumetoProcessor& p)
{
    std::vector<float> values;
    for (auto id : ids)
        values.push_back (p.apvts.getRawParameterValue (id)->load());
    return values;
}

// The values are normalised, 0 to 1, in the order of ids: On goes to 0, Model to 2/3, Depth to
// 0.05, Sync to 1. Being away from the defaults, they let a restore be told from a fresh instance.
void setNonDefaults (LumetoProcessor& p)
{
    const float values[] = { 0.0f, 2.0f / 3.0f, 0.25f, 0.9f, 0.05f, 0.7f, 1.0f };
    for (size_t i = 0; i < 7; ++i)
        p.apvts.getParameter (ids[i])->setValueNotifyingHost (values[i]);
}

juce::MemoryBlock saved (LumetoProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Strips the framing: 4 bytes of magic and 4 of length in front, one zero byte behind. A 109-byte
// block thus yields 100 bytes of text. The block must hold at least 9 bytes, or the count goes
// negative.
juce::String xmlText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A well-formed block around raw bytes, which need not be valid UTF-8.
juce::MemoryBlock wrapBytes (const std::string& bytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt is little-endian, so this lands as the bytes 56 43 32 21, the ones ByteLayout
    // expects of a real save.
    out.writeInt (0x21324356);
    // The length counts the text alone, not the header or the closing zero.
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    // The stream may grow the block beyond what was written, and flushing trims it to the true
    // size. It has to happen before the return, while the stream still refers to this block.
    out.flush();
    return block;
}

// A well-formed block around any XML text.
juce::MemoryBlock wrap (const juce::String& xml)
{
    return wrapBytes (xml.toStdString());
}

TEST (State, FreshInstanceRoundTripsIntoAnother)
{
    LumetoProcessor source;
    setNonDefaults (source);
    source.storeEditorSize (1200, 466);
    const auto block = saved (source);

    LumetoProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (rawValues (target), rawValues (source));
    EXPECT_EQ (target.getEditorWidth(), 1200);
    EXPECT_EQ (target.getEditorHeight(), 466);

    // The same trip with nothing set: the defaults must survive it too, and an instance whose
    // editor never stored a size hands on 900 x 350.
    LumetoProcessor fresh, other;
    const auto freshBlock = saved (fresh);
    other.setStateInformation (freshBlock.getData(), (int) freshBlock.getSize());
    EXPECT_EQ (rawValues (other), rawValues (fresh));
    EXPECT_EQ (other.getEditorWidth(), 900);
    EXPECT_EQ (other.getEditorHeight(), 350);
}

// The saver reads the window size as the editor stores it, both halves from one
// load of the word. Here the word changes after every load, as if a resize fell
// between any two: a second load would pair one size's width with another's height.
TEST (State, WindowSizeIsReadFromOneLoad)
{
    struct ResizedAfterEveryLoad
    {
        // Mutable because load() is const, as on a real atomic, yet has to count its calls. The
        // count also picks the size: the first call gives 1200 x 467, the second 450 x 175, so two
        // loads would yield 1200 x 175.
        mutable int loads = 0;
        std::uint64_t load() const
        {
            const lumeto::EditorSize sizes[2] = { { 1200, 467 }, { 450, 175 } };
            const auto& size = sizes[loads++ % 2];
            return lumeto::packEditorSize (size.width, size.height);
        }
    };

    ResizedAfterEveryLoad word;
    const auto size = lumeto::loadEditorSize (word);
    EXPECT_EQ (size.width, 1200);
    EXPECT_EQ (size.height, 467);
    EXPECT_EQ (word.loads, 1);
}

TEST (State, ByteLayout)
{
    LumetoProcessor p;
    juce::MemoryBlock block;
    // The block starts with 12 foreign bytes, so a save that appended instead of replacing would
    // fail on the first byte below.
    block.append ("old contents", 12);
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // Fatal on failure, because the checks below index the header and subtract 9 from an unsigned
    // size, which would wrap round for a shorter block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Put together byte by byte, so the check is for little-endian order whatever the machine: 2C
    // 01 00 00 gives 0x2C + 0x100 = 300.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = xmlText (block);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters ")) << xml;
    EXPECT_FALSE (xml.containsChar ('\n'));
    EXPECT_FALSE (xml.containsChar ('\r'));
    EXPECT_TRUE (xml.contains ("EditorW=\"900\"")) << xml;
    EXPECT_TRUE (xml.contains ("EditorH=\"350\"")) << xml;
    EXPECT_EQ (xml.indexOf ("EditorW") < xml.indexOf ("EditorH"), true);
    // Each value is written so that it reads back as the very float it was.
    const auto document = juce::parseXML (xml);
    ASSERT_NE (document, nullptr);
    const auto* speed = document->getChildByAttribute ("id", "Speed");
    ASSERT_NE (speed, nullptr) << xml;
    // Compared exactly after narrowing to float: a save that rounded to fewer digits than the
    // float needs would fail here.
    EXPECT_EQ ((float) speed->getDoubleAttribute ("value"), 0.23299f) << xml;
    EXPECT_TRUE (xml.contains ("<PARAM id=\"Speed\" value=\"")) << xml;

    // Saving never writes the size into the live tree.
    EXPECT_FALSE (p.apvts.state.hasProperty ("EditorW"));
}

TEST (State, DamagedBlocksChangeNothing)
{
    LumetoProcessor reference;
    setNonDefaults (reference);
    reference.storeEditorSize (1000, 389);
    const auto good = saved (reference);
    const auto goodXml = xmlText (good);

    // Both helpers work on a copy, so the good block stays intact for the cases that follow.
    auto withMagic = [&] (unsigned char first)
    {
        auto block = good;
        static_cast<unsigned char*> (block.getData())[0] = first;
        return block;
    };
    // Overwrites bytes 4 to 7 alone, so the header disagrees with text that is itself undamaged.
    auto withLength = [&] (juce::int32 length)
    {
        auto block = good;
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };

    struct Case { const char* name; juce::MemoryBlock block; };
    std::vector<Case> cases;
    // Prefixes of 0 to 8 bytes: from nothing at all to a complete header with neither text nor
    // closing zero.
    for (size_t n = 0; n <= 8; ++n)
        cases.push_back ({ "short block", juce::MemoryBlock (good.getData(), n) });
    cases.push_back ({ "wrong magic", withMagic (0x57) });
    cases.push_back ({ "zero length", withLength (0) });
    cases.push_back ({ "negative length", withLength (-20) });
    cases.push_back ({ "not xml", wrap ("this is not xml <<<") });
    cases.push_back ({ "unclosed", wrap ("<?xml version=\"1.0\"?> <Parameters EditorW=\"900\"") });
    cases.push_back ({ "other root", wrap (goodXml.replace ("Parameters", "Settings")) });
    // The magic is right, but the length bytes say 0x7fffffff while three bytes follow, and those
    // three are UTF-8 continuation bytes with no lead byte before them.
    cases.push_back ({ "random bytes", juce::MemoryBlock ("\x56\x43\x32\x21\xff\xff\xff\x7f\x80\x81\x82", 11) });
    // This and the next cases insert their fragment just before the closing root tag, so the rest
    // of the document stays well formed and the fragment is the sole damage.
    cases.push_back ({ "unknown entity in an attribute", wrap (goodXml.replace ("</Parameters>", "<x a=\"&<x a=&amp;;b\"/></Parameters>")) });
    cases.push_back ({ "unknown entity in text", wrap (goodXml.replace ("</Parameters>", "<y>&<x a=\"&amp;\";z</y></Parameters>")) });
    cases.push_back ({ "processing instruction before text", wrap (goodXml.replace ("</Parameters>", "<y><?p?>text</y></Parameters>")) });
    // Two edits that belong together: the first declares the entity e between the XML declaration
    // and the root, the second uses it inside the root. The first depends on the single space that
    // the saver puts after "?>".
    cases.push_back ({ "entity declared in a document type",
                       wrap (goodXml.replace ("?> <Parameters", "?> <!DOCTYPE Parameters [<!ENTITY e \"<x/>\">]> <Parameters")
                                 .replace ("</Parameters>", "&e;</Parameters>")) });
    // E2 announces a three-byte sequence, but the text ends after two. The cut comes after the
    // closing root tag, where the XML itself is already complete.
    cases.push_back ({ "text cut inside a UTF-8 sequence", wrapBytes (goodXml.toStdString() + "\n\xe2\x82") });
    auto badByteInside = goodXml.toStdString();
    // C3 needs a continuation byte after it and gets the letter o. If the attribute were missing
    // from the saved text, find would return npos and replace would throw.
    badByteInside.replace (badByteInside.find ("EditorW"), 7, "Edit\xc3orW");
    cases.push_back ({ "invalid UTF-8 inside", wrapBytes (badByteInside) });
    auto overlong = goodXml.toStdString();
    // These three bytes carry the value 0x59B, which fits in two bytes (anything below 0x800
    // does), so the longer form is not valid UTF-8.
    overlong.insert (overlong.find ("<PARAM"), "\xe0\x96\x9b");
    cases.push_back ({ "overlong UTF-8 form", wrapBytes (overlong) });
    auto surrogate = goodXml.toStdString();
    // The bytes decode to 0xD800, the first of the surrogates, which UTF-8 may not encode.
    surrogate.insert (surrogate.find ("<PARAM"), "\xed\xa0\x80");
    cases.push_back ({ "encoded surrogate", wrapBytes (surrogate) });
    // The declaration and "<Parameters " take up the first 51 characters, so offset 60 lies beyond
    // them, inside the document.
    cases.push_back ({ "stray continuation byte", wrapBytes (goodXml.toStdString().insert (60, "\x80")) });

    // Each case gets a new processor, so none inherits another's effect. It is set away from the
    // defaults, so a restore that fell back to them would show.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumetoProcessor p;
        setNonDefaults (p);
        p.storeEditorSize (1000, 389);
        const auto before = rawValues (p);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (rawValues (p), before);
        EXPECT_EQ (p.getEditorWidth(), 1000);
        EXPECT_EQ (p.getEditorHeight(), 389);
    }
}

TEST (State, LowerCaseRootAndLongLengthAreAccepted)
{
    LumetoProcessor source;
    setNonDefaults (source);
    const auto xml = xmlText (saved (source));

    LumetoProcessor lower;
    // The angle brackets are part of the search, so just the two root tags change case.
    const auto lowerBlock = wrap (xml.replace ("<Parameters", "<parameters").replace ("</Parameters>", "</parameters>"));
    lower.setStateInformation (lowerBlock.getData(), (int) lowerBlock.getSize());
    EXPECT_EQ (rawValues (lower), rawValues (source));

    // A length field beyond the data is cut to the data; the trailing zero ends the text.
    auto longBlock = saved (source);
    // 1073741824 is still a positive int32, which makes this an overlong length rather than the
    // negative one among the damaged blocks.
    const juce::int32 huge = 1 << 30;
    std::memcpy (static_cast<char*> (longBlock.getData()) + 4, &huge, 4);
    LumetoProcessor cut;
    cut.setStateInformation (longBlock.getData(), (int) longBlock.getSize());
    EXPECT_EQ (rawValues (cut), rawValues (source));
}

TEST (State, NonFiniteValueRestoresOnlyThatParameterToDefault)
{
    LumetoProcessor source;
    setNonDefaults (source);
    const auto xml = xmlText (saved (source));
    const auto expected = rawValues (source);

    // 1e999 looks like an ordinary number but lies beyond the range of a double, so it stands for
    // values that become infinite only when parsed.
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "NaN" })
    {
        SCOPED_TRACE (bad);
        // The search includes the ID, so the splice hits Depth's value and no other. It relies on
        // the saver writing value directly after id.
        const auto start = xml.indexOf ("id=\"Depth\" value=\"");
        ASSERT_GE (start, 0) << xml;
        const auto valueStart = start + (int) strlen ("id=\"Depth\" value=\"");
        const auto valueEnd = xml.indexOfChar (valueStart, '"');
        const auto damaged = xml.substring (0, valueStart) + bad + xml.substring (valueEnd);

        LumetoProcessor p;
        const auto block = wrap (damaged);
        p.setStateInformation (block.getData(), (int) block.getSize());
        auto values = rawValues (p);
        EXPECT_FLOAT_EQ (values[4], 0.5f); // Depth's default
        // With Depth checked, its slot is filled with the source's value so that one comparison
        // covers the other six parameters.
        values[4] = expected[4];
        EXPECT_EQ (values, expected);
    }
}

TEST (State, EditorSizeIsTakenOnlyAsAValidPair)
{
    LumetoProcessor source;
    setNonDefaults (source);
    const auto xml = xmlText (saved (source));

    struct Case { const char* w; const char* h; bool accepted; };
    // The limits are inclusive: 300 to 4000 for the width, 100 to 4000 for the height. A null
    // leaves the attribute out. "1200abc" counts as 1200 because getIntValue reads leading digits,
    // while "wide" reads as 0 and falls below the minimum.
    const Case cases[] = {
        { "300", "100", true },   { "4000", "4000", true }, { "299", "350", false }, { "4001", "350", false },
        { "900", "99", false },   { "900", "4001", false }, { nullptr, "350", false }, { "900", nullptr, false },
        { "1200abc", "466", true }, { "wide", "466", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.w ? c.w : "-") << " x " << (c.h ? c.h : "-"));
        // The source never stored a size, so its text holds the default 900 and 350 that these
        // replacements look for.
        auto text = xml.replace ("EditorW=\"900\"", c.w ? juce::String ("EditorW=\"") + c.w + "\"" : juce::String())
                       .replace ("EditorH=\"350\"", c.h ? juce::String ("EditorH=\"") + c.h + "\"" : juce::String());
        LumetoProcessor p;
        p.storeEditorSize (1000, 389);
        const auto block = wrap (text);
        p.setStateInformation (block.getData(), (int) block.getSize());

        // The parameters are restored either way.
        EXPECT_EQ (rawValues (p), rawValues (source));
        if (c.accepted)
        {
            EXPECT_EQ (p.getEditorWidth(), juce::String (c.w).getIntValue());
            EXPECT_EQ (p.getEditorHeight(), juce::String (c.h).getIntValue());
        }
        else
        {
            // One bad half rejects both: 900 x 99 leaves 1000 x 389, not 900 x 389. The stored
            // size differs from the default too, so a reset would also be noticed.
            EXPECT_EQ (p.getEditorWidth(), 1000);
            EXPECT_EQ (p.getEditorHeight(), 389);
        }
    }
}

TEST (State, UnknownAttributesAndElementsAreHarmless)
{
    LumetoProcessor source;
    setNonDefaults (source);
    auto xml = xmlText (saved (source));
    // The literal is split after \xbc because a hex escape takes in all hex digits that follow,
    // and the c of "cke" is one. The name mixes two-, three- and four-byte UTF-8 characters.
    xml = xml.replace ("<Parameters ", juce::String::fromUTF8 ("<Parameters Extra=\"yes\" Name=\"Br\xc3\xbc" "cke \xe2\x82\xac \xf0\x9f\x8e\xb8\" "))
             .replace ("</Parameters>", "<PARAM id=\"Wobble\" value=\"7\"/><Other value=\"inf\"/></Parameters>");

    LumetoProcessor p;
    const auto block = wrap (xml);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (rawValues (p), rawValues (source));

    // And the next save still writes a block another instance accepts.
    const auto again = saved (p);
    LumetoProcessor q;
    q.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (rawValues (q), rawValues (source));
}

} // namespace

namespace
{

// Whatever a host wrote before (any normalised value, to a switch as well), a
// restore leaves every parameter reading exactly what the state holds.
TEST (State, RestoreSetsEveryParameterWhateverWasWrittenBefore)
{
    LumetoProcessor on, off;
    setNonDefaults (off); // On 0, Sync 1
    on.apvts.getParameter ("Sync")->setValueNotifyingHost (0.0f);
    on.apvts.getParameter ("Model")->setValueNotifyingHost (1.0f / 3.0f);

    struct Written { const char* name; float values[7]; };
    // Rows follow the order of ids. Values such as 0.519 for On or 0.636 for Sync lie between a
    // switch's two states, which a host may still write.
    const Written writes[] = {
        { "switches near the middle", { 0.519f, 0.519f, 0.3f, 0.3f, 0.3f, 0.3f, 0.636f } },
        { "switches just below", { 0.3f, 0.1f, 0.69f, 0.2f, 0.2f, 0.2f, 0.2f } },
        { "all at 1", { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { "all at 0", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (auto* source : { &on, &off })
    {
        const auto block = saved (*source);
        // The normalised value each parameter itself reports is checked as well as the tree's
        // atomics, since the two are held apart and could disagree after a restore.
        std::vector<float> expected;
        for (auto id : ids)
            expected.push_back (source->apvts.getParameter (id)->getValue());

        for (const auto& w : writes)
        {
            SCOPED_TRACE (juce::String (source == &on ? "state with On and Sync on/off: " : "state with On off, Sync on: ") + w.name);
            LumetoProcessor p;
            for (size_t i = 0; i < 7; ++i)
            {
                auto* parameter = p.apvts.getParameter (ids[i]);
                parameter->setValue (w.values[i]); // as a host writes, without a gesture
                // setValue alone tells no listener, and the tree updates its atomics as a
                // listener, so this call completes the host's write.
                parameter->sendValueChangedMessageToListeners (w.values[i]);
            }

            p.setStateInformation (block.getData(), (int) block.getSize());

            for (size_t i = 0; i < 7; ++i)
                EXPECT_EQ (p.apvts.getParameter (ids[i])->getValue(), expected[i]) << ids[i];
            EXPECT_EQ (rawValues (p), rawValues (*source));
        }
    }
}

TEST (State, RestoringWhileTheAudioThreadRendersNeverShowsInvalidValues)
{
    LumetoProcessor p;
    p.prepareToPlay (48000.0, 256);

    LumetoProcessor a, b;
    setNonDefaults (a);
    const auto blockA = saved (a);
    const auto blockB = saved (b);

    std::atomic<bool> done { false };
    std::atomic<int> invalid { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            // processBlock works in place, so the input is written anew for each block. Otherwise
            // the output would be fed back in. With a peak of 0.25, the limit of 10 below is 40
            // times the input.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    buffer.setSample (ch, k, 0.25f * std::sin ((float) k * 0.1f + (float) ch));
            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    if (! std::isfinite (buffer.getSample (ch, k)) || std::abs (buffer.getSample (ch, k)) > 10.0f)
                        ++invalid;

            for (auto id : ids)
            {
                const float v = p.apvts.getRawParameterValue (id)->load();
                const auto range = p.apvts.getParameter (id)->getNormalisableRange();
                if (! std::isfinite (v) || v < range.start || v > range.end)
                    ++invalid;
            }
            // Counted after the checks, so a block counts once its samples and parameters have
            // been examined.
            ++blocks;
        }
    });

    // Restores go on until the audio thread has rendered enough blocks while they
    // ran, so the two really overlapped; a starved audio thread fails the test.
    const int blocksBefore = blocks.load();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int restores = 0;
    // Both minimums must be met: after 400 restores with 150 blocks rendered, the loop goes on.
    // The deadline ends it if the audio thread makes no progress, and the count below then fails.
    while ((restores < 400 || blocks.load() - blocksBefore < 200) && std::chrono::steady_clock::now() < giveUp)
    {
        p.setStateInformation (blockA.getData(), (int) blockA.getSize());
        p.setStateInformation (blockB.getData(), (int) blockB.getSize());
        restores += 2;
    }
    const int blocksDuring = blocks.load() - blocksBefore;
    done = true;
    // The thread uses the processor and counters by reference, so it must end before the results
    // are read and before those locals are destroyed.
    audio.join();

    EXPECT_GE (blocksDuring, 200);
    EXPECT_EQ (invalid.load(), 0);
    // Each pass restores A and then B, so B's values are the ones left standing.
    EXPECT_EQ (rawValues (p), rawValues (b));
}

} // namespace

namespace
{

TEST (State, RepeatedAttributeRestoresAndSavesTheValueThatPlays)
{
    LumetoProcessor source;
    const auto xml = xmlText (saved (source));
    const auto start = xml.indexOf ("id=\"Spread\" value=\"");
    ASSERT_GE (start, 0) << xml;
    // The 11 skips id="Spread" and keeps the original value attribute, so the element ends up with
    // three: 0.7, 0.2 and the saved one. The first is the one expected to play.
    const auto damaged = xml.substring (0, start) + "id=\"Spread\" value=\"0.7\" value=\"0.2\" " + xml.substring (start + 11);

    LumetoProcessor p;
    const auto block = wrap (damaged);
    p.setStateInformation (block.getData(), (int) block.getSize());
    const float playing = p.apvts.getRawParameterValue ("Spread")->load();
    EXPECT_FLOAT_EQ (playing, 0.7f);

    // What is saved is what plays.
    const auto again = saved (p);
    // A second instance shows what was really saved: had the save kept a later duplicate, this one
    // would not come up at 0.7.
    LumetoProcessor q;
    q.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (q.apvts.getRawParameterValue ("Spread")->load(), playing);
}

} // namespace
