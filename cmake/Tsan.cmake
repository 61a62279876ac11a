# The processor-level stress run with ThreadSanitizer, so every access the audio,
# state and message threads make is watched; the DSP library is built with it too.
# Line tables only, as for the fuzzer: reports name files and lines.
include(cmake/SanitizedProgram.cmake)

set(LUMETO_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -gline-tables-only -O1)
lumeto_add_sanitized_program(lumeto_stress_tsan ${CMAKE_SOURCE_DIR}/tests/stress/StressProcessor.cpp
    COMPILE ${LUMETO_TSAN_FLAGS}
    LINK -fsanitize=thread)
target_compile_options(lumeto_dsp PRIVATE ${LUMETO_TSAN_FLAGS})

# CTest runs it from the main build (LUMETO_STRESS_TSAN), see scripts/test.sh.
