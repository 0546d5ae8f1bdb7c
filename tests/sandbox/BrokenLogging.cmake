# The module keeps answering requests when its logging cannot work: a log
# folder that cannot be made, a log.ini with plain and corrupted values, a log
# file that cannot be opened. Each case runs a copy of the sandbox host under
# its own name, so that the module's log folder is the case's own.
#
#   cmake -DBIN=<bin folder> -DPROGRAM_DATA=<prefix's C:\ProgramData>
#         -DEMULATOR=<emulator, items separated by |> -P BrokenLogging.cmake

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(logs "${PROGRAM_DATA}/Zelvora/ZVLOGS/QuillonSandboxHost")

# Runs NAME.exe send with a payload for "RVX.UI.ShowScreen"; fails unless the
# module answered with the expected status.
function(send name payload expected)
  execute_process(COMMAND ${emulator} "${BIN}/${name}.exe" send RVX.UI.ShowScreen "${payload}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output MATCHES "returned ${expected}.*all steps succeeded")
    message(FATAL_ERROR "${name}: ${payload} did not answer ${expected} (exit ${result}):\n${output}")
  endif()
endfunction()

# A bad request (the module logs an Error) and a good one.
function(requests name)
  send(${name} "{\"name\":\"no.such.screen\"}" "0x80000002")
  send(${name} "{\"name\":\"firewall.settings\"}" "0x00000000")
endfunction()

function(host_copy name)
  file(COPY_FILE "${BIN}/quillon-host.exe" "${BIN}/${name}.exe")
  file(REMOVE_RECURSE "${logs}/${name}")
endfunction()

# A file where the log folder should be.
host_copy(quillon-host-nofolder)
file(WRITE "${logs}/quillon-host-nofolder" "not a folder")
requests(quillon-host-nofolder)
file(REMOVE "${logs}/quillon-host-nofolder" "${BIN}/quillon-host-nofolder.exe")

# Plain text and a scrambled pair whose payload does not match its header: the
# logger uses its defaults and leaves the file as it is.
host_copy(quillon-host-badini)
set(ini "[Config]\r\nMaxSize=100\r\nSeverity=1\r\n_Options=5A564B510100000004000000040000000100000000112233445566778899AABBCCDDEEFF00\r\nOptions=0000000000\r\n")
file(WRITE "${logs}/quillon-host-badini/log.ini" "${ini}")
file(SHA256 "${logs}/quillon-host-badini/log.ini" before)
requests(quillon-host-badini)
file(SHA256 "${logs}/quillon-host-badini/log.ini" after)
if(NOT after STREQUAL before)
  file(READ "${logs}/quillon-host-badini/log.ini" changed)
  message(FATAL_ERROR "log.ini was changed:\n${changed}")
endif()
file(READ "${logs}/quillon-host-badini/quillon-host-badini000.log" written HEX)
# "No command for" in UTF-16: the Error record is there; Normal records are not.
if(NOT written MATCHES "4e006f00200063006f006d006d0061006e006400200066006f007200")
  message(FATAL_ERROR "the module's Error record is missing from its log file")
endif()
file(REMOVE_RECURSE "${logs}/quillon-host-badini")
file(REMOVE "${BIN}/quillon-host-badini.exe")

# A log file that cannot be opened: a folder holds its name (file modes would
# not stop a test that runs as root).
host_copy(quillon-host-nofile)
file(MAKE_DIRECTORY "${logs}/quillon-host-nofile/quillon-host-nofile000.log")
requests(quillon-host-nofile)
file(GLOB written "${logs}/quillon-host-nofile/*")
if(NOT written STREQUAL "${logs}/quillon-host-nofile/quillon-host-nofile000.log")
  message(FATAL_ERROR "the module wrote elsewhere: ${written}")
endif()
file(REMOVE_RECURSE "${logs}/quillon-host-nofile")
file(REMOVE "${BIN}/quillon-host-nofile.exe")
