# The build differences between Debian's JUCE 7 and JUCE 8, in one place (the code's
# differences live in plugin/JuceCompat.h).
if(MINGW)
    # Debian's JUCE 7 assembled for MinGW (cmake/MingwJuce.cmake) compiles the image
    # libraries in, as the framework does on Windows.
    set(LUMETO_JUCE_IMAGE_LIBS "")
    set(LUMETO_DEFINE_LV2_URI OFF)
elseif(JUCE_VERSION VERSION_LESS 8)
    # Debian's JUCE 7 decodes images with the system's libpng and libjpeg, through a
    # target of its own, and overrides the LV2URI option of juce_add_plugin.
    set(LUMETO_JUCE_IMAGE_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    set(LUMETO_DEFINE_LV2_URI ON)
else()
    # JUCE 8 carries its own copies of libpng and libjpeg; it is told to use the
    # system's instead, as Debian's JUCE 7 does, so no program or plug-in embeds a
    # second copy of either and both versions decode the artwork alike.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LUMETO_SYSTEM_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
    add_library(lumeto_system_image_libs INTERFACE)
    target_compile_definitions(lumeto_system_image_libs INTERFACE JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0)
    target_link_libraries(lumeto_system_image_libs INTERFACE PkgConfig::LUMETO_SYSTEM_IMAGE_LIBS)
    set(LUMETO_JUCE_IMAGE_LIBS lumeto_system_image_libs)
    set(LUMETO_DEFINE_LV2_URI OFF)
endif()
