# The writer of the colour ramps (tools/somtool/colour_ramps.cmake) on ramps
# made up for it: the C++ tables and the view script's object it writes, and
# the files it refuses.
#   cmake -DSCRIPT=.../colour_ramps.cmake -DWORK=<scratch folder> -P check_colour_ramps.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(write_ramps)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRAMPS=${WORK}/ramps.txt -DCXX_OUTPUT=${WORK}/stops.h
                          -DJS_OUTPUT=${WORK}/ramps.js -P ${SCRIPT}
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  set(status "${status}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# Seven stops wrap after the fifth, under the first; comments, blank lines,
# tabs and spaces around the numbers are let through.
file(WRITE "${WORK}/ramps.txt" "# made up\n\nwarm\n1 2 3\n4 5 6\n7\t8 9\n10 11 12\n  13 14 15  \n16 17 18\n255 0 0\n\n# two stops\ngrey\n0 0 0\n255 255 255\n")
write_ramps()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ramps were refused: ${errors}")
endif()
file(READ "${WORK}/ramps.js" js)
set(expected_js "{
    warm: [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10, 11, 12], [13, 14, 15],
           [16, 17, 18], [255, 0, 0]],
    grey: [[0, 0, 0], [255, 255, 255]],
  }")
if(NOT js STREQUAL expected_js)
  message(FATAL_ERROR "the view's ramps are\n${js}\ninstead of\n${expected_js}")
endif()
file(READ "${WORK}/stops.h" cxx)
set(expected_cxx "// Made by colour_ramps.cmake from ramps.txt; do not edit.
#pragma once

#include \"drawing.h\"

inline constexpr Colour warmStops[] = {
    {1, 2, 3},
    {4, 5, 6},
    {7, 8, 9},
    {10, 11, 12},
    {13, 14, 15},
    {16, 17, 18},
    {255, 0, 0},
};

inline constexpr Colour greyStops[] = {
    {0, 0, 0},
    {255, 255, 255},
};
")
if(NOT cxx STREQUAL expected_cxx)
  message(FATAL_ERROR "the pictures' stops are\n${cxx}\ninstead of\n${expected_cxx}")
endif()

# Files that stop the build, each with the words that say why.
set(refusals
  "red\n0 0 0\n256 0 0\n|a channel above 255"
  "red\n0 0 0\n|has 1 stops"
  "0 0 0\nred\n0 0 0\n1 1 1\n|before any ramp's name"
  "red\n0 0 0\n1 1 1\nred\n2 2 2\n3 3 3\n|given twice"
  "red\n0 0\n1 1 1\n|neither a ramp's name nor a stop"
  "red\n0 0 0\n-1 1 1\n|neither a ramp's name nor a stop")
foreach(refusal IN LISTS refusals)
  string(REPLACE "|" ";" parts "${refusal}")
  list(GET parts 0 text)
  list(GET parts 1 reason)
  file(WRITE "${WORK}/ramps.txt" "${text}")
  write_ramps()
  string(FIND "${errors}" "${reason}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "'${text}' gave status ${status} and '${errors}', expected a refusal: ${reason}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
