# Installation where Linux hosts and desktops look (prefix /usr), and the Debian
# package made from it by CPack (scripts/package.sh builds it):
#   lib/lv2/Lumeto.lv2 (with its presets), lib/vst3/Lumeto.vst3, lib/clap/Lumeto.clap
#   share/vst3/presets/Lumeto/Lumeto/*.vstpreset
#   bin/lumeto (the Standalone), bin/lumeto-render
#   share/applications/lumeto.desktop, share/icons/hicolor/*/apps/lumeto.png
#   share/man/man1/lumeto.1.gz, lumeto-render.1.gz
#   share/doc/lumeto/copyright, changelog.gz
# Everything is installed as the component "lumeto", and only that goes into the
# package, so nothing a subproject installs slips in.

set(LUMETO_ARTEFACTS ${CMAKE_BINARY_DIR}/Lumeto_artefacts/${CMAKE_BUILD_TYPE})
set(LUMETO_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${LUMETO_PACKAGE_FILES})

# The plug-in bundles. The typeface's licence each bundle carries for a user who
# copies it alone is in the package's copyright file instead.
install(DIRECTORY ${LUMETO_ARTEFACTS}/LV2/Lumeto.lv2 DESTINATION lib/lv2 COMPONENT lumeto
        PATTERN LeagueSpartan-LICENSE.txt EXCLUDE)
install(DIRECTORY ${LUMETO_ARTEFACTS}/VST3/Lumeto.vst3 DESTINATION lib/vst3 COMPONENT lumeto
        PATTERN LeagueSpartan-LICENSE.txt EXCLUDE)
if(LUMETO_CLAP_BUILT)
    install(FILES ${LUMETO_ARTEFACTS}/CLAP/Lumeto.clap DESTINATION lib/clap COMPONENT lumeto)
endif()

# The factory presets as VST3 preset files, where VST3 hosts look for a plug-in's.
install(DIRECTORY ${LUMETO_VST3_PRESETS}/ DESTINATION share/vst3/presets/Lumeto/Lumeto COMPONENT lumeto
        FILES_MATCHING PATTERN "*.vstpreset")

install(PROGRAMS ${LUMETO_ARTEFACTS}/Standalone/Lumeto DESTINATION bin RENAME lumeto COMPONENT lumeto)
install(PROGRAMS $<TARGET_FILE:lumeto-render> DESTINATION bin COMPONENT lumeto)

# Stripped as Debian strips (debug sections, comments and notes off) when the
# install or the package asks for it. Shared objects keep their dynamic symbols.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file(GLOB_RECURSE objects \"\${root}/lib/lv2/Lumeto.lv2/*.so\" \"\${root}/lib/vst3/Lumeto.vst3/*.so\"
                                  \"\${root}/lib/clap/*.clap\")
        foreach(file \${objects})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${file}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
        foreach(file \"\${root}/bin/lumeto\" \"\${root}/bin/lumeto-render\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()" COMPONENT lumeto)

# The desktop entry and the icon at each size the artwork generator draws.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumeto.desktop DESTINATION share/applications COMPONENT lumeto)
file(GLOB LUMETO_ICONS ${CMAKE_SOURCE_DIR}/assets/icons/lumeto-*.png)
foreach(icon ${LUMETO_ICONS})
    string(REGEX MATCH "lumeto-([0-9]+)\\.png$" matched "${icon}")
    set(size ${CMAKE_MATCH_1})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME lumeto.png COMPONENT lumeto)
endforeach()

# Manual pages: the render tool's options come from the README's table, so the
# two cannot drift apart. Compressed as Debian ships them.
find_program(LUMETO_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${LUMETO_PACKAGE_FILES}/lumeto-render.1
    COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DOUT=${LUMETO_PACKAGE_FILES}/lumeto-render.1
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/RenderManPage.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/RenderManPage.cmake
    VERBATIM)
foreach(page lumeto.1 lumeto-render.1 changelog)
    if(page STREQUAL "lumeto-render.1")
        set(source ${LUMETO_PACKAGE_FILES}/${page})
    else()
        set(source ${CMAKE_SOURCE_DIR}/packaging/${page})
    endif()
    add_custom_command(OUTPUT ${LUMETO_PACKAGE_FILES}/${page}.gz
        COMMAND ${LUMETO_GZIP} -9 -n -c ${source} > ${LUMETO_PACKAGE_FILES}/${page}.gz
        DEPENDS ${source}
        VERBATIM)
endforeach()
add_custom_target(lumeto_package_files ALL
    DEPENDS ${LUMETO_PACKAGE_FILES}/lumeto.1.gz ${LUMETO_PACKAGE_FILES}/lumeto-render.1.gz
            ${LUMETO_PACKAGE_FILES}/changelog.gz)
install(FILES ${LUMETO_PACKAGE_FILES}/lumeto.1.gz ${LUMETO_PACKAGE_FILES}/lumeto-render.1.gz
        DESTINATION share/man/man1 COMPONENT lumeto)

