# Real hosts that Linux users have, driven headless: Audacity (under Xvfb, through
# its scripting pipe) and jalv (on a JACK server of the test's own). The test
# programs hold no framework code and no path of the checkout; like the hosting
# programs they are built once, in the tree that builds those, and run on each
# tree's plug-ins, which they find through LUMETO_TESTED.

if(NOT LUMETO_HOSTS_FROM)
    # Without JACK's library the program is not built, and its test fails for
    # want of it (scripts/install-deps.sh installs it).
    pkg_check_modules(LUMETO_JACK IMPORTED_TARGET jack)
    if(LUMETO_JACK_FOUND)
        add_executable(lumeto_jalv_tests ${CMAKE_SOURCE_DIR}/tests/realhosts/JalvTransportTests.cpp)
        target_include_directories(lumeto_jalv_tests PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(lumeto_jalv_tests PRIVATE PkgConfig::LUMETO_JACK GTest::gtest GTest::gtest_main)
        target_compile_options(lumeto_jalv_tests PRIVATE ${LUMETO_WARNINGS})
        add_dependencies(lumeto_jalv_tests Lumeto_LV2 lumeto-render)
    else()
        message(WARNING "JACK's client library not found (Debian's libjack-jackd2-dev): the jalv test is not built")
    endif()
endif()

# The sweep runs in real time on the server's dummy backend: about ten seconds.
add_test(NAME JalvSyncedSweep COMMAND ${LUMETO_HOSTING_PROGRAMS}/lumeto_jalv_tests)
set_tests_properties(JalvSyncedSweep PROPERTIES TIMEOUT 180 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")

if(NOT LUMETO_HOSTS_FROM)
    find_package(X11 REQUIRED)
    add_executable(lumeto_audacity_tests ${CMAKE_SOURCE_DIR}/tests/realhosts/AudacityTests.cpp)
    target_include_directories(lumeto_audacity_tests PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(lumeto_audacity_tests PRIVATE X11::X11 GTest::gtest GTest::gtest_main)
    target_compile_options(lumeto_audacity_tests PRIVATE ${LUMETO_WARNINGS})
    add_dependencies(lumeto_audacity_tests Lumeto_LV2 lumeto-render)
endif()

# Audacity's scripting pipe has one name for every Audacity of a user, so the
# test runs with a /tmp of its own, inside an X server of its own.
add_test(NAME AudacityAppliesTheLv2
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh
            bash ${CMAKE_SOURCE_DIR}/scripts/with-private-tmp.sh ${LUMETO_HOSTING_PROGRAMS}/lumeto_audacity_tests)
set_tests_properties(AudacityAppliesTheLv2 PROPERTIES TIMEOUT 240 ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT}")
