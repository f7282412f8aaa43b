# cmake --install into a fresh prefix puts somtrain and somtool in its bin/
# (and somtrain-mpi where it is built), and the installed programs run.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_MPI=ON|OFF -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(programs somtrain somtool)
if(WITH_MPI)
  list(APPEND programs somtrain-mpi)
endif()
foreach(program ${programs})
  if(NOT EXISTS ${PREFIX}/bin/${program})
    message(FATAL_ERROR "${PREFIX}/bin/${program} is not installed")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/somtool --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^somtool [0-9]+\\.[0-9]+\\.[0-9]+ \\(somtrain [0-9.]+\\)\n$")
  message(FATAL_ERROR "the installed somtool --version gave ${status}: ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
