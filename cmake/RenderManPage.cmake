# Writes the render tool's manual page, its options taken from the option table in
# the README (the rows after "| Option | Meaning |"), so the two say the same.
#   cmake -DREADME=README.md -DOUT=lumeto-render.1 -DVERSION=1.0.0 -P RenderManPage.cmake

file(STRINGS "${README}" lines ENCODING UTF-8)

# Markdown of one cell as troff: code in bold, hyphens and backslashes escaped.
function(to_troff text out)
    string(REPLACE "\\|" "|" text "${text}")
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fR" text "${text}")
    if(text MATCHES "^[.']")
        set(text "\\&${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(options "")
set(inTable FALSE)
set(rows 0)
foreach(line IN LISTS lines)
    if(line STREQUAL "| Option | Meaning |")
        set(inTable TRUE)
        continue()
    endif()
    if(NOT inTable)
        continue()
    endif()
    if(NOT line MATCHES "^\\|")
        break()
    endif()
    if(line MATCHES "^\\|---")
        continue()
    endif()

    # "| option | meaning |": the first unescaped " | " divides the two cells.
    string(REPLACE "\\|" "@PIPE@" row "${line}")
    string(REGEX REPLACE "^\\| (.*) \\|$" "\\1" row "${row}")
    string(FIND "${row}" " | " split)
    if(split LESS 0)
        message(FATAL_ERROR "RenderManPage: cannot read the table row: ${line}")
    endif()
    string(SUBSTRING "${row}" 0 ${split} option)
    math(EXPR meaningStart "${split} + 3")
    string(SUBSTRING "${row}" ${meaningStart} -1 meaning)
    string(REPLACE "@PIPE@" "\\|" option "${option}")
    string(REPLACE "@PIPE@" "\\|" meaning "${meaning}")
    to_troff("${option}" option)
    to_troff("${meaning}" meaning)
    string(APPEND options ".TP\n${option}\n${meaning}\n")
    math(EXPR rows "${rows} + 1")
endforeach()

if(rows EQUAL 0)
    message(FATAL_ERROR "RenderManPage: no option table in ${README}")
endif()

file(WRITE "${OUT}" ".TH LUMETO\\-RENDER 1 \"2026-12-17\" \"Lumeto ${VERSION}\" \"User Commands\"
.SH NAME
lumeto\\-render \\- render audio through the Lumeto stereo phaser
.SH SYNOPSIS
.B lumeto\\-render
[\\fB\\-\\-in\\fR \\fIFILE\\fR] \\fB\\-\\-out\\fR \\fIFILE.wav\\fR [\\fIoptions\\fR]
.br
.B lumeto\\-render
[\\fB\\-\\-in\\fR \\fIFILE\\fR] \\fB\\-\\-snapshot\\fR \\fIFILE.png\\fR [\\fB\\-\\-width\\fR \\fIW\\fR] [\\fB\\-\\-scale\\fR \\fIS\\fR] [\\fIoptions\\fR]
.br
.B lumeto\\-render
[\\fB\\-\\-state\\-in\\fR \\fIFILE\\fR] [\\fB\\-\\-set\\fR \\fIID=TEXT\\fR ...] \\fB\\-\\-params\\fR
.SH DESCRIPTION
.B lumeto\\-render
drives the Lumeto phaser exactly as a host does (bus layout, preparation, blocks,
play head, bypass, saved state) and writes a 32\\-bit float WAV file with the input's
channel count. Without an input file it renders a built\\-in demo.
.SH OPTIONS
${options}.SH EXIT STATUS
0 on success. On an error, one line on standard error, nothing written, and
status 2 for a mistake in the command line (an unknown option or parameter, a value
out of range, an option given twice, two paths naming one file) or 1 for a failure
(a file that cannot be read or written, a state that is not accepted). Warnings (an
option with no effect) go to standard error and leave the status 0.
.SH EXAMPLES
.nf
lumeto\\-render \\-\\-set Model=MF12 \\-\\-set Depth=75 \\-\\-out mf12.wav
lumeto\\-render \\-\\-in loop.wav \\-\\-out loop\\-phased.wav \\e
    \\-\\-set Sync=on \\-\\-set Speed=1/8 \\-\\-bpm 128 \\-\\-ppq 0 \\-\\-playing
lumeto\\-render \\-\\-in song.wav \\-\\-out out.wav \\e
    \\-\\-set Sync=on \\-\\-set Speed=1/1 \\-\\-tempo 120@0,100@8 \\-\\-ppq 0 \\-\\-playing
lumeto\\-render \\-\\-in loop.wav \\-\\-out moves.wav \\-\\-at 2 Model=DPLUS \\-\\-bypass 6 on
.fi
.SH SEE ALSO
.BR lumeto (1)
.SH AUTHOR
Lumeto <support@lumeto.audio>, https://lumeto.audio
")
