# A program built with sanitizers around the plug-in's own code and its own copy of
# JUCE: the state fuzzer and the ThreadSanitizer stress run. Each lives in a separate
# clang build of its own (scripts/build-fuzzer.sh, scripts/build-tsan.sh).
find_package(JUCE CONFIG REQUIRED)
include(cmake/JuceVersions.cmake)
include(cmake/Assets.cmake)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The sanitizer builds need clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

# lumeto_add_sanitized_program(target main.cpp COMPILE flags... LINK flags...)
function(lumeto_add_sanitized_program target main)
    cmake_parse_arguments(PARSE_ARGV 2 SAN "" "" "COMPILE;LINK")
    file(GLOB plugin_sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/plugin/*.cpp
        ${CMAKE_SOURCE_DIR}/editor/*.cpp
        ${CMAKE_SOURCE_DIR}/display/*.cpp)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        file(GLOB reader_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/editor/accessibility/*.cpp)
        list(APPEND plugin_sources ${reader_sources})
    endif()

    add_executable(${target} ${main} ${plugin_sources})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE
        JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCER_ENABLE_GPL_MODE=1 JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0 JUCE_MODAL_LOOPS_PERMITTED=0 JUCE_STANDALONE_APPLICATION=0
        JUCE_CHECK_MEMORY_LEAKS=0)
    target_compile_options(${target} PRIVATE ${SAN_COMPILE})
    target_link_options(${target} PRIVATE ${SAN_LINK})
    target_link_libraries(${target} PRIVATE
        lumeto_dsp
        juce::juce_audio_processors
        ${LUMETO_JUCE_IMAGE_LIBS})
    target_link_libraries(${target} PRIVATE LumetoAssets)

    # The framework's window and audio-buffer code keeps every sanitizer but is not
    # optimised: with the sanitizers' checks in, optimising it takes two to three
    # times as long to compile, while the runs spend little time there. The code a
    # state and the parameters go through (core, events, data structures, the
    # processor's parameter state) stays optimised, as the runs live in it.
    set(framework_sources "")
    foreach(module juce_graphics juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_devices
                   juce_audio_formats juce_audio_utils)
        if(TARGET juce::${module})
            get_target_property(sources juce::${module} INTERFACE_SOURCES)
            if(sources)
                list(APPEND framework_sources ${sources})
            endif()
        endif()
    endforeach()
    set_property(SOURCE ${framework_sources} APPEND PROPERTY COMPILE_OPTIONS -O0)
endfunction()
