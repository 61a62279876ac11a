// The CLAP's preset-discovery factory, through the CLAP extension's custom-factory
// hook: one provider that declares the factory presets as content inside the
// plug-in, each with its name as the key a host loads it by.

#if LUMETO_WITH_CLAP

#include "plugin/FactoryPresets.h"

#include <clap/clap.h>

#include <cstring>

namespace
{

// Serves the factory presets to a CLAP host in stages. The host asks for the factory by id, reads
// its one descriptor and has create build a provider around the host's indexer. Then init declares
// a location inside the plug-in, and getMetadata walks the preset table for that location. Each
// callback is a plain C function, so per-provider state travels through provider_data, and destroy
// ends it.
constexpr const char* pluginId = "audio.lumeto.lumeto";

const clap_preset_discovery_provider_descriptor_t providerDescriptor {
    CLAP_VERSION_INIT, "audio.lumeto.lumeto.factory-presets", "Lumeto factory presets", "Lumeto"
};

struct Provider
{
    clap_preset_discovery_provider_t provider {};
    // Borrowed from the host: create stores it, init calls through it, and destroy leaves it
    // alone.
    const clap_preset_discovery_indexer_t* indexer = nullptr;
};

bool init (const clap_preset_discovery_provider_t* provider)
{
    const auto& self = *static_cast<const Provider*> (provider->provider_data);
    const clap_preset_discovery_location_t location {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Lumeto factory presets", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr
    };
    return self.indexer->declare_location (self.indexer, &location);
}

void destroy (const clap_preset_discovery_provider_t* provider)
{
    // The host holds a pointer to the inner struct, so the allocation is found again through
    // provider_data, which create pointed at the whole Provider.
    delete static_cast<const Provider*> (provider->provider_data);
}

bool getMetadata (const clap_preset_discovery_provider_t*, uint32_t locationKind, const char* location,
                  const clap_preset_discovery_metadata_receiver_t* receiver)
{
    // Matches what init declared: a location inside the plug-in has no path, so a non-null one is
    // refused.
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr)
        return false;

    const clap_universal_plugin_id_t id { "clap", pluginId };
    for (const auto& preset : lumeto::factoryPresets)
    {
        // The name is passed twice, as display name and as load key; findFactoryPreset compares
        // exactly, so a changed name is a changed key. A false return ends the walk early, which
        // still counts as success below.
        if (! receiver->begin_preset (receiver, preset.name, preset.name))
            break;
        receiver->add_plugin_id (receiver, &id);
        receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        receiver->add_creator (receiver, "Lumeto");
        receiver->set_description (receiver, preset.purpose);
        receiver->add_feature (receiver, CLAP_PLUGIN_FEATURE_PHASER);
    }
    return true;
}

const void* getExtension (const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

uint32_t count (const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* getDescriptor (const clap_preset_discovery_factory_t*, uint32_t index)
{
    // Must agree with count: index 0 is valid, anything higher gets null.
    return index == 0 ? &providerDescriptor : nullptr;
}

const clap_preset_discovery_provider_t* create (const clap_preset_discovery_factory_t*,
                                                const clap_preset_discovery_indexer_t* indexer, const char* providerId)
{
    if (indexer == nullptr || providerId == nullptr || std::strcmp (providerId, providerDescriptor.id) != 0)
        return nullptr;
    auto* self = new Provider;
    self->indexer = indexer;
    self->provider = { &providerDescriptor, self, init, destroy, getMetadata, getExtension };
    return &self->provider;
}

const clap_preset_discovery_factory_t factory { count, getDescriptor, create };

} // namespace

// Called by the extension's entry for every factory a host asks for beyond the
// plug-in factory.
const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory (const char* factoryId)
{
    // Both ids get the same factory, so a host that knows just the compat id finds the presets
    // too.
    if (std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &factory;
    return nullptr;
}

#endif
