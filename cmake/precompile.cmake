# A full build reads the same Qt and standard headers again for every file; the test script
# builds everything three times. With CORVLOAD_PRECOMPILE_HEADERS each target reads them once.
# Off by default, so that an ordinary build still shows a file that lacks an include of its own.
option(CORVLOAD_PRECOMPILE_HEADERS "Precompile the headers most files include" OFF)

# corvload_precompile(target [TESTS]): TESTS adds GoogleTest's header.
function(corvload_precompile target)
  if(NOT CORVLOAD_PRECOMPILE_HEADERS)
    return()
  endif()
  cmake_parse_arguments(P "TESTS" "" "" ${ARGN})
  set(headers QByteArray QList QString QStringList algorithm chrono functional memory optional
              vector)
  if(P_TESTS)
    list(APPEND headers gtest/gtest.h)
  endif()
  # C++ headers only: the generated RPC code is C.
  set(cxx_headers)
  foreach(header ${headers})
    list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${cxx_headers})
endfunction()
