# Runs halvane-sim with an unknown option and expects exit status 2 and a message that names the option.
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} --no-such-option
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 60)
if(NOT result EQUAL 2)
  message(FATAL_ERROR "exit status ${result}, expected 2; stderr: ${err}")
endif()
if(NOT err MATCHES "unknown option '--no-such-option'")
  message(FATAL_ERROR "no clear message on stderr: ${err}")
endif()
