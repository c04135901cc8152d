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
