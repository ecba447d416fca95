# cmake -DSOURCE_DIR=<tree> -DRULES=<file> -P check_layers.cmake
# RULES holds lines "folder=allowed,allowed,...". Every file under a listed folder (its
# subfolders too, unless they are listed themselves) belongs to the longest listed folder that
# holds it; each of its #include "..." and #include <...> that names a header of a listed folder
# (a path from the tree's top, or one relative to the file) must name an allowed one. Includes
# of no listed folder (Qt's generated ui_*.h, system headers) are not ours to check. Fails
# listing every offending line.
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

# The longest listed folder that holds `path` (relative to the tree), or empty.
function(owning_folder path out)
  set(best "")
  set(best_length 0)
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
set(seen_files)
foreach(folder ${folders})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
       ${SOURCE_DIR}/${folder}/*.inl ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    if(file IN_LIST seen_files)
      continue()
    endif()
    list(APPEND seen_files ${file})
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    owning_folder("${shown}" file_folder)
    string(REPLACE "/" "_" key "${file_folder}")
    get_filename_component(file_dir ${file} DIRECTORY)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(include ${includes})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${include}")
      set(header ${CMAKE_MATCH_1})
      # A relative path counts for what it reaches.
      if(header MATCHES "^\\.")
        get_filename_component(reached ${header} ABSOLUTE BASE_DIR ${file_dir})
        file(RELATIVE_PATH header ${SOURCE_DIR} ${reached})
      endif()
      owning_folder("${header}" target_folder)
      if(target_folder STREQUAL "" OR target_folder IN_LIST allowed_${key})
        continue()
      endif()
      string(APPEND violations
             "  ${shown} includes ${header}: ${file_folder}/ may use only ${allowed_${key}}\n")
    endforeach()
  endforeach()
endforeach()

# Folders that may use each other: a library linked upward makes a cycle, which no include
# rule could then refuse.
foreach(folder ${folders})
  string(REPLACE "/" "_" key "${folder}")
  foreach(other ${allowed_${key}})
    string(REPLACE "/" "_" other_key "${other}")
    if(NOT other STREQUAL folder AND folder IN_LIST allowed_${other_key}
       AND folder STRLESS other)
      string(APPEND violations "  ${folder}/ and ${other}/ link each other\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layering:\n${violations}")
endif()
