# cmake -DSOURCE_DIR=<tree> -DRULES=<file> -P check_layers.cmake
# RULES holds lines "folder=allowed,allowed,...". Every #include "a/b/c.h" in a folder's .h and
# .cpp files must name a header of an allowed folder (the longest folder that is a prefix of
# the path decides); includes of no listed folder (Qt's generated ui_*.h, system headers) are
# not ours to check. Fails listing every offending line.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${RULES} rule_lines)
set(folders)
foreach(line ${rule_lines})
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${line}")
  set(folder ${CMAKE_MATCH_1})
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  # A folder with several libraries may use what any of them links.
  string(REPLACE "/" "_" key "${folder}")
  list(APPEND allowed_${key} ${allowed})
  list(APPEND folders ${folder})
endforeach()
list(REMOVE_DUPLICATES folders)

# The longest listed folder that holds `path`, or empty.
function(owning_folder path out)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(folder ${folders})
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER best_length)
      set(best ${folder})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(folder ${folders})
  string(REPLACE "/" "_" key "${folder}")
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include ${includes})
      string(REGEX MATCH "\"([^\"]+)\"" _ "${include}")
      set(header ${CMAKE_MATCH_1})
      owning_folder("${header}" target_folder)
      if(target_folder STREQUAL "" OR target_folder IN_LIST allowed_${key})
        continue()
      endif()
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      string(APPEND violations
             "  ${shown} includes ${header}: ${folder}/ may use only ${allowed_${key}}\n")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layering:\n${violations}")
endif()
