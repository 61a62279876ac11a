# The CLAP, through the maintained CLAP extension for JUCE (MIT, with the CLAP
# headers inside), unpacked from its release archive into the build tree at
# configure time, as JUCE 8 is, with our patches applied. Without the archive
# the CLAP is skipped with a note, except in CI, where it is required.

# Beside the repository as the file system sees it: reached through a symbolic
# link, the checkout's parent is the real folder's, not the link's.
get_filename_component(LUMETO_REAL_SOURCE_DIR "${CMAKE_SOURCE_DIR}" REALPATH)
get_filename_component(LUMETO_BESIDE_SOURCE_DIR "${LUMETO_REAL_SOURCE_DIR}" DIRECTORY)
set(LUMETO_CLAP_ARCHIVE "${LUMETO_BESIDE_SOURCE_DIR}/shared/clap-juce-extensions-51a9359.tar.gz"
    CACHE FILEPATH "The clap-juce-extensions archive the CLAP is built with")

set(LUMETO_CLAP_BUILT OFF)

if(NOT EXISTS "${LUMETO_CLAP_ARCHIVE}")
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "CLAP: no clap-juce-extensions archive at ${LUMETO_CLAP_ARCHIVE}")
    endif()
    message(STATUS "CLAP: no clap-juce-extensions archive at ${LUMETO_CLAP_ARCHIVE}; the CLAP is not built (set LUMETO_CLAP_ARCHIVE)")
    return()
endif()

find_program(LUMETO_PATCH_PROGRAM patch REQUIRED)
file(GLOB LUMETO_CLAP_PATCHES ${CMAKE_SOURCE_DIR}/cmake/patches/clap-juce-extensions-*.patch)
list(SORT LUMETO_CLAP_PATCHES)

# Unpacked afresh whenever the archive or a patch is newer than the last unpacking.
set(LUMETO_CLAP_SOURCE ${CMAKE_BINARY_DIR}/clap-juce-extensions)
set(LUMETO_CLAP_STAMP ${CMAKE_BINARY_DIR}/clap-juce-extensions.stamp)
set(LUMETO_CLAP_STALE FALSE)
if(EXISTS ${LUMETO_CLAP_STAMP})
    foreach(input ${LUMETO_CLAP_ARCHIVE} ${LUMETO_CLAP_PATCHES})
        if(${input} IS_NEWER_THAN ${LUMETO_CLAP_STAMP})
            set(LUMETO_CLAP_STALE TRUE)
        endif()
    endforeach()
else()
    set(LUMETO_CLAP_STALE TRUE)
endif()

if(LUMETO_CLAP_STALE)
    file(REMOVE_RECURSE ${LUMETO_CLAP_SOURCE})
    file(ARCHIVE_EXTRACT INPUT ${LUMETO_CLAP_ARCHIVE} DESTINATION ${CMAKE_BINARY_DIR})
    if(NOT EXISTS ${LUMETO_CLAP_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "CLAP: ${LUMETO_CLAP_ARCHIVE} holds no clap-juce-extensions/CMakeLists.txt")
    endif()
    foreach(patchFile ${LUMETO_CLAP_PATCHES})
        execute_process(COMMAND ${LUMETO_PATCH_PROGRAM} -p1 --forward --batch -i ${patchFile}
            WORKING_DIRECTORY ${LUMETO_CLAP_SOURCE} RESULT_VARIABLE patched OUTPUT_QUIET)
        if(NOT patched EQUAL 0)
            message(FATAL_ERROR "CLAP: ${patchFile} does not apply to ${LUMETO_CLAP_ARCHIVE}")
        endif()
    endforeach()
    file(TOUCH ${LUMETO_CLAP_STAMP})
endif()
# The folder too, so a patch added later unpacks the source afresh.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMETO_CLAP_ARCHIVE} ${LUMETO_CLAP_PATCHES}
             ${CMAKE_SOURCE_DIR}/cmake/patches)

add_subdirectory(${LUMETO_CLAP_SOURCE} ${CMAKE_BINARY_DIR}/clap-juce-extensions-build EXCLUDE_FROM_ALL)

# Parameter events land on their own sample: the block is split at each one. The
# custom factory is the factory presets' discovery.
clap_juce_extensions_plugin(TARGET Lumeto
    CLAP_ID "audio.lumeto.lumeto"
    CLAP_FEATURES audio-effect phaser stereo
    CLAP_MANUAL_URL "https://lumeto.audio"
    CLAP_SUPPORT_URL "mailto:support@lumeto.audio"
    CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES 1
    CLAP_USE_JUCE_PARAMETER_RANGES DISCRETE
    CLAP_SUPPORTS_CUSTOM_FACTORY 1)

# The processor loads factory presets for a CLAP host, and the plug-in's code
# gives the host the preset-discovery factory (plugin/ClapPresetDiscovery.cpp).
target_compile_definitions(Lumeto PUBLIC LUMETO_WITH_CLAP=1)

set(LUMETO_CLAP_BUILT ON)
