# corvload-sim: the simulated instruments over the network (VXI-11 needs libtirpc).
if(NOT TARGET corvload_vxi11_svc)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Network)

add_executable(corvload-sim
  sim/main.cpp
  sim/scpi_socket_service.cpp
  sim/vxi11_gateway.cpp
  sim/vxi11_procedures.cpp)
target_link_libraries(corvload-sim PRIVATE corvload_core corvload_vxi11_svc Qt6::Network)
install(TARGETS corvload-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
