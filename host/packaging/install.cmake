# `cmake --install build [--prefix DIR]`: the program, its desktop entry (which makes the system open
# vanoku:// addresses in it) and its icons, laid out the freedesktop way. The installed entry starts the
# program found on PATH; tools/install-desktop-entry.sh writes the same entry for a build tree.
include(GNUInstallDirs)
install(TARGETS vanoku RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(VANOKU_EXEC vanoku)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vanoku.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/vanoku.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vanoku.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(_icons ${CMAKE_CURRENT_LIST_DIR}/../icons)
install(FILES ${_icons}/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME vanoku.png)
install(FILES ${_icons}/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME vanoku.png)
install(FILES ${_icons}/128x128@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME vanoku.png)

# The install into a scratch prefix lays out every file, and the entry claims the vanoku scheme.
add_test(NAME host_install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
