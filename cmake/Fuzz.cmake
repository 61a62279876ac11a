# State fuzzer: libFuzzer with the address and undefined-behaviour sanitizers.
include(cmake/SanitizedProgram.cmake)

set(LUMETO_SANITIZERS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
lumeto_add_sanitized_program(lumeto_state_fuzzer ${CMAKE_SOURCE_DIR}/tests/fuzz/StateFuzzer.cpp
    COMPILE ${LUMETO_SANITIZERS} -g -O1
    LINK ${LUMETO_SANITIZERS})

# CTest runs it from the main build (LUMETO_STATE_FUZZER), see scripts/test.sh.
