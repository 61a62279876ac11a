# The plug-in, its shared code (processor, editor and the JUCE modules, compiled
# once), the render tool and the tests that need the processor.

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

# A small host of our own on the VST3 and CLAP interfaces alone, built for Linux
# and for Windows from one source, so each format's output can be compared byte
# for byte between the two systems (tests/windows).
if(LUMETO_CLAP_BUILT AND NOT LUMETO_HOSTS_FROM AND (LUMETO_BUILD_TESTS OR MINGW))
    add_executable(lumeto-host-render ${CMAKE_SOURCE_DIR}/tests/hosts/HostRenderMain.cpp)
    target_include_directories(lumeto-host-render PRIVATE
        ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK
        ${LUMETO_CLAP_SOURCE}/clap-libs/clap/include)
    target_compile_options(lumeto-host-render PRIVATE ${LUMETO_WARNINGS})
    if(WIN32)
        target_link_libraries(lumeto-host-render PRIVATE shell32)
    else()
        target_link_libraries(lumeto-host-render PRIVATE ${CMAKE_DL_LIBS})
    endif()
endif()

# What the framework writes into the LV2 bundle, mended so that it validates and
# hosts read it as meant (Debian's JUCE 7 also writes the scale points of a stepped
# parameter as normalised values, which select the wrong model in a host's menu).
if(TARGET Lumeto_LV2)
    add_executable(lumeto-lv2-mend ${CMAKE_SOURCE_DIR}/tools/lv2/MendBundle.cpp)
    target_compile_options(lumeto-lv2-mend PRIVATE ${LUMETO_WARNINGS})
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

add_executable(lumeto-render ${CMAKE_SOURCE_DIR}/tools/render/RenderMain.cpp)
lumeto_link_shared_code(lumeto-render)
if(WIN32)
    # The command line in UTF-16 (CommandLineToArgvW).
    target_link_libraries(lumeto-render PRIVATE shell32)
endif()

add_executable(lumeto-screen-sheet ${CMAKE_SOURCE_DIR}/tools/screen/ScreenSheetMain.cpp)
lumeto_link_shared_code(lumeto-screen-sheet)

# The factory presets, from the one table in the plug-in, as the LV2 bundle lists
# them (written into it after each build, as the framework rewrites its manifest)
# and as VST3 preset files (in build/vst3-presets; the run command and the package
# install them where VST3 hosts look).
set(LUMETO_VST3_PRESETS ${CMAKE_BINARY_DIR}/vst3-presets)
add_executable(lumeto-preset-files ${CMAKE_SOURCE_DIR}/tools/presets/PresetFilesMain.cpp)
lumeto_link_shared_code(lumeto-preset-files)
target_compile_definitions(lumeto-preset-files PRIVATE LUMETO_LV2_URI="${LUMETO_LV2_URI}")
if(TARGET Lumeto_LV2)
    add_dependencies(Lumeto_LV2 lumeto-preset-files)
    add_custom_command(TARGET Lumeto_LV2 POST_BUILD
        COMMAND lumeto-preset-files --lv2 "$<TARGET_FILE_DIR:Lumeto_LV2>" --vst3 ${LUMETO_VST3_PRESETS}
        VERBATIM)
endif()

# What the tests exercise, by name: the plug-ins and programs of this tree. Tests
# read it through LUMETO_TESTED (tests/common/TestedProducts.h), so no path is
# compiled into a test and a test program can check another tree's plug-ins.
set(LUMETO_TESTED_FILE ${CMAKE_BINARY_DIR}/tested-products.txt)
set(LUMETO_TESTED_ENVIRONMENT "LUMETO_TESTED=${LUMETO_TESTED_FILE}")
set(LUMETO_TESTED_CLAP "")
if(LUMETO_CLAP_BUILT)
    set(LUMETO_TESTED_CLAP "clap=$<TARGET_FILE:Lumeto_CLAP>\n")
endif()
set(LUMETO_TESTED_HOST "")
if(TARGET lumeto-host-render)
    set(LUMETO_TESTED_HOST "host-render=$<TARGET_FILE:lumeto-host-render>\n")
