cmake_minimum_required(VERSION 3.20)
# Runs HOST through EMULATOR with ARGUMENTS and checks its exit code against
# EXIT and its output against the regular expression EXPECT. EMULATOR and
# ARGUMENTS separate their items with "|". Line ends are compared as "\n".
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND ${emulator} ${HOST} ${arguments} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE result TIMEOUT 120)
string(REPLACE "\r\n" "\n" output "${output}")
message("${output}${errors}")
if(NOT result STREQUAL "${EXIT}")
  message(FATAL_ERROR "quillon-host ${ARGUMENTS}: exit code ${result}, expected ${EXIT}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "quillon-host ${ARGUMENTS}: the output does not match ${EXPECT}")
endif()
