# GoogleTest from Debian's sources, built with this tree's compiler.
set(GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Files an installation has beside the executable; a Windows test executable gets its own
# folder with copies of them, so that its settings file and temporary folder are its own.
define_property(GLOBAL PROPERTY INSTALL_FILE_TARGETS BRIEF_DOCS "targets copied beside test executables" FULL_DOCS "-")

# add_project_test(name SOURCES ... LIBS ...): one executable, one ctest entry.
function(add_project_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  if(WIN32)
    set(dir ${CMAKE_BINARY_DIR}/testbin/${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
    foreach(t lang_DE lang_EN)
      if(TARGET ${t})
        add_dependencies(${name} ${t})
        add_custom_command(TARGET ${name} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${t}> ${dir})
      endif()
    endforeach()
  endif()
  add_test(NAME ${name} COMMAND ${name})
endfunction()
