# Part of cmake --install (python/CMakeLists.txt sets the variables): puts
# the Python module, when it is built, in the folder where the Python it is
# built for finds it under the install prefix.
if(NOT EXISTS "${somtrain_python_module}")
  message(STATUS "Not built, not installed: the Python module (cmake --build build --target somtrain_python)")
  return()
endif()
if(somtrain_python_install_dir)
  set(folder "${CMAKE_INSTALL_PREFIX}/${somtrain_python_install_dir}")
else()
  execute_process(COMMAND "${somtrain_python_executable}" "${somtrain_python_folder_script}" "${CMAKE_INSTALL_PREFIX}"
                  OUTPUT_VARIABLE folder RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR folder STREQUAL "")
    message(FATAL_ERROR "${somtrain_python_executable} could not name the folder of its modules under "
                        "${CMAKE_INSTALL_PREFIX} (${status})")
  endif()
endif()
file(INSTALL DESTINATION "${folder}" TYPE MODULE FILES "${somtrain_python_module}")
