# Compiler settings for our own code; installed dependencies keep their own flags.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRICT)
  # Version resource shared by the executable and the language libraries.
  set(VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
  # add_version_resource(target "File description" "original file name")
  function(add_version_resource target description filename)
    set(VER_DESCRIPTION "${description}")
    set(VER_FILENAME "${filename}")
    configure_file(${VERSION_RC_TEMPLATE} ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  endfunction()
endif()
