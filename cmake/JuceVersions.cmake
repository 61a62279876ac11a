# The build differences between Debian's JUCE 7 and JUCE 8, in one place (the code's
# differences live in plugin/JuceCompat.h).
if(JUCE_VERSION VERSION_LESS 8)
    # Debian's JUCE 7 decodes images with the system's libpng and libjpeg, through a
    # target of its own, and overrides the LV2URI option of juce_add_plugin.
    set(LUMETO_JUCE_IMAGE_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    set(LUMETO_DEFINE_LV2_URI ON)
else()
    set(LUMETO_JUCE_IMAGE_LIBS "")
    set(LUMETO_DEFINE_LV2_URI OFF)
endif()
