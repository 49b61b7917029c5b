# Compiler settings for our own code; installed dependencies keep their own flags.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Debug information as line tables: enough for a backtrace's functions and lines, for much less
# compile and link time than full debug information.
string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")

# The x86_64 test build (scripts/build turns this on there, the product and the benchmarks leave it
# off) stops at faults that the release code runs past: the standard library's assertions (indexes
# and iterators out of range, front or back of an empty container), undefined behaviour (signed
# overflow, shifts, array indexes, float-to-integer casts out of range, null or misaligned
# pointers, ...), which traps at once with an illegal instruction, and a stack protector with the
# checked memory and string functions. Everything built in the tree gets it, GoogleTest included;
# installed dependencies keep their own flags. The fault trap records the place of each (see
# gui/FaultTrap.cpp).
option(RUNTIME_CHECKS "Compile with the test build's runtime checks" OFF)
if(RUNTIME_CHECKS)
  add_compile_definitions(RUNTIME_CHECKS _GLIBCXX_ASSERTIONS _FORTIFY_SOURCE=2)
  # Each check keeps a trap of its own (no cross-jumping), so that its place names its line.
  add_compile_options(-fsanitize=undefined,float-cast-overflow -fsanitize-undefined-trap-on-error -fno-crossjumping
    -fstack-protector-strong)
  # The stack protector's and the checked functions' failure calls come from libssp.
  add_link_options(-fstack-protector-strong)
endif()

# The host tools' tests (scripts/build turns this on in the host tree) run the board simulator and
# the definition-file generator, the oracle of the board path's tests, built with AddressSanitizer
# and UndefinedBehaviorSanitizer: a read or write outside an object, a use after free, a leak or
# undefined behaviour ends the program with its report and a failing exit code.
option(SANITIZERS "Build the host tools' tested code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# sanitize(<target> ...): those checks for the targets, when SANITIZERS is on. A library built so is
# linked only into targets built so.
function(sanitize)
  if(SANITIZERS)
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endforeach()
  endif()
endfunction()

if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRICT)
  # The 32-bit product computes its doubles as doubles, as the 64-bit twin does: in the x87 unit's
  # wider registers a value just computed compared unequal to the same value stored (a file's time
  # against the one taken when it was loaded).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
  # Version resource shared by the executable and the language libraries.
  set(VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
  # add_version_resource(target "File description" "original file name")
  function(add_version_resource target description filename)
    set(VER_DESCRIPTION "${description}")
    set(VER_FILENAME "${filename}")
    configure_file(${VERSION_RC_TEMPLATE} ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  endfunction()

  # The files of an installation beside the executable (DLLs, data file, resources), so that a
  # test executable can get a folder of its own that looks like an installation.
  # register_install_file(<source path or generator expression> <name relative to the folder> [<target that makes it>])
  function(register_install_file source relname)
    set_property(GLOBAL APPEND PROPERTY INSTALL_FILES "${source}|${relname}|${ARGN}")
  endfunction()

  # install_copy_commands(<folder> <output variable>): commands that keep copies of every registered
  # file in <folder>; the variable gets the copies' paths.
  function(install_copy_commands dir outputs_var)
    get_property(entries GLOBAL PROPERTY INSTALL_FILES)
    set(outputs "")
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 source)
      list(GET parts 1 relname)
      list(GET parts 2 maker)
      if(maker STREQUAL "")
        set(maker ${source})
      endif()
      get_filename_component(subdir ${dir}/${relname} DIRECTORY)
      add_custom_command(OUTPUT ${dir}/${relname}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${subdir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${dir}/${relname}
        DEPENDS ${maker})
      list(APPEND outputs ${dir}/${relname})
    endforeach()
    set(${outputs_var} ${outputs} PARENT_SCOPE)
  endfunction()

  # add_install_copy(<target> <folder>): a target that keeps copies of every registered file in <folder>.
  function(add_install_copy name dir)
    install_copy_commands(${dir} outputs)
    add_custom_target(${name} ALL DEPENDS ${outputs})
  endfunction()

  # add_product_package(<executable target>): the zip a Windows user downloads, <project>-<version>.zip
  # in the tree's folder: the executable and the registered files beside it, nothing else (the
  # debugging file stays behind).
  function(add_product_package exe)
    set(dir ${CMAKE_BINARY_DIR}/package)
    set(zip ${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.zip)
    install_copy_commands(${dir} files)
    set(program ${dir}/${exe}.exe)
    add_custom_command(OUTPUT ${program}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${exe}> ${program}
      DEPENDS ${exe})
    set(names "")
    foreach(file IN LISTS files program)
      file(RELATIVE_PATH name ${dir} ${file})
      list(APPEND names ${name})
    endforeach()
    add_custom_command(OUTPUT ${zip}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
      COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${names}
      WORKING_DIRECTORY ${dir}
      DEPENDS ${files} ${program})
    add_custom_target(product_package ALL DEPENDS ${zip})
  endfunction()
endif()
