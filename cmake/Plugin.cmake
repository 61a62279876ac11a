# The plug-in: its shared code (processor, editor and display with the JUCE
# modules, compiled once), its formats and what its bundles are built with. The
# programs that link the shared code are in tools/, tests/ and bench/.

if(MINGW)
    include(cmake/MingwJuce.cmake)
endif()
find_package(JUCE CONFIG REQUIRED)
include(cmake/JuceVersions.cmake)

# FLAC and Ogg Vorbis for the render tool's input and the Standalone: the system's
# libraries, which Debian's JUCE 7 uses; a Windows build compiles the framework's
# own copies in.
add_library(lumeto_codecs INTERFACE)
if(MINGW)
    # zlib, which Debian's JUCE 7 takes from the system, from libz-mingw-w64-dev;
    # with const input pointers, as the embedded PNG library expects of it.
    target_link_libraries(juce_core INTERFACE z)
    target_compile_definitions(juce_core INTERFACE ZLIB_CONST)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LUMETO_CODECS IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
    if(NOT LUMETO_CODECS_FOUND)
        message(FATAL_ERROR "FLAC and Ogg Vorbis not found by pkg-config (Debian's libflac-dev and libvorbis-dev)")
    endif()
    target_link_libraries(lumeto_codecs INTERFACE PkgConfig::LUMETO_CODECS)
endif()

set(LUMETO_LV2_URI "https://lumeto.audio/plugins/lumeto")

# No LV2 on Windows: the framework writes the bundle's description with a helper
# program that runs where the plug-in runs, and LV2 hosts there are rare.
set(LUMETO_FORMATS VST3 Standalone)
if(NOT WIN32)
    list(APPEND LUMETO_FORMATS LV2)
    include(cmake/Lv2Client.cmake)
endif()
if(APPLE)
    list(APPEND LUMETO_FORMATS AU)
endif()

juce_add_plugin(Lumeto
    PRODUCT_NAME "Lumeto"
    COMPANY_NAME "Lumeto"
    COMPANY_WEBSITE "https://lumeto.audio"
    COMPANY_EMAIL "mailto:support@lumeto.audio"
    BUNDLE_ID "audio.lumeto.lumeto"
    PLUGIN_MANUFACTURER_CODE Lmto
    PLUGIN_CODE Lmph
    FORMATS ${LUMETO_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Modulation
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX LumetoAU
    LV2URI "${LUMETO_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME Lumeto)

file(GLOB LUMETO_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/plugin/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/display/*.cpp)
# The screen-reader backend for Linux's accessibility bus (AT-SPI 2); it loads the
# D-Bus library when a reader runs, so nothing links it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    file(GLOB LUMETO_READER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/editor/accessibility/*.cpp)
    list(APPEND LUMETO_PLUGIN_SOURCES ${LUMETO_READER_SOURCES})
endif()
target_sources(Lumeto PRIVATE ${LUMETO_PLUGIN_SOURCES})

# The Standalone's application and window are our own (plugin/standalone), in
# its program only.
if(TARGET Lumeto_Standalone)
    file(GLOB LUMETO_STANDALONE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/standalone/*.cpp)
    target_sources(Lumeto_Standalone PRIVATE ${LUMETO_STANDALONE_SOURCES})
    target_compile_definitions(Lumeto_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

include(cmake/Assets.cmake)
target_link_libraries(Lumeto PUBLIC LumetoAssets)

# The typeface's licence travels with the binaries, inside each bundle.
if(EXISTS "${LUMETO_FONT_LICENSE_FILE}")
    foreach(format VST3 LV2 Standalone AU)
        if(TARGET Lumeto_${format})
            add_custom_command(TARGET Lumeto_${format} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -E copy "${LUMETO_FONT_LICENSE_FILE}"
                        "$<TARGET_FILE_DIR:Lumeto_${format}>/LeagueSpartan-LICENSE.txt"
                VERBATIM)
        endif()
    endforeach()
endif()

target_compile_definitions(Lumeto
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCER_ENABLE_GPL_MODE=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Where the framework would override the LV2URI option, define the URI directly so
# the bundle carries our own, stable one.
if(LUMETO_DEFINE_LV2_URI)
    target_compile_definitions(Lumeto PUBLIC JucePlugin_LV2URI="${LUMETO_LV2_URI}")
endif()

target_link_libraries(Lumeto
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_gui_basics
        lumeto_codecs
    PUBLIC
        lumeto_dsp
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_include_directories(Lumeto PUBLIC ${CMAKE_SOURCE_DIR})

# With JUCE 8, the system's image libraries (Debian's JUCE 7 brings them itself).
if(NOT JUCE_VERSION VERSION_LESS 8)
    target_link_libraries(Lumeto PRIVATE ${LUMETO_JUCE_IMAGE_LIBS})
endif()

include(cmake/Clap.cmake)

# The LV2's window also as a GTK 3 widget of its own, for GTK 3 hosts that cannot
# embed an X11 window (GTK is looked up in the host, never linked).
if(TARGET Lumeto_LV2)
    target_sources(Lumeto_LV2 PRIVATE ${CMAKE_SOURCE_DIR}/plugin/Lv2Gtk3Ui.cpp)
    target_link_libraries(Lumeto_LV2 PRIVATE ${CMAKE_DL_LIBS})
endif()

# What the framework writes into the LV2 bundle, mended so that it validates and
# hosts read it as meant (Debian's JUCE 7 also writes the scale points of a stepped
# parameter as normalised values, which select the wrong model in a host's menu).
# (The program is built in tools/lv2; a bundle's build steps belong to its target.)
if(TARGET Lumeto_LV2)
    add_dependencies(Lumeto_LV2 lumeto-lv2-mend)
    add_custom_command(TARGET Lumeto_LV2 POST_BUILD
        COMMAND lumeto-lv2-mend "$<TARGET_FILE_DIR:Lumeto_LV2>"
        VERBATIM)
endif()

# Programs that drive the processor directly link the plug-in's shared code, so
# JUCE is compiled once. They take its include paths and definitions as well.
function(lumeto_link_shared_code target)
    target_link_libraries(${target} PRIVATE Lumeto lumeto_codecs)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Lumeto,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Lumeto,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${LUMETO_WARNINGS})
endfunction()

# The factory presets, from the one table in the plug-in, as the LV2 bundle lists
# them (written into it after each build, as the framework rewrites its manifest)
# and as VST3 preset files (in build/vst3-presets; the run command and the package
# install them where VST3 hosts look).
# (The program is built in tools/presets.)
set(LUMETO_VST3_PRESETS ${CMAKE_BINARY_DIR}/vst3-presets)
if(TARGET Lumeto_LV2)
    add_dependencies(Lumeto_LV2 lumeto-preset-files)
    add_custom_command(TARGET Lumeto_LV2 POST_BUILD
        COMMAND lumeto-preset-files --lv2 "$<TARGET_FILE_DIR:Lumeto_LV2>" --vst3 ${LUMETO_VST3_PRESETS}
        VERBATIM)
endif()

