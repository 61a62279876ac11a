# The window read by a screen reader's tools on a private desktop of each
# test's own (tests/reader/harness.py): an X server, a session bus, the
# accessibility bus and its registry, a window manager, and Orca speaking into
# a file. The tests are Python on Debian's own interpreter, which has the
# AT-SPI client library and Orca (scripts/install-deps.sh installs them).
# Every wait is for a state; LUMETO_READER_LIMIT, below CTest's limit, only
# guards against a hang.

find_program(LUMETO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMETO_SYSTEM_PYTHON)
    message(WARNING "Debian's /usr/bin/python3 not found: the reader tests are not registered")
    return()
endif()

# Stands for a system without the D-Bus library in the programs it is preloaded into.
add_library(lumeto_refuse_dbus MODULE ${CMAKE_SOURCE_DIR}/tests/reader/RefuseDBusLibrary.cpp)
target_compile_options(lumeto_refuse_dbus PRIVATE ${LUMETO_WARNINGS})
target_link_libraries(lumeto_refuse_dbus PRIVATE ${CMAKE_DL_LIBS})

set(LUMETO_READER_ENVIRONMENT
    "${LUMETO_TESTED_ENVIRONMENT}"
    "LUMETO_REFUSE_DBUS=$<TARGET_FILE:lumeto_refuse_dbus>"
    "LUMETO_READER_LIMIT=240"
    "PYTHONDONTWRITEBYTECODE=1")

function(lumeto_add_reader_test name script)
    add_test(NAME ${name}
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh
                dbus-run-session -- ${LUMETO_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/reader/${script})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${LUMETO_READER_ENVIRONMENT}")
endfunction()

# The desktop itself, on a GTK window that GTK serves over AT-SPI.
lumeto_add_reader_test(ReaderHarness harness_test.py)
# The Standalone read and operated by a client, and spoken by Orca.
lumeto_add_reader_test(ReaderStandaloneTree standalone_tree_test.py)
lumeto_add_reader_test(ReaderStandaloneOrca standalone_orca_test.py)
# Orca's own commands there (keys it takes for itself).
lumeto_add_reader_test(ReaderOrcaCommands standalone_orca_commands_test.py)
# The LV2's window in jalv.gtk3.
lumeto_add_reader_test(ReaderPluginWindow plugin_window_test.py)
# The CLAP's window in a host of our own, which shows the change gestures the
# plug-in sends (a host records automation between them).
if(LUMETO_CLAP_BUILT)
    find_package(X11 REQUIRED)
    add_executable(lumeto-clap-window-host ${CMAKE_SOURCE_DIR}/tests/claphost/ClapWindowHostMain.cpp)
    target_include_directories(lumeto-clap-window-host PRIVATE ${CMAKE_SOURCE_DIR} ${LUMETO_CLAP_SOURCE}/clap-libs/clap/include)
    target_link_libraries(lumeto-clap-window-host PRIVATE X11::X11 ${CMAKE_DL_LIBS})
    target_compile_options(lumeto-clap-window-host PRIVATE ${LUMETO_WARNINGS})
    add_dependencies(lumeto-clap-window-host Lumeto_CLAP)
    lumeto_add_reader_test(ReaderClapWindow clap_window_test.py)
    set_property(TEST ReaderClapWindow APPEND PROPERTY ENVIRONMENT
        "LUMETO_CLAP_WINDOW_HOST=$<TARGET_FILE:lumeto-clap-window-host>")
endif()
# No D-Bus library, with and without a bus.
lumeto_add_reader_test(ReaderWithoutDBus without_dbus_test.py)
