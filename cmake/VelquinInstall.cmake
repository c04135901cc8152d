# cmake --install puts the program folder under <prefix>/lib/velquin: the program, its window
# part, its shared libraries and the installation files, found relative to each other ($ORIGIN),
# so the installed program runs from wherever the prefix is. <prefix>/bin holds the commands.
set(program_targets velquin velquin_window velquin_qtimage velquin_platform velquin_common velquin_shell)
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
# The connection test of the settings dialog for the command line.
list(APPEND tool_targets velquin-check-connection)
install(TARGETS ${tool_targets} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every program of tools/ that has no search path of its own finds the shared libraries in the
# program folder from <prefix>/bin, whichever rule installs it there.
file(RELATIVE_PATH programdir_from_bin /${CMAKE_INSTALL_BINDIR} /${VELQUIN_INSTALL_PROGRAMDIR})
get_property(velquin_source_dirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(dir IN LISTS velquin_source_dirs)
    if(NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/tools/")
        continue()
    endif()
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS dir_targets)
        get_target_property(type ${target} TYPE)
        get_target_property(rpath ${target} INSTALL_RPATH)
        if(type STREQUAL "EXECUTABLE" AND NOT rpath)
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${programdir_from_bin}")
        endif()
    endforeach()
endforeach()

# The address book's import and export.
install(TARGETS velquin-contacts RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The fax printer: velquin-print beside the other commands; the CUPS backend, its PPD and the
# script that adds the printer in <programdir>/cups (the script copies the backend into CUPS's
# own folder, where it must be root's); the desktop entry and the icon.
install(TARGETS velquin-print RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VELQUIN_INSTALL_CUPSDIR ${VELQUIN_INSTALL_PROGRAMDIR}/cups)
file(RELATIVE_PATH BIN_FROM_CUPSDIR /${VELQUIN_INSTALL_CUPSDIR} /${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/resources/cups/velquin-add-printer.in
               ${CMAKE_BINARY_DIR}/cups/velquin-add-printer @ONLY)
# The backend runs as root and needs none of the program folder's libraries.
set_target_properties(velquin-cups-backend PROPERTIES INSTALL_RPATH "")
install(PROGRAMS $<TARGET_FILE:velquin-cups-backend> DESTINATION ${VELQUIN_INSTALL_CUPSDIR}
        RENAME velquin)
install(PROGRAMS ${CMAKE_BINARY_DIR}/cups/velquin-add-printer DESTINATION ${VELQUIN_INSTALL_CUPSDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/cups/velquin-fax.ppd DESTINATION ${VELQUIN_INSTALL_CUPSDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velquin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The system-wide autostart entry: only a system install gets one, in /etc/xdg/autostart, the one
# folder of system entries that logins read, whatever the prefix. An install to a home prefix
# gets none; the settings dialog's "Start Velquin when I log in" writes the user's own.
install(CODE "
    cmake_path(SET prefix NORMALIZE \"\${CMAKE_INSTALL_PREFIX}\")
    string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" prefix \"\${prefix}\")
    if(prefix STREQUAL \"/usr\" OR prefix STREQUAL \"/usr/local\")
        set(VELQUIN_AUTOSTART_EXEC \"\${prefix}/${CMAKE_INSTALL_BINDIR}/velquin\")
        configure_file(\"${CMAKE_SOURCE_DIR}/resources/desktop/velquin-autostart.desktop.in\"
                       \"${CMAKE_BINARY_DIR}/autostart/velquin.desktop\" @ONLY)
        file(INSTALL \"${CMAKE_BINARY_DIR}/autostart/velquin.desktop\"
             DESTINATION /etc/xdg/autostart)
    endif()
")
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/velquin.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/24x24/apps)
foreach(size 16 22 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app/velquin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velquin.png)
endforeach()

# The AppStream description that software centres show, and the version the Debian package
# (resources/debian/make-deb) takes.
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/org.velquin.velquin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velquin-version CONTENT "@PROJECT_VERSION@\n" @ONLY)

# The transmission report of a sent fax, from the command line.
install(TARGETS velquin-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The search paths are written at link time, the same in the build tree as installed. CMake would
# otherwise link with the build tree's folder and edit the file on install, and to leave room for
# the edit it pads the path with separators ("<build>/bin::"); the loader reads an empty entry as
# the current folder. So every program and library with an installed search path is linked with
# it, and the build tree holds <build>/<libdir>/velquin as a link to its bin/, where
# "$ORIGIN/../<libdir>/velquin" from bin/ finds the program folder's libraries as installed.
# tests/tools/test_elfs.sh checks the search paths of every built ELF.
set(build_programdir ${CMAKE_BINARY_DIR}/${VELQUIN_INSTALL_PROGRAMDIR})
cmake_path(GET build_programdir PARENT_PATH build_programdir_parent)
file(MAKE_DIRECTORY ${build_programdir_parent})
file(CREATE_LINK ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${build_programdir} SYMBOLIC)
foreach(dir IN LISTS velquin_source_dirs)
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS dir_targets)
        get_target_property(rpath ${target} INSTALL_RPATH)
        if(rpath)
            set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
        endif()
    endforeach()
endforeach()
