# Installs the R package from its copy in the build tree (cmake -P, with
# R, PACKAGE, LIBRARY, INCLUDE, CORE and LOG set), showing R's log when the
# installation fails.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOMTRAIN_INCLUDE=${INCLUDE} SOMTRAIN_CORE=${CORE} MAKEFLAGS=
          ${R} CMD INSTALL --no-docs --no-html --no-test-load -l ${LIBRARY} ${PACKAGE}
  OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${LOG} log)
  message(FATAL_ERROR "R CMD INSTALL failed:\n${log}")
endif()
