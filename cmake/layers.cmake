# The layering rule: a folder's sources include headers only from their own folder and from
# the folders of the libraries their library links (target_link_libraries is the one statement
# of what may use what). Every build checks it, and a header included upward or sideways fails
# the build with the file and line.
#
# corvload_layer(target): the target's folder is the current source folder.
# corvload_check_layers(): after every folder is added; writes the allowed folders and adds
# the check to the default build.

function(corvload_layer target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY CORVLOAD_LAYER_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY CORVLOAD_FOLDER ${folder})
  corvload_precompile(${target})
endfunction()

# The folders of `target` and of every layer library it links, directly or not.
function(_corvload_reachable_folders target out)
  set(seen)
  set(queue ${target})
  set(folders)
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(folder ${current} CORVLOAD_FOLDER)
    if(folder)
      list(APPEND folders ${folder})
    endif()
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(corvload_check_layers)
  get_property(targets GLOBAL PROPERTY CORVLOAD_LAYER_TARGETS)
  set(rules "")
  set(all_folders)
  foreach(target ${targets})
    get_target_property(folder ${target} CORVLOAD_FOLDER)
    _corvload_reachable_folders(${target} allowed)
    list(JOIN allowed "," allowed_text)
    string(APPEND rules "${folder}=${allowed_text}\n")
    list(APPEND all_folders ${folder})
  endforeach()
  set(rules_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${rules_file} "${rules}")
  set(CORVLOAD_LAYER_RULES ${rules_file} PARENT_SCOPE)

  set(sources)
  foreach(folder ${all_folders})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.hpp ${PROJECT_SOURCE_DIR}/${folder}/*.inl
         ${PROJECT_SOURCE_DIR}/${folder}/*.c ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRULES=${rules_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${sources} ${rules_file} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that no folder includes a header of a folder above it"
    VERBATIM)
  add_custom_target(corvload_layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
  # Building any one library checks too, not only a full build.
  foreach(target ${targets})
    add_dependencies(${target} corvload_layers)
  endforeach()
endfunction()
