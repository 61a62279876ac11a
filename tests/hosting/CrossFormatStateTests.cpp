// One state, three formats: a state the CLAP saves recalls the same settings in
// the VST3 (through the framework's hosting classes) and in the LV2 (through
// lilv and the plug-in's own state interface), and states saved there recall
// them in the CLAP. Every format carries the plug-in's own state block, so a
// preset or session moved between them keeps its sound.

#include "tests/claphost/ClapTestHost.h"
#include "tests/hosting/LoadPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// The VST3's component state inside the framework's host-side container.
Bytes vst3ComponentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto* data = static_cast<const uint8_t*> (component.getData());
    return Bytes (data, data + component.getSize());
}

void setVst3ComponentState (juce::AudioPluginInstance& plugin, const Bytes& state)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (state.data(), state.size()).toBase64Encoding());
    juce::MemoryBlock container;
    juce::AudioProcessor::copyXmlToBinary (xml, container);
    plugin.setStateInformation (container.getData(), (int) container.getSize());
}

// The LV2 as a host without the framework runs it: lilv, a URID map, and the
// plug-in's state interface with the host's own store and retrieve.
struct Lv2Instance
{
    struct Map
    {
        std::map<std::string, LV2_URID> ids;
        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                               {
                                   auto& m = static_cast<Map*> (h)->ids;
                                   return m.emplace (uri, (LV2_URID) m.size() + 1).first->second;
                               } };
        LV2_URID operator() (const char* uri) { return feature.map (this, uri); }
    } map;

    LilvWorld* world = lilv_world_new();
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state = nullptr;
    int32_t maxBlock = 512, minBlock = 1;
    float rate = 48000.0f;
    LV2_Options_Option options[4] {};
    LV2_Feature mapFeature { LV2_URID__map, &map.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    // What the plug-in stored, by key.
    std::map<LV2_URID, std::pair<std::string, LV2_URID>> stored;

    Lv2Instance()
    {
        const auto bundle = juce::URL (juce::File (lumeto::hosting::lv2Folder()).getChildFile ("Lumeto.lv2")).toString (false) + "/";
        LilvNode* bundleNode = lilv_new_uri (world, bundle.toRawUTF8());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);
        LilvNode* uri = lilv_new_uri (world, LUMETO_LV2_URI);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance != nullptr)
            state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_world_free (world);
    }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // Saves through the plug-in; the one text value it stores is its state block
    // in the framework's own base-64 form.
    bool save()
    {
        stored.clear();
        const auto status = state->save (lilv_instance_get_handle (instance),
                                         [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
                                         {
                                             auto& self = *static_cast<Lv2Instance*> (h);
                                             self.stored[key] = { std::string (static_cast<const char*> (value), size), type };
                                             return LV2_STATE_SUCCESS;
                                         },
                                         this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return status == LV2_STATE_SUCCESS;
    }

    bool restore()
    {
        const auto status = state->restore (lilv_instance_get_handle (instance),
                                            [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                                            {
                                                auto& self = *static_cast<Lv2Instance*> (h);
                                                const auto found = self.stored.find (key);
                                                if (found == self.stored.end())
                                                    return nullptr;
                                                *size = found->second.first.size();
                                                *type = found->second.second;
                                                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                                                return found->second.first.data();
                                            },
                                            this, 0, features);
        return status == LV2_STATE_SUCCESS;
    }

    // The state block under the plug-in's one string key.
    Bytes block()
    {
        for (const auto& [key, value] : stored)
            if (value.second == map (LV2_ATOM__String))
            {
                juce::MemoryBlock bytes;
                if (! bytes.fromBase64Encoding (juce::String::fromUTF8 (value.first.c_str())))
                    return {};
                const auto* data = static_cast<const uint8_t*> (bytes.getData());
                return Bytes (data, data + bytes.getSize());
            }
        return {};
    }

    // Replaces the block under that key, as a host holding another format's state would.
    void setBlock (const Bytes& bytes)
    {
        for (auto& [key, value] : stored)
            if (value.second == map (LV2_ATOM__String))
            {
                const auto text = juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
                value.first.assign (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
            }
    }
};

// The seven settings a CLAP instance shows, as texts by name.
std::map<std::string, std::string> clapTexts (clapHost::Instance& clap)
{
    std::map<std::string, std::string> texts;
    for (const auto& [name, id] : clap.ids())
        texts[name] = clap.text (id, clap.value (id));
    return texts;
}

std::map<std::string, std::string> vst3Texts (juce::AudioPluginInstance& plugin)
{
    std::map<std::string, std::string> texts;
    for (auto* parameter : plugin.getParameters())
        if (! parameter->getName (64).containsIgnoreCase ("bypass"))
            texts[parameter->getName (64).toStdString()] = parameter->getCurrentValueAsText().toStdString();
    return texts;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat vst3;
    juce::String error;
    auto plugin = lumeto::hosting::loadPlugin (vst3, lumeto::hosting::vst3Bundle(), error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return plugin;
}

// Settings far from the defaults in every parameter.
clapHost::EventList awayFromTheDefaults (clapHost::Instance& clap)
{
    const auto ids = clap.ids();
    clapHost::EventList settings;
    settings.add (ids.at ("ON"), 0);
    settings.add (ids.at ("MODEL"), 2);
    settings.add (ids.at ("COLOR"), 0.31);
    settings.add (ids.at ("SPREAD"), 0.64);
    settings.add (ids.at ("DEPTH"), 0.93);
    settings.add (ids.at ("SPEED"), 0.47);
    settings.add (ids.at ("SYNC"), 1);
    return settings;
}

TEST (CrossFormatState, ClapStateRecallsTheSameSettingsInTheVst3AndTheLv2)
{
    clapHost::Instance clap;
    ASSERT_NE (clap.plugin, nullptr) << "could not load " << clapHost::library().path;
    clap.flush (awayFromTheDefaults (clap));
    const auto expected = clapTexts (clap);
    EXPECT_EQ (expected.at ("MODEL"), "BIPHA");
    EXPECT_EQ (expected.at ("SYNC"), "On");
    const auto saved = clap.saveState();
    ASSERT_FALSE (saved.empty());

    // The VST3 shows the same texts, and saves the block it was given, followed
    // by its format wrapper's own trailer (the host bypass).
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    setVst3ComponentState (*vst3, saved);
    EXPECT_EQ (vst3Texts (*vst3), expected);
    const auto resaved = vst3ComponentState (*vst3);
    ASSERT_GE (resaved.size(), saved.size());
    EXPECT_EQ (Bytes (resaved.begin(), resaved.begin() + (long) saved.size()), saved);
    EXPECT_NE (std::string (resaved.begin() + (long) saved.size(), resaved.end()).find ("JUCEPrivateData"), std::string::npos);

    // The LV2 takes the block under its state key and saves it back unchanged;
    // a fresh CLAP given what the LV2 saved shows the same texts.
    Lv2Instance lv2;
    ASSERT_NE (lv2.state, nullptr) << "could not instantiate " << LUMETO_LV2_URI;
    ASSERT_TRUE (lv2.save());
    ASSERT_FALSE (lv2.block().empty()) << "the LV2 stored no state block";
    lv2.setBlock (saved);
    ASSERT_TRUE (lv2.restore());
    ASSERT_TRUE (lv2.save());
    EXPECT_EQ (lv2.block(), saved);

    clapHost::Instance again;
    ASSERT_TRUE (again.loadState (lv2.block()));
    EXPECT_EQ (clapTexts (again), expected);
}

TEST (CrossFormatState, Vst3AndLv2StatesRecallTheSameSettingsInTheClap)
{
    // Set in the VST3 as its host sets parameters.
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    const std::map<juce::String, float> written { { "ON", 1.0f }, { "MODEL", 1.0f }, { "COLOR", 0.12f }, { "SPREAD", 0.88f },
                                                  { "DEPTH", 0.27f }, { "SPEED", 0.81f }, { "SYNC", 0.0f } };
    for (auto* parameter : vst3->getParameters())
        if (written.count (parameter->getName (64)) == 1)
            parameter->setValueNotifyingHost (written.at (parameter->getName (64)));
    const auto expected = vst3Texts (*vst3);
    EXPECT_EQ (expected.at ("MODEL"), "MF12");
    const auto fromVst3 = vst3ComponentState (*vst3);
    ASSERT_FALSE (fromVst3.empty());

    clapHost::Instance clap;
    ASSERT_NE (clap.plugin, nullptr);
    ASSERT_TRUE (clap.loadState (fromVst3));
    EXPECT_EQ (clapTexts (clap), expected);

    // The same settings through the LV2: restored there, saved by it, loaded by a fresh CLAP.
    Lv2Instance lv2;
    ASSERT_NE (lv2.state, nullptr);
    ASSERT_TRUE (lv2.save());
    lv2.setBlock (fromVst3);
    ASSERT_TRUE (lv2.restore());
    ASSERT_TRUE (lv2.save());
    clapHost::Instance fromLv2;
    ASSERT_TRUE (fromLv2.loadState (lv2.block()));
    EXPECT_EQ (clapTexts (fromLv2), expected);
}

} // namespace
