# The Windows pass: the Windows programs under Wine against the Linux tree's, each
# check a script in tests/windows run with both trees' lists of products. They
# need the Wine prefix and the X server that scripts/test-windows.sh sets up, and
# one Wine session runs at a time.
set(LUMETO_LINUX_TREE "${CMAKE_SOURCE_DIR}/build" CACHE PATH "The Linux build tree the Windows programs are compared with")
enable_testing()

set(LUMETO_WINDOWS_CHECKS
    WindowsRenderMatchesLinux render-matches-linux
    WindowsRenderFiles render-files
    WindowsPluginsMatchLinux plugins-match-linux
    WindowsSnapshotText snapshot-text
    WindowsStandalone standalone-window)
while(LUMETO_WINDOWS_CHECKS)
    list(POP_FRONT LUMETO_WINDOWS_CHECKS name script)
    add_test(NAME ${name}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/${script}.sh
                ${LUMETO_LINUX_TREE}/tested-products.txt ${LUMETO_TESTED_FILE})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK lumeto_wine
        ENVIRONMENT "LUMETO_WINDOWS_LIMIT=480;LUMETO_WINDOWS_SNAPSHOTS=${CMAKE_BINARY_DIR}")
endwhile()