# The ISC licence, which both framework versions' LV2 headers carry.
set(LUMETO_ISC_LICENSE "License: ISC
 Permission to use, copy, modify, and/or distribute this software for any purpose
 with or without fee is hereby granted, provided that the above copyright notice
 and this permission notice appear in all copies.
 .
 THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH
 REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND
 FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT,
 INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS
 OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER
 TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF
 THIS SOFTWARE.
")

# The copyright file names the framework's licence for the version built with.
if(JUCE_VERSION VERSION_LESS 8)
    set(LUMETO_COPYRIGHT_FRAMEWORK "Files: juce/*
Copyright: 2015-2023 Raw Material Software Ltd
License: GPL-3 and ISC
Comment: The JUCE ${JUCE_VERSION} framework modules, compiled into every program and
 plug-in (the core, events and audio-basics modules under ISC, the others under the
 GPL, version 3), with the VST3 SDK it carries (GPL, version 3).
")
    set(LUMETO_COPYRIGHT_FRAMEWORK_LICENSES "License: GPL-3
 On Debian systems, the complete text of the GNU General Public License version 3
 can be found in /usr/share/common-licenses/GPL-3.

${LUMETO_ISC_LICENSE}")
else()
    # JUCE 8 is open source under the GNU AGPL, version 3, which Debian keeps no copy
    # of: its whole text comes from Debian's libsoftware-license-perl. Each
    # component the framework compiles into the binaries is listed with its
    # licence, as found in the framework's modules (checked against the symbols
    # the built binaries define).
    find_program(LUMETO_PERL perl REQUIRED)
    execute_process(
        COMMAND ${LUMETO_PERL} -MSoftware::License::AGPL_3 -e
                "my $t = Software::License::AGPL_3->new({ holder => 'the Free Software Foundation' })->license; $t =~ s/[ \\t]+$//mg; $t =~ s/^$/./mg; $t =~ s/^/ /mg; print $t"
        OUTPUT_VARIABLE LUMETO_AGPL_TEXT RESULT_VARIABLE agplFound)
    if(NOT agplFound EQUAL 0 OR LUMETO_AGPL_TEXT STREQUAL "")
        message(FATAL_ERROR "The package's copyright file needs the AGPL's text from Debian's libsoftware-license-perl (scripts/install-deps.sh installs it)")
    endif()
    set(LUMETO_COPYRIGHT_FRAMEWORK "Files: juce/*
Copyright: 2020-2025 Raw Material Software Ltd
License: AGPL-3
Comment: The JUCE ${JUCE_VERSION} framework modules, compiled into every program and
 plug-in, used under their open-source licence, the GNU AGPL, version 3.
 .
 Lumeto's own code is under the GNU GPL, version 3 or later. Section 13 of each
 licence allows a work under the one to be combined with a work under the other:
 each part keeps its own licence, and the programs and plug-ins in this package,
 which combine them, are also subject to the AGPL's section 13 as far as the
 JUCE parts go. The complete source of both is available from the sources above.

Files: juce/juce_core/zip/zlib/*
Copyright: 1995-2022 Jean-loup Gailly and Mark Adler
License: Zlib
Comment: zlib, inside the framework's core, in every program and plug-in.

Files: juce/juce_graphics/fonts/harfbuzz/*
Copyright: 2010-2022 Google, Inc.
           2015-2020 Ebrahim Byagowi
           2019-2020 Facebook, Inc.
           2012, 2015 Mozilla Foundation
           2011 Codethink Limited
           2008, 2010 Nokia Corporation and/or its subsidiary(-ies)
           2009 Keith Stribley
           2011 Martin Hosken and SIL International
           2007 Chris Wilson
           2005-2023 Behdad Esfahbod
           2004-2023 Red Hat, Inc.
           1998-2005 David Turner and Werner Lemberg
           2013-2015 Alexei Podtelezhnikov
License: HarfBuzz-MIT
Comment: HarfBuzz, the framework's text shaping, in every program and plug-in.

Files: juce/juce_graphics/unicode/sheenbidi/*
Copyright: 2014-2025 Muhammad Tayyab Akram
License: Apache-2.0
Comment: SheenBidi, the framework's bidirectional text, in every program and plug-in.

Files: juce/juce_audio_formats/codecs/flac/*
Copyright: 2000-2009 Josh Coalson
           2011-2023 Xiph.Org Foundation
License: BSD-3-clause-Xiph
Comment: libFLAC, in lumeto and lumeto-render, which read FLAC files.

Files: juce/juce_audio_formats/codecs/oggvorbis/*
Copyright: 2002-2020 Xiph.org Foundation
License: BSD-3-clause-Xiph
Comment: libogg and libvorbis, in lumeto and lumeto-render.

Files: juce/juce_audio_processors_headless/format_types/VST3_SDK/*
Copyright: 2025 Steinberg Media Technologies GmbH
License: Expat
Comment: The VST3 SDK the framework carries, compiled into the VST3.

Files: juce/juce_audio_processors_headless/format_types/LV2_SDK/lv2/*
Copyright: 2006-2012 Steve Harris, David Robillard
           2000-2002 Richard W.E. Furse, Paul Barton-Davis, Stefan Westerfeld
License: ISC
Comment: The LV2 headers, compiled into the LV2.
")
    set(LUMETO_COPYRIGHT_FRAMEWORK_LICENSES "License: AGPL-3
${LUMETO_AGPL_TEXT}
License: Zlib
 This software is provided 'as-is', without any express or implied warranty. In
 no event will the authors be held liable for any damages arising from the use
 of this software.
 .
 Permission is granted to anyone to use this software for any purpose, including
 commercial applications, and to alter it and redistribute it freely, subject to
 the following restrictions:
 .
 1. The origin of this software must not be misrepresented; you must not claim
 that you wrote the original software. If you use this software in a product, an
 acknowledgment in the product documentation would be appreciated but is not
 required.
 2. Altered source versions must be plainly marked as such, and must not be
 misrepresented as being the original software.
 3. This notice may not be removed or altered from any source distribution.

License: HarfBuzz-MIT
 Permission is hereby granted, without written agreement and without license or
 royalty fees, to use, copy, modify, and distribute this software and its
 documentation for any purpose, provided that the above copyright notice and the
 following two paragraphs appear in all copies of this software.
 .
 IN NO EVENT SHALL THE COPYRIGHT HOLDER BE LIABLE TO ANY PARTY FOR DIRECT,
 INDIRECT, SPECIAL, INCIDENTAL, OR CONSEQUENTIAL DAMAGES ARISING OUT OF THE USE OF
 THIS SOFTWARE AND ITS DOCUMENTATION, EVEN IF THE COPYRIGHT HOLDER HAS BEEN
 ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
 .
 THE COPYRIGHT HOLDER SPECIFICALLY DISCLAIMS ANY WARRANTIES, INCLUDING, BUT NOT
 LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A
 PARTICULAR PURPOSE. THE SOFTWARE PROVIDED HEREUNDER IS ON AN \"AS IS\" BASIS, AND
 THE COPYRIGHT HOLDER HAS NO OBLIGATION TO PROVIDE MAINTENANCE, SUPPORT, UPDATES,
 ENHANCEMENTS, OR MODIFICATIONS.

License: Apache-2.0
 On Debian systems, the complete text of the Apache License, version 2.0, can be
 found in /usr/share/common-licenses/Apache-2.0.

License: BSD-3-clause-Xiph
 Redistribution and use in source and binary forms, with or without
 modification, are permitted provided that the following conditions are met:
 .
 - Redistributions of source code must retain the above copyright notice, this
 list of conditions and the following disclaimer.
 .
 - Redistributions in binary form must reproduce the above copyright notice,
 this list of conditions and the following disclaimer in the documentation
 and/or other materials provided with the distribution.
 .
 - Neither the name of the Xiph.org Foundation nor the names of its contributors
 may be used to endorse or promote products derived from this software without
 specific prior written permission.
 .
 THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS ``AS IS''
 AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
 IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
 DISCLAIMED. IN NO EVENT SHALL THE FOUNDATION OR CONTRIBUTORS BE LIABLE FOR ANY
 DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES
 (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES;
 LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON
 ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT
 (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
 SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.

${LUMETO_ISC_LICENSE}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${LUMETO_PACKAGE_FILES}/copyright @ONLY)
install(FILES ${LUMETO_PACKAGE_FILES}/copyright ${LUMETO_PACKAGE_FILES}/changelog.gz
        DESTINATION share/doc/lumeto COMPONENT lumeto)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumeto)
set(CPACK_PACKAGE_VENDOR Lumeto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lumeto <support@lumeto.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Lumeto;lumeto;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo phaser plug-in (LV2, VST3, CLAP) and application")
set(CPACK_PACKAGE_DESCRIPTION "Lumeto is a stereo phaser for music production, with four phaser models
(STONE, DPLUS, BIPHA and MF12), a sweep that runs free or locks to the host's
tempo in note divisions, Depth, Color (the resonance) and Spread (the offset
between the left and right sweeps), and a resizable window with an animated
phase screen.

This package installs the effect as an LV2, a VST3 and a CLAP plug-in in the
system folders where audio workstations look for them, the standalone
application lumeto, and lumeto-render, which renders audio files through the
effect from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumeto <support@lumeto.audio>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumeto.audio")
# The libraries the programs link are found by dpkg-shlibdeps; the framework opens
# the X11 libraries itself when a window opens, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxcursor1, libxext6, libxinerama1, libxrandr2, libxss1")
include(CPack)