endif()
file(GENERATE OUTPUT ${LUMETO_TESTED_FILE} CONTENT
"vst3=${CMAKE_BINARY_DIR}/Lumeto_artefacts/$<CONFIG>/VST3/Lumeto.vst3
lv2=${CMAKE_BINARY_DIR}/Lumeto_artefacts/$<CONFIG>/LV2/Lumeto.lv2
${LUMETO_TESTED_CLAP}${LUMETO_TESTED_HOST}render=$<TARGET_FILE:lumeto-render>
standalone=$<TARGET_FILE:Lumeto_Standalone>
screen-sheet=$<TARGET_FILE:lumeto-screen-sheet>
vst3-presets=${LUMETO_VST3_PRESETS}
source=${CMAKE_SOURCE_DIR}
locales=${CMAKE_BINARY_DIR}/test-locales
")

# The Windows build's tests run its programs under Wine on the build machine and
# compare them with a Linux tree's (scripts/test-windows.sh).
if(MINGW)
    include(cmake/WindowsTests.cmake)
endif()

if(LUMETO_BUILD_TESTS)
    file(GLOB LUMETO_PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/*.cpp)
    add_executable(lumeto_plugin_tests ${LUMETO_PLUGIN_TEST_SOURCES})
    lumeto_link_shared_code(lumeto_plugin_tests)
    target_link_libraries(lumeto_plugin_tests PRIVATE GTest::gtest)
    # The test files share the framework's headers, which take most of each
    # file's compile: compiled six to a unit, they are read a third as often.
    set_target_properties(lumeto_plugin_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    # It replaces the global allocator for the whole program; on its own, where
    # the compiler does not see the replacement beside the code that allocates.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/AllocationTests.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    add_dependencies(lumeto_plugin_tests lumeto-render lumeto-screen-sheet)

    # A locale with a decimal comma for the number-reading tests, built from Debian's
    # locale sources into the build tree (the system's locales stay untouched).
    set(LUMETO_TEST_LOCALES ${CMAKE_BINARY_DIR}/test-locales)
    add_custom_command(OUTPUT ${LUMETO_TEST_LOCALES}/de_DE.UTF-8/LC_NUMERIC
        COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMETO_TEST_LOCALES}
        COMMAND localedef -i de_DE -f UTF-8 -c ${LUMETO_TEST_LOCALES}/de_DE.UTF-8
        VERBATIM)
    add_custom_target(lumeto_test_locales DEPENDS ${LUMETO_TEST_LOCALES}/de_DE.UTF-8/LC_NUMERIC)
    add_dependencies(lumeto_plugin_tests lumeto_test_locales)
    # gtest_discover_tests passes on only the first of a list of variables, so
    # everything a test needs to find goes through the one file.
    gtest_discover_tests(lumeto_plugin_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}" TIMEOUT 300)
endif()

if(LUMETO_BUILD_BENCH)
    file(GLOB LUMETO_BENCH_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/plugin/*.cpp)
    if(LUMETO_BENCH_PLUGIN_SOURCES)
        add_executable(lumeto_bench_plugin ${LUMETO_BENCH_PLUGIN_SOURCES})
        lumeto_link_shared_code(lumeto_bench_plugin)
        target_link_libraries(lumeto_bench_plugin PRIVATE benchmark::benchmark)
    endif()
endif()

# The LV2 bundle passes lv2_validate against the LV2 vocabularies Debian installs.
if(LUMETO_BUILD_TESTS)
    add_test(NAME Lv2BundleValidates
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/lv2-validate.sh
                ${CMAKE_BINARY_DIR}/Lumeto_artefacts/$<CONFIG>/LV2/Lumeto.lv2)
    set_tests_properties(Lv2BundleValidates PROPERTIES TIMEOUT 120)
endif()

# The LV2 bundle in a small host of our own on lilv: the Model menu's scale points,
# the values the host learns, and the tempo lock with and without a beat position.
if(LUMETO_BUILD_TESTS)
    pkg_check_modules(LUMETO_LILV IMPORTED_TARGET lilv-0)
    if(LUMETO_LILV_FOUND)
        add_executable(lumeto_lv2host_tests ${CMAKE_SOURCE_DIR}/tests/lv2host/Lv2HostTests.cpp)
        target_include_directories(lumeto_lv2host_tests PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(lumeto_lv2host_tests PRIVATE PkgConfig::LUMETO_LILV GTest::gtest GTest::gtest_main)
        target_compile_options(lumeto_lv2host_tests PRIVATE ${LUMETO_WARNINGS})
        add_dependencies(lumeto_lv2host_tests Lumeto_LV2 lumeto-render)
        gtest_discover_tests(lumeto_lv2host_tests DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}" TIMEOUT 300)
    else()
        message(WARNING "lilv not found (Debian's liblilv-dev): the LV2 host tests are not built")
    endif()
endif()

# Programs that load the VST3 and LV2 bundles through the framework's hosting
# classes (the hosting tests, the hosted stress run, the side-by-side benchmark).
# Since the formats are binary interfaces, the programs built here can also drive
# another tree's plug-ins: a tree configured with LUMETO_HOSTS_FROM set to the
# build tree of another framework version runs that tree's hosting programs on its
# own plug-ins instead of compiling the framework's hosting classes once more.
set(LUMETO_HOSTS_FROM "" CACHE PATH "A build tree whose hosting programs test this tree's plug-ins")
if(LUMETO_HOSTS_FROM)
    set(LUMETO_HOSTING_PROGRAMS ${LUMETO_HOSTS_FROM})
else()
    set(LUMETO_HOSTING_PROGRAMS ${CMAKE_BINARY_DIR})

    # The framework's hosting classes, compiled once into a library that every
    # hosting program links; each takes its include paths and definitions.
    add_library(lumeto_hosting STATIC)
    target_compile_definitions(lumeto_hosting PUBLIC
        JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
        JUCER_ENABLE_GPL_MODE=1 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
        JUCE_STANDALONE_APPLICATION=0 JUCE_MODAL_LOOPS_PERMITTED=1)
    # It hosts what is tested and is not tested itself: optimised lightly (so
    # without the framework's recommended -O3), it compiles in two thirds of the time.
    target_link_libraries(lumeto_hosting PRIVATE juce::juce_audio_processors PUBLIC ${LUMETO_JUCE_IMAGE_LIBS})
    target_compile_options(lumeto_hosting PRIVATE -O1)
endif()

function(lumeto_add_hosting_program target source)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE lumeto_hosting)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} $<TARGET_PROPERTY:lumeto_hosting,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:lumeto_hosting,COMPILE_DEFINITIONS>
        LUMETO_LV2_URI="${LUMETO_LV2_URI}")
    target_compile_options(${target} PRIVATE ${LUMETO_WARNINGS})
endfunction()

# A source file of such a program that hosts the CLAP in our own CLAP host gets
# the CLAP headers.
function(lumeto_use_clap_host target source)
    set_property(SOURCE ${source} APPEND PROPERTY INCLUDE_DIRECTORIES ${LUMETO_CLAP_SOURCE}/clap-libs/clap/include)
    set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS LUMETO_WITH_CLAP_HOST=1)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()

# Lumeto's processor, VST3 and LV2 timed beside the phasers Debian ships
# (scripts/install-peers.sh installs them); not a test: the numbers depend on the
# machine. It hosts the VST3 and runs the processor in one process, so it builds
# the plug-in's code with the hosting classes' copy of the framework; built only
# on request (cmake --build build --target lumeto_bench_peers).
if(LUMETO_BUILD_BENCH AND LUMETO_LILV_FOUND AND NOT LUMETO_HOSTS_FROM)
    lumeto_add_hosting_program(lumeto_bench_peers ${CMAKE_SOURCE_DIR}/bench/peers/SideBySideBench.cpp)
    set_target_properties(lumeto_bench_peers PROPERTIES EXCLUDE_FROM_ALL ON)
    file(GLOB LUMETO_BENCH_PLUGIN_SOURCES CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/plugin/*.cpp ${CMAKE_SOURCE_DIR}/editor/*.cpp ${CMAKE_SOURCE_DIR}/display/*.cpp)
    target_sources(lumeto_bench_peers PRIVATE ${LUMETO_BENCH_PLUGIN_SOURCES} ${LUMETO_READER_SOURCES})
    target_link_libraries(lumeto_bench_peers PRIVATE lumeto_dsp LumetoAssets PkgConfig::LUMETO_LILV)
    add_dependencies(lumeto_bench_peers Lumeto_VST3 Lumeto_LV2)
endif()

# Stress: the processor driven as a careless host would, from several threads, with
# its window opening and closing (also built with ThreadSanitizer by
# scripts/build-tsan.sh); and the bundles through the hosting classes. Each run
# ends on its work done (units of about ten seconds of an idle 2-core machine), so
# a loaded machine takes longer and reaches the same verdict. Each keeps two or
# more threads busy, so no two run side by side; they start first (a high cost),
# so the short tests fill the other core meanwhile instead of waiting for them to
# run one after another at the end.
set(LUMETO_STRESS_AMOUNT 2.5 CACHE STRING "How much work CTest's processor stress run does (units of about ten idle seconds)")
set(LUMETO_HOSTED_STRESS_AMOUNT 1 CACHE STRING "How much work CTest's hosted stress run does for each format")
if(LUMETO_BUILD_TESTS)
    add_executable(lumeto_stress ${CMAKE_SOURCE_DIR}/tests/stress/StressProcessor.cpp)
    lumeto_link_shared_code(lumeto_stress)
    add_test(NAME StressProcessor COMMAND lumeto_stress --amount ${LUMETO_STRESS_AMOUNT} --seed 1)
    set_tests_properties(StressProcessor PROPERTIES TIMEOUT 600 RESOURCE_LOCK lumeto_stress COST 1000)

    # The stress run pumps the message loop, which the hosted formats need.
    if(NOT LUMETO_HOSTS_FROM)
        lumeto_add_hosting_program(lumeto_stress_hosted ${CMAKE_SOURCE_DIR}/tests/stress/StressHosted.cpp)
        if(LUMETO_CLAP_BUILT)
            lumeto_use_clap_host(lumeto_stress_hosted ${CMAKE_SOURCE_DIR}/tests/stress/StressHosted.cpp)
        endif()
    endif()
    add_test(NAME StressHosted
        COMMAND ${LUMETO_HOSTING_PROGRAMS}/lumeto_stress_hosted --amount ${LUMETO_HOSTED_STRESS_AMOUNT} --seed 1)
    set_tests_properties(StressHosted PROPERTIES TIMEOUT 600 RESOURCE_LOCK lumeto_stress COST 1000
        ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
endif()

# The Standalone application in a real window under Xvfb: the window appears and is
# painted. The script waits for states only, under one limit against a hang;
# CTest's limit is above it.
if(LUMETO_BUILD_TESTS)
    add_test(NAME StandaloneWindow
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/standalone-smoke.sh $<TARGET_FILE:Lumeto_Standalone>
                ${CMAKE_BINARY_DIR}/standalone-screenshot.png)
    set_tests_properties(StandaloneWindow PROPERTIES TIMEOUT 300 ENVIRONMENT LUMETO_SMOKE_LIMIT=240)

    # Without a mouse: a window manager (openbox) focuses the window, real key
    # presses through the X server go round the controls; the screen and the
    # state the application saves are checked.
    find_package(X11 REQUIRED)
    add_executable(lumeto_standalone_keyboard_tests ${CMAKE_SOURCE_DIR}/tests/standalone/StandaloneKeyboardTests.cpp)
    lumeto_link_shared_code(lumeto_standalone_keyboard_tests)
    target_link_libraries(lumeto_standalone_keyboard_tests PRIVATE GTest::gtest X11::X11 X11::Xtst)
    add_dependencies(lumeto_standalone_keyboard_tests Lumeto_Standalone)
    add_test(NAME StandaloneKeyboard
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:lumeto_standalone_keyboard_tests>)
    set_tests_properties(StandaloneKeyboard PROPERTIES TIMEOUT 300 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
endif()

# The window read and operated through the accessibility bus, and by Orca.
if(LUMETO_BUILD_TESTS)
    include(cmake/ReaderTests.cmake)
endif()

# The CLAP in a small host of our own on the CLAP headers, beside the processor it
# must play exactly as.
if(LUMETO_BUILD_TESTS AND LUMETO_CLAP_BUILT)
    add_executable(lumeto_clap_host_tests ${CMAKE_SOURCE_DIR}/tests/claphost/ClapHostTests.cpp)
    lumeto_link_shared_code(lumeto_clap_host_tests)
    target_include_directories(lumeto_clap_host_tests PRIVATE ${LUMETO_CLAP_SOURCE}/clap-libs/clap/include)
    target_link_libraries(lumeto_clap_host_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
    add_dependencies(lumeto_clap_host_tests Lumeto_CLAP lumeto-render)
    gtest_discover_tests(lumeto_clap_host_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}" TIMEOUT 300)

    # Its window in a real X server of its own with a 24-bit screen.
    find_package(X11 REQUIRED)
    add_executable(lumeto_clap_window_tests ${CMAKE_SOURCE_DIR}/tests/claphost/ClapWindowTests.cpp)
    lumeto_link_shared_code(lumeto_clap_window_tests)
    target_include_directories(lumeto_clap_window_tests PRIVATE ${LUMETO_CLAP_SOURCE}/clap-libs/clap/include)
    target_link_libraries(lumeto_clap_window_tests PRIVATE GTest::gtest X11::X11 X11::Xtst ${CMAKE_DL_LIBS})
    add_dependencies(lumeto_clap_window_tests Lumeto_CLAP)
    add_test(NAME ClapWindow
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:lumeto_clap_window_tests>)
    set_tests_properties(ClapWindow PROPERTIES TIMEOUT 300 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
endif()

# The VST3 and LV2 bundles loaded through the framework's hosting classes.
if(LUMETO_BUILD_TESTS)
    if(NOT LUMETO_HOSTS_FROM)
        lumeto_add_hosting_program(lumeto_hosting_tests ${CMAKE_SOURCE_DIR}/tests/hosting/HostedPluginTests.cpp)
        target_link_libraries(lumeto_hosting_tests PRIVATE GTest::gtest)
        # One state moved between the CLAP, the VST3 and the LV2.
        if(LUMETO_CLAP_BUILT AND LUMETO_LILV_FOUND)
            target_sources(lumeto_hosting_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/hosting/CrossFormatStateTests.cpp)
            lumeto_use_clap_host(lumeto_hosting_tests ${CMAKE_SOURCE_DIR}/tests/hosting/CrossFormatStateTests.cpp)
            target_link_libraries(lumeto_hosting_tests PRIVATE PkgConfig::LUMETO_LILV)
        endif()
    endif()
    add_test(NAME HostedPlugin COMMAND ${LUMETO_HOSTING_PROGRAMS}/lumeto_hosting_tests)
    set_tests_properties(HostedPlugin PROPERTIES TIMEOUT 600 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
endif()

# The VST3 in a small host of our own on the VST3 interfaces alone, which records
# what the plug-in asks of its host (restartComponent's flags, which the
# framework's hosting classes keep to themselves). Like the programs above it is
# built once and run on the other tree's plug-ins too.
if(LUMETO_BUILD_TESTS)
    if(NOT LUMETO_HOSTS_FROM)
        add_executable(lumeto_vst3host_tests ${CMAKE_SOURCE_DIR}/tests/vst3host/Vst3HostTests.cpp)
        target_include_directories(lumeto_vst3host_tests PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(lumeto_vst3host_tests PRIVATE juce::juce_vst3_headers GTest::gtest ${CMAKE_DL_LIBS})
        target_compile_options(lumeto_vst3host_tests PRIVATE ${LUMETO_WARNINGS})
        add_dependencies(lumeto_vst3host_tests Lumeto_VST3)
    endif()
    add_test(NAME Vst3Host COMMAND ${LUMETO_HOSTING_PROGRAMS}/lumeto_vst3host_tests)
    set_tests_properties(Vst3Host PROPERTIES TIMEOUT 300 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
endif()

# The screen-reader backend loads the D-Bus library at run time: no plug-in and
# not the Standalone names it among the libraries it needs to load.
if(LUMETO_BUILD_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(LUMETO_LINKED_PRODUCTS $<TARGET_FILE:Lumeto_Standalone>
        ${CMAKE_BINARY_DIR}/Lumeto_artefacts/$<CONFIG>/VST3/Lumeto.vst3
        ${CMAKE_BINARY_DIR}/Lumeto_artefacts/$<CONFIG>/LV2/Lumeto.lv2)
    if(LUMETO_CLAP_BUILT)
        list(APPEND LUMETO_LINKED_PRODUCTS $<TARGET_FILE:Lumeto_CLAP>)
    endif()
    add_test(NAME ProductsLoadWithoutDBus
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cmake/links-no-dbus.sh ${LUMETO_LINKED_PRODUCTS})
    set_tests_properties(ProductsLoadWithoutDBus PROPERTIES TIMEOUT 60)
endif()

# The files built for AVX2 must give the linker nothing that baseline files use
# too, or a processor without AVX2 could be handed their code.
if(LUMETO_BUILD_TESTS AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    add_test(NAME WideObjectsShareNoCode
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cmake/wide-objects-share-nothing.sh
                $<TARGET_OBJECTS:lumeto_dsp> $<TARGET_OBJECTS:Lumeto>)
    set_tests_properties(WideObjectsShareNoCode PROPERTIES TIMEOUT 120)
endif()

# A checkout reached through a symbolic link configures into a tree that ninja
# takes as up to date (once, every file the regeneration depends on had to exist
# under the name ninja reads). Checked in one tree: it is about the build itself.
if(LUMETO_BUILD_TESTS AND NOT LUMETO_HOSTS_FROM)
    add_test(NAME ConfiguresThroughASymbolicLink
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cmake/configure-through-link.sh ${CMAKE_SOURCE_DIR} -DJUCE_DIR=${JUCE_DIR})
    set_tests_properties(ConfiguresThroughASymbolicLink PROPERTIES TIMEOUT 300)
endif()
