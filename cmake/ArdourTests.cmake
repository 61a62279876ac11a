# Lumeto's VST3 and LV2 in Ardour 7, headless (Debian's ardour package runs its Lua
# session tool, ardour7-lua, with the dummy audio backend): a stereo track with the
# plug-in, its controls set from the host, a tempo map and an export compared with
# the render tool, then the saved session reopened and exported again
# (tests/ardour). Each check waits for states only, under one limit against a hang
# that CTest's is above. They start early (a high cost), beside the long stress runs,
# so none is left to run alone at the end.
find_program(LUMETO_ARDOUR_LUA ardour7-lua)
find_program(LUMETO_ARDOUR_VST3_SCANNER ardour-vst3-scanner PATHS /usr/lib/ardour7 NO_DEFAULT_PATH)
find_package(Python3 COMPONENTS Interpreter)
if(LUMETO_ARDOUR_LUA AND LUMETO_ARDOUR_VST3_SCANNER AND Python3_Interpreter_FOUND)
    foreach(format VST3 LV2)
        add_test(NAME Ardour${format}
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ardour/ardour_session_test.py ${format}
                    --ardour-lua ${LUMETO_ARDOUR_LUA} --vst3-scanner ${LUMETO_ARDOUR_VST3_SCANNER}
                    --lv2-uri ${LUMETO_LV2_URI})
        set_tests_properties(Ardour${format} PROPERTIES TIMEOUT 600 COST 500
            ENVIRONMENT "${LUMETO_TESTED_ENVIRONMENT};LUMETO_ARDOUR_LIMIT=480")
    endforeach()
else()
    message(WARNING "Ardour 7 (Debian's ardour: ardour7-lua, ardour-vst3-scanner) or Python 3 not found: the Ardour tests are not built")
endif()
