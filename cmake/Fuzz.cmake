find_package(JUCE CONFIG REQUIRED)
include(cmake/JuceVersions.cmake)
include(cmake/Assets.cmake)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The state fuzzer needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

file(GLOB LUMETO_FUZZ_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/plugin/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/display/*.cpp)

add_executable(lumeto_state_fuzzer ${CMAKE_SOURCE_DIR}/tests/fuzz/StateFuzzer.cpp ${LUMETO_FUZZ_PLUGIN_SOURCES})
target_include_directories(lumeto_state_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(lumeto_state_fuzzer PRIVATE
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCER_ENABLE_GPL_MODE=1 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0 JUCE_MODAL_LOOPS_PERMITTED=0 JUCE_STANDALONE_APPLICATION=0
    JUCE_CHECK_MEMORY_LEAKS=0)
set(LUMETO_SANITIZERS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_compile_options(lumeto_state_fuzzer PRIVATE ${LUMETO_SANITIZERS} -g -O1)
target_link_options(lumeto_state_fuzzer PRIVATE ${LUMETO_SANITIZERS})
target_link_libraries(lumeto_state_fuzzer PRIVATE
    lumeto_dsp
    juce::juce_audio_processors
    ${LUMETO_JUCE_IMAGE_LIBS})
target_link_libraries(lumeto_state_fuzzer PRIVATE LumetoAssets)

# CTest runs it from the main build (LUMETO_STATE_FUZZER), see scripts/test.sh.
