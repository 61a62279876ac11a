# State fuzzer: libFuzzer with the address and undefined-behaviour sanitizers.
# Debug information is line tables only (the last -g option given wins): enough
# for a report's stack to name files and lines, and a fifth quicker to compile.
include(cmake/SanitizedProgram.cmake)

set(LUMETO_SANITIZERS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
lumeto_add_sanitized_program(lumeto_state_fuzzer ${CMAKE_SOURCE_DIR}/tests/fuzz/StateFuzzer.cpp
    COMPILE ${LUMETO_SANITIZERS} -gline-tables-only -O1
    LINK ${LUMETO_SANITIZERS})

# CTest runs it from the main build (LUMETO_STATE_FUZZER), see scripts/test.sh.
