# GoogleTest from Debian's sources, built with this tree's compiler.
set(GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# add_project_test(name SOURCES ... LIBS ...): one executable, one ctest entry.
function(add_project_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  if(WIN32)
    set(dir ${CMAKE_BINARY_DIR}/testbin/${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
    # Its own folder with the installation's files, so its settings and temporary files are its own.
    add_install_copy(${name}_installation ${dir})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(WIN32)
    # The fault trap ends a process with the code of a fault that nothing handles; a crash before
    # the trap is installed is still reported by Wine, whose end of the process may have code 0.
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "wine: Unhandled ")
  endif()
endfunction()
