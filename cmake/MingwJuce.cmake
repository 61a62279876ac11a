# The framework for a Windows build with MinGW-w64: Debian's JUCE 7.0.5, assembled
# into the build tree at configure time with the code Debian strips from it (the
# PNG, JPEG, FLAC and Ogg Vorbis libraries, taken from the JUCE 8 release archive).
# JUCE 8 itself refuses MinGW. zlib comes from Debian's libz-mingw-w64-dev. Nothing
# of this is kept in the repository; Debian's own files stay as installed.
#
# Sets JUCE_DIR to the assembled tree's package folder, which names the assembled
# modules and Debian's native juceaide (it runs on the build machine).

set(LUMETO_DEBIAN_JUCE_MODULES /usr/share/juce/modules
    CACHE PATH "Debian's JUCE 7 modules, the base of the MinGW build's framework")
file(GLOB LUMETO_DEBIAN_JUCE_CMAKE_GUESS LIST_DIRECTORIES true /usr/lib/*/cmake/JUCE-7*)
list(SORT LUMETO_DEBIAN_JUCE_CMAKE_GUESS)
list(GET LUMETO_DEBIAN_JUCE_CMAKE_GUESS -1 LUMETO_DEBIAN_JUCE_CMAKE_GUESS)
set(LUMETO_DEBIAN_JUCE_CMAKE "${LUMETO_DEBIAN_JUCE_CMAKE_GUESS}"
    CACHE PATH "Debian's JUCE 7 CMake package folder")

get_filename_component(LUMETO_REAL_SOURCE_DIR "${CMAKE_SOURCE_DIR}" REALPATH)
get_filename_component(LUMETO_BESIDE_SOURCE_DIR "${LUMETO_REAL_SOURCE_DIR}" DIRECTORY)
set(LUMETO_JUCE8_ARCHIVE "${LUMETO_BESIDE_SOURCE_DIR}/shared/juce-8.0.12.tar.gz"
    CACHE FILEPATH "The JUCE 8 release archive the stripped image and codec libraries come from")

foreach(input LUMETO_DEBIAN_JUCE_MODULES LUMETO_DEBIAN_JUCE_CMAKE LUMETO_JUCE8_ARCHIVE)
    if(NOT EXISTS "${${input}}")
        message(FATAL_ERROR "Windows build: ${input} names nothing (${${input}}); install juce-modules-source, or set it")
    endif()
endforeach()

set(LUMETO_MINGW_JUCE ${CMAKE_BINARY_DIR}/juce7-mingw)
set(LUMETO_MINGW_JUCE_CONFIG ${LUMETO_MINGW_JUCE}/lib/cmake/JUCE-7.0.5)
set(LUMETO_MINGW_JUCE_STAMP ${CMAKE_BINARY_DIR}/juce7-mingw.stamp)

set(LUMETO_MINGW_JUCE_STALE TRUE)
if(EXISTS ${LUMETO_MINGW_JUCE_STAMP})
    set(LUMETO_MINGW_JUCE_STALE FALSE)
    foreach(input ${LUMETO_JUCE8_ARCHIVE} ${LUMETO_DEBIAN_JUCE_CMAKE}/JUCEConfig.cmake
                  ${LUMETO_DEBIAN_JUCE_MODULES}/juce_core/juce_core.h ${CMAKE_CURRENT_LIST_FILE})
        if(${input} IS_NEWER_THAN ${LUMETO_MINGW_JUCE_STAMP})
            set(LUMETO_MINGW_JUCE_STALE TRUE)
        endif()
    endforeach()
endif()

if(LUMETO_MINGW_JUCE_STALE)
    message(STATUS "Windows build: assembling JUCE 7 for MinGW in ${LUMETO_MINGW_JUCE}")
    file(REMOVE_RECURSE ${LUMETO_MINGW_JUCE} ${CMAKE_BINARY_DIR}/juce8-parts)
    file(COPY ${LUMETO_DEBIAN_JUCE_MODULES} DESTINATION ${LUMETO_MINGW_JUCE})

    # What Debian strips, from the JUCE 8 archive. The JPEG library there is a newer
    # one than JUCE 7's loader expects, so JUCE 8's loader comes with it.
    set(parts
        juce_graphics/image_formats/pnglib
        juce_graphics/image_formats/jpglib
        juce_graphics/image_formats/juce_JPEGLoader.cpp
        juce_audio_formats/codecs/flac
        juce_audio_formats/codecs/oggvorbis)
    set(patterns "")
    foreach(part ${parts})
        list(APPEND patterns "JUCE-*/modules/${part}")
    endforeach()
    file(ARCHIVE_EXTRACT INPUT ${LUMETO_JUCE8_ARCHIVE} DESTINATION ${CMAKE_BINARY_DIR}/juce8-parts PATTERNS ${patterns})
    file(GLOB juce8Root LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/juce8-parts/JUCE-*)
    foreach(part ${parts})
        if(NOT EXISTS ${juce8Root}/modules/${part})
            message(FATAL_ERROR "Windows build: ${LUMETO_JUCE8_ARCHIVE} holds no modules/${part}")
        endif()
        get_filename_component(folder ${LUMETO_MINGW_JUCE}/modules/${part} DIRECTORY)
        file(REMOVE_RECURSE ${LUMETO_MINGW_JUCE}/modules/${part})
        file(COPY ${juce8Root}/modules/${part} DESTINATION ${folder})
    endforeach()
    file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/juce8-parts)

    # MinGW's headers declare no 'boolean', which the JPEG library needs.
    set(loader ${LUMETO_MINGW_JUCE}/modules/juce_graphics/image_formats/juce_JPEGLoader.cpp)
    file(READ ${loader} text)
    set(anchor "#if JUCE_INCLUDE_JPEGLIB_CODE || ! defined (JUCE_INCLUDE_JPEGLIB_CODE)\n")
    string(FIND "${text}" "${anchor}" at)
    if(at LESS 0)
        message(FATAL_ERROR "Windows build: ${loader} has changed; the MinGW 'boolean' cannot be added")
    endif()
    string(REPLACE "${anchor}" "${anchor}    #if JUCE_MINGW\n     typedef unsigned char boolean;\n    #endif\n" text "${text}")
    file(WRITE ${loader} "${text}")

    # Debian's juce_core.h turns the embedded libraries off outright; here they are
    # on again, but for zlib, which the system's serves.
    set(core ${LUMETO_MINGW_JUCE}/modules/juce_core/juce_core.h)
    file(READ ${core} text)
    foreach(library FLAC OGGVORBIS JPEGLIB PNGLIB)
        set(off "#define JUCE_INCLUDE_${library}_CODE 0\n")
        string(FIND "${text}" "${off}" at)
        if(at LESS 0)
            message(FATAL_ERROR "Windows build: ${core} has changed; JUCE_INCLUDE_${library}_CODE cannot be turned on")
        endif()
        string(REPLACE "${off}" "#define JUCE_INCLUDE_${library}_CODE 1\n" text "${text}")
    endforeach()
    file(WRITE ${core} "${text}")

    # Debian's package files, pointed at the assembled modules (juceaide stays the
    # build machine's own).
    file(COPY ${LUMETO_DEBIAN_JUCE_CMAKE}/ DESTINATION ${LUMETO_MINGW_JUCE_CONFIG})
    file(READ ${LUMETO_MINGW_JUCE_CONFIG}/JUCEConfig.cmake text)
    string(REPLACE "${LUMETO_DEBIAN_JUCE_MODULES}" "${LUMETO_MINGW_JUCE}/modules" text "${text}")
    string(REPLACE "${LUMETO_DEBIAN_JUCE_CMAKE}/" "${LUMETO_MINGW_JUCE_CONFIG}/" text "${text}")
    file(WRITE ${LUMETO_MINGW_JUCE_CONFIG}/JUCEConfig.cmake "${text}")

    file(TOUCH ${LUMETO_MINGW_JUCE_STAMP})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMETO_JUCE8_ARCHIVE})

set(JUCE_DIR ${LUMETO_MINGW_JUCE_CONFIG} CACHE PATH "The JUCE package folder" FORCE)
