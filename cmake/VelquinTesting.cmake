# velquin_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI] [ENVIRONMENT <VAR=value...>])
#
# One test executable per test file. Every test runs with its own HOME and XDG folders under
# the build tree, so no test touches the real user's documents, settings or credentials, with
# the offscreen Qt platform, and with the log datagram pointed at loopback ("host:port"), so no
# test ever sends one off this machine.
find_package(GTest REQUIRED)

function(velquin_add_test)
    cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE velquin_testmain_gui)
        target_precompile_headers(${T_NAME} REUSE_FROM velquin_testpch_gui)
    else()
        target_link_libraries(${T_NAME} PRIVATE velquin_testmain)
        target_precompile_headers(${T_NAME} REUSE_FROM velquin_testpch)
    endif()
    # Moc's file of a test is empty but for headers with Q_OBJECT, which tests seldom have: it is
    # not worth loading the precompiled headers for.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
                                TARGET_DIRECTORY ${T_NAME} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velquin_testsupport velquin_options)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(home ${CMAKE_BINARY_DIR}/tests-home/${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;VELQUIN_LOG_TARGET=127.0.0.1:12345;VELQUIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENVIRONMENT}"
        TIMEOUT 300)
endfunction()
