# The run benchmark (scripts/bench.sh, bench/run_benchmark.py): a VISA-shaped library that
# answers at once and notes the time of every call, and the plain loop of the same calls that
# the program is measured against. X11 and the accessibility bus only.
if(NOT UNIX OR APPLE)
  return()
endif()

add_library(instant_visa SHARED bench/instant_visa.cpp)
set_target_properties(instant_visa PROPERTIES CXX_VISIBILITY_PRESET hidden AUTOMOC OFF)

add_executable(reference_loop bench/reference_loop.cpp)
set_target_properties(reference_loop PROPERTIES AUTOMOC OFF)
target_link_libraries(reference_loop PRIVATE ${CMAKE_DL_LIBS})

# Three RPC calls a line with libtirpc alone, to a server that serves nothing: the least the
# VXI-11 rows can cost here. The script is read by the program's own reader.
if(TARGET PkgConfig::TIRPC)
  add_executable(rpc_floor bench/rpc_floor.cpp)
  set_target_properties(rpc_floor PROPERTIES AUTOMOC OFF)
  target_link_libraries(rpc_floor PRIVATE corvload_core PkgConfig::TIRPC)
endif()
