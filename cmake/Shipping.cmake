# quillon_ship(target [MAX_BYTES n]): makes target a file we ship. After each
# link its debug information and symbols move to "<file>.debug" beside it
# (objcopy --only-keep-debug), the file itself is stripped, and a
# .gnu_debuglink section names the symbol file so that a debugger finds it.
# The shipped-file checks in tests/module run over every target named here;
# MAX_BYTES bounds the stripped file's size.
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP OR NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "objcopy, strip and objdump of the cross toolchain are needed (binutils-mingw-w64-x86-64)")
endif()

function(quillon_ship target)
  cmake_parse_arguments(PARSE_ARGV 1 SHIP "" "MAX_BYTES" "")
  set(file $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_STRIP} --strip-all ${file}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${file}.debug)
  set_property(TARGET ${target} PROPERTY QUILLON_MAX_BYTES "${SHIP_MAX_BYTES}")
  set_property(GLOBAL APPEND PROPERTY QUILLON_SHIPPED_TARGETS ${target})
endfunction()
