# Installs the build tree into a fresh prefix and checks where the program, its desktop
# entry and its icon land. Run with -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/region-demo share/applications/${APP_ID}.desktop
             share/icons/hicolor/16x16/apps/${APP_ID}.png share/icons/hicolor/48x48/apps/${APP_ID}.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
