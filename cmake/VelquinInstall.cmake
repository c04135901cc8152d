# cmake --install puts the program folder under <prefix>/lib/velquin: the program, its window
# part, its shared libraries and the installation files, found relative to each other ($ORIGIN),
# so the installed program runs from wherever the prefix is. <prefix>/bin holds the commands.
set(program_targets velquin velquin_window velquin_platform velquin_common velquin_shell)
set_target_properties(${program_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${program_targets}
    RUNTIME DESTINATION ${VELQUIN_INSTALL_PROGRAMDIR}
    LIBRARY DESTINATION ${VELQUIN_INSTALL_PROGRAMDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/install/ DESTINATION ${VELQUIN_INSTALL_PROGRAMDIR})

# The program finds its folder through its own file, so bin/velquin is a link to it.
file(RELATIVE_PATH program_from_bin /${CMAKE_INSTALL_BINDIR} /${VELQUIN_INSTALL_PROGRAMDIR}/velquin)
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${program_from_bin}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velquin\" SYMBOLIC)
")

set(tool_targets velquin-faxconv velquin-fax-sim velquin-print-sample)
file(RELATIVE_PATH programdir_from_bin /${CMAKE_INSTALL_BINDIR} /${VELQUIN_INSTALL_PROGRAMDIR})
set_target_properties(${tool_targets} PROPERTIES INSTALL_RPATH "$ORIGIN/${programdir_from_bin}")
install(TARGETS ${tool_targets} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The address book's import and export.
set_target_properties(velquin-contacts PROPERTIES INSTALL_RPATH "$ORIGIN/${programdir_from_bin}")
install(TARGETS velquin-contacts RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The fax printer: velquin-print beside the other commands; the CUPS backend, its PPD and the
# script that adds the printer in <programdir>/cups (the script copies the backend into CUPS's
# own folder, where it must be root's); the desktop entry, the autostart entry that starts the
# tray program at login, and the icon.
set_target_properties(velquin-print PROPERTIES INSTALL_RPATH "$ORIGIN/${programdir_from_bin}")
install(TARGETS velquin-print RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VELQUIN_INSTALL_CUPSDIR ${VELQUIN_INSTALL_PROGRAMDIR}/cups)
file(RELATIVE_PATH BIN_FROM_CUPSDIR /${VELQUIN_INSTALL_CUPSDIR} /${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/resources/cups/velquin-add-printer.in
               ${CMAKE_BINARY_DIR}/cups/velquin-add-printer @ONLY)
install(PROGRAMS $<TARGET_FILE:velquin-cups-backend> DESTINATION ${VELQUIN_INSTALL_CUPSDIR}
        RENAME velquin)
install(PROGRAMS ${CMAKE_BINARY_DIR}/cups/velquin-add-printer DESTINATION ${VELQUIN_INSTALL_CUPSDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/cups/velquin-fax.ppd DESTINATION ${VELQUIN_INSTALL_CUPSDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velquin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velquin-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart RENAME velquin.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/velquin.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/24x24/apps)
foreach(size 16 22 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app/velquin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velquin.png)
endforeach()
