# Runs a validator on a file and fails when it is missing, exits non-zero, or,
# with QUIET, prints anything at all (for validators that exit 0 on warnings).
#   cmake -DTOOL=<program> -DTOOL_NAME=<name> "-DARGS=<args separated by blanks>" -DFILE=<file>
#         [-DQUIET=ON] -P run_validator.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT TOOL OR NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "${TOOL_NAME} is missing: tools/install-deps installs it")
endif()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} does not exist: build the project first")
endif()
separate_arguments(ARGS UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${TOOL} ${ARGS} ${FILE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TOOL_NAME} rejects ${FILE} (exit ${result})")
endif()
if(QUIET AND NOT out STREQUAL "")
  message(FATAL_ERROR "${TOOL_NAME} has remarks on ${FILE}")
endif()
