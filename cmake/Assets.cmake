# The artwork and typeface, compiled in as binary data (namespace LumetoAssets,
# header LumetoAssets.h). The typeface comes from Debian's fonts-league-spartan;
# point LUMETO_FONT_FILE at another copy of League Spartan Medium elsewhere.
set(LUMETO_FONT_FILE "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Medium.otf"
    CACHE FILEPATH "League Spartan Medium, compiled into the plug-in")
set(LUMETO_FONT_LICENSE_FILE "/usr/share/doc/fonts-league-spartan/copyright"
    CACHE FILEPATH "The typeface's licence, copied beside the built plug-ins")

if(NOT EXISTS "${LUMETO_FONT_FILE}")
    message(FATAL_ERROR "League Spartan Medium not found at ${LUMETO_FONT_FILE}: install fonts-league-spartan or set LUMETO_FONT_FILE")
endif()

file(GLOB LUMETO_ASSET_FILES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/assets/*.png
    ${CMAKE_SOURCE_DIR}/assets/*.jpg)

if(NOT TARGET LumetoAssets)
    # A copy under a fixed name, so the compiled-in symbol does not depend on where
    # the font came from.
    configure_file("${LUMETO_FONT_FILE}" "${CMAKE_BINARY_DIR}/fonts/LeagueSpartanMedium.otf" COPYONLY)
    juce_add_binary_data(LumetoAssets
        HEADER_NAME LumetoAssets.h
        NAMESPACE LumetoAssets
        SOURCES ${LUMETO_ASSET_FILES} "${CMAKE_BINARY_DIR}/fonts/LeagueSpartanMedium.otf")
    # The LV2 module is a shared object, so everything linked into it must be PIC.
    set_target_properties(LumetoAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
