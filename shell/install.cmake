# Installs the program and its desktop entry under GNUInstallDirs' relative paths; the icon
# in its sizes comes with the resources (share/icons/hicolor/<size>/apps).
install(TARGETS region-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${REGION_DEMO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
