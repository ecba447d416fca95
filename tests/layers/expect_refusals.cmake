# cmake -DCHECK=<check_layers.cmake> -DTREE=<fixture> -P expect_refusals.cmake
# Runs the layering check on a small tree and requires it to fail naming exactly the lines the
# tree's own expected.txt lists, one per line: a check that passes by not looking fails here.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DRULES=${TREE}/layers.txt
                        -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed ${TREE}:\n${out}")
endif()
file(STRINGS ${TREE}/expected.txt expected)
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name \"${line}\":\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "(may use only|link each other)" named "${out}")
list(LENGTH named named_count)
list(LENGTH expected expected_count)
if(NOT named_count EQUAL expected_count)
  message(FATAL_ERROR "expected ${expected_count} refusals, the check named ${named_count}:\n${out}")
endif()
