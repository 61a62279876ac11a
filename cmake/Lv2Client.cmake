# The framework's LV2 client, with our patches, applied in this order:
# - time-position: the host's transport. The position from time:bar and
#   time:barBeat when a host sends no time:beat, and the last position kept and
#   moved on between the host's messages (the client forgot it at every block).
# - options: the block lengths and the sample rate read from whichever integer or
#   float atom the host writes them in (the client took an atom:Int only of 4 bytes
#   and refused to load without one), values no host can mean ignored.
# - gtk3-window: the window offered a second time, as a GTK 3 widget holding the
#   X11 window (plugin/lv2/Gtk3Ui.cpp), for GTK 3 hosts that cannot embed X11.
# - window-tells-host: what the window changes is written to the host as a
#   patch:Set, for hosts that render with another instance than the window's.
# - long-blocks: a block longer than the length the processor was prepared for
#   (a host that gave only a nominal length may run one) is processed in pieces
#   of at most that length, and no block makes the wrapper's buffer grow: it
#   reallocated on the audio thread for every block longer than the last.
# The framework's own files stay as installed (Debian's are system files): the
# client's source is copied into the build tree, patched there, and compiled into
# the LV2 in place of the original.
# JUCE 7 keeps the client in LV2/juce_LV2_Client.cpp, which the module's LV2 unit
# includes; JUCE 8 keeps it in the unit itself. Each has its own patches.

if(JUCE_VERSION VERSION_LESS 8)
    set(LUMETO_LV2_CLIENT_PATCH_PREFIX ${CMAKE_SOURCE_DIR}/cmake/patches/juce7-lv2-client)
    set(LUMETO_LV2_CLIENT_FILES juce_audio_plugin_client_LV2.cpp LV2/juce_LV2_Client.cpp)
else()
    set(LUMETO_LV2_CLIENT_PATCH_PREFIX ${CMAKE_SOURCE_DIR}/cmake/patches/juce8-lv2-client)
    set(LUMETO_LV2_CLIENT_FILES juce_audio_plugin_client_LV2.cpp)
endif()
set(LUMETO_LV2_CLIENT_PATCHES
    ${LUMETO_LV2_CLIENT_PATCH_PREFIX}-time-position.patch
    ${LUMETO_LV2_CLIENT_PATCH_PREFIX}-options.patch
    ${LUMETO_LV2_CLIENT_PATCH_PREFIX}-gtk3-window.patch
    ${LUMETO_LV2_CLIENT_PATCH_PREFIX}-window-tells-host.patch
    ${LUMETO_LV2_CLIENT_PATCH_PREFIX}-long-blocks.patch)

get_target_property(LUMETO_LV2_WRAPPER_SOURCES juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
set(LUMETO_LV2_UNIT "")
foreach(source ${LUMETO_LV2_WRAPPER_SOURCES})
    if(source MATCHES "/juce_audio_plugin_client/juce_audio_plugin_client_LV2\\.cpp$")
        set(LUMETO_LV2_UNIT ${source})
    endif()
endforeach()
if(NOT LUMETO_LV2_UNIT)
    message(FATAL_ERROR "LV2 client: the framework's LV2 unit is not among ${LUMETO_LV2_WRAPPER_SOURCES}")
endif()
get_filename_component(LUMETO_LV2_MODULE_DIR ${LUMETO_LV2_UNIT} DIRECTORY)

# Laid out as in the framework's repository, so the patch applies there too.
set(LUMETO_LV2_CLIENT_ROOT ${CMAKE_BINARY_DIR}/juce-lv2-client)
set(LUMETO_LV2_CLIENT_DIR ${LUMETO_LV2_CLIENT_ROOT}/modules/juce_audio_plugin_client)
set(LUMETO_LV2_CLIENT_STAMP ${CMAKE_BINARY_DIR}/juce-lv2-client.stamp)

set(LUMETO_LV2_CLIENT_STALE TRUE)
if(EXISTS ${LUMETO_LV2_CLIENT_STAMP})
    set(LUMETO_LV2_CLIENT_STALE FALSE)
    foreach(file ${LUMETO_LV2_CLIENT_FILES})
        if(${LUMETO_LV2_MODULE_DIR}/${file} IS_NEWER_THAN ${LUMETO_LV2_CLIENT_STAMP})
            set(LUMETO_LV2_CLIENT_STALE TRUE)
        endif()
    endforeach()
    foreach(patchFile ${LUMETO_LV2_CLIENT_PATCHES})
        if(${patchFile} IS_NEWER_THAN ${LUMETO_LV2_CLIENT_STAMP})
            set(LUMETO_LV2_CLIENT_STALE TRUE)
        endif()
    endforeach()
endif()

if(LUMETO_LV2_CLIENT_STALE)
    find_program(LUMETO_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE ${LUMETO_LV2_CLIENT_ROOT})
    foreach(file ${LUMETO_LV2_CLIENT_FILES})
        get_filename_component(folder ${LUMETO_LV2_CLIENT_DIR}/${file} DIRECTORY)
        file(COPY ${LUMETO_LV2_MODULE_DIR}/${file} DESTINATION ${folder})
    endforeach()
    foreach(patchFile ${LUMETO_LV2_CLIENT_PATCHES})
        execute_process(COMMAND ${LUMETO_PATCH_PROGRAM} -p1 --forward --batch -i ${patchFile}
            WORKING_DIRECTORY ${LUMETO_LV2_CLIENT_ROOT} RESULT_VARIABLE patched OUTPUT_VARIABLE patchOutput ERROR_VARIABLE patchOutput)
        if(NOT patched EQUAL 0)
            message(FATAL_ERROR "LV2 client: ${patchFile} does not apply to ${LUMETO_LV2_MODULE_DIR}:\n${patchOutput}")
        endif()
    endforeach()
    file(TOUCH ${LUMETO_LV2_CLIENT_STAMP})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMETO_LV2_CLIENT_PATCHES})

list(REMOVE_ITEM LUMETO_LV2_WRAPPER_SOURCES ${LUMETO_LV2_UNIT})
list(APPEND LUMETO_LV2_WRAPPER_SOURCES ${LUMETO_LV2_CLIENT_DIR}/juce_audio_plugin_client_LV2.cpp)
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES ${LUMETO_LV2_WRAPPER_SOURCES})
