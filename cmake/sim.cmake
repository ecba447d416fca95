# corvload-sim: the simulated instruments over the network (its port mapper registration needs
# libtirpc).
if(NOT TARGET corvload_vxi11_rpc OR NOT TARGET corvload_sim_prologix)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Network)

# The services, apart from the program, for the tests and the fuzz targets: the gateway's
# procedures are reached through Vxi11Gateway::HandleRecord without a socket.
add_library(corvload_sim_server STATIC
  sim/rpc_record.cpp
  sim/rpc_server.cpp
  sim/scpi_socket_service.cpp
  sim/vxi11_gateway.cpp
  sim/vxi11_procedures.cpp
  sim/xdr_stream.cpp)
target_link_libraries(corvload_sim_server PUBLIC corvload_core corvload_sim_prologix Qt6::Network)

add_executable(corvload-sim sim/main.cpp)
target_link_libraries(corvload-sim PRIVATE corvload_sim_server)
install(TARGETS corvload-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(CORVLOAD_TESTS)
  find_package(GTest REQUIRED)
  # The VXI-11 client against corvload-sim's gateway, run as a child process.
  corvload_test(vxi11_tests SOURCES
    tests/vxi11/sim_process.cpp
    tests/vxi11/vxi11_status_test.cpp
    tests/vxi11/vxi11_visa_test.cpp)
  target_include_directories(vxi11_tests PRIVATE ${CORVLOAD_TESTS_DIR})
  add_dependencies(vxi11_tests corvload-sim)

  # The simulator as a server: in-process for the record reader, the procedures and the clock,
  # and as a child process for what a hostile or crowded network does to it.
  corvload_test(sim_server_tests SOURCES
    tests/vxi11/sim_process.cpp
    tests/sim/rpc_record_test.cpp
    tests/sim/sim_server_test.cpp
    tests/sim/vxi11_procedures_test.cpp
    tests/prologix/qt_application.cpp)
  target_include_directories(sim_server_tests PRIVATE ${CORVLOAD_TESTS_DIR})
  target_link_libraries(sim_server_tests PRIVATE corvload_sim_server)
  add_dependencies(sim_server_tests corvload-sim)
  # Its registration test holds the port mapper's VXI-11 entry.
  set_tests_properties(sim_server_tests PROPERTIES RESOURCE_LOCK corvload_port_mapper)
  target_compile_definitions(sim_server_tests PRIVATE
    CORVLOAD_SIM_PROGRAM="$<TARGET_FILE:corvload-sim>")
  # One of its tests registers the gateway with the port mapper, as the client scripts below do.
  set_tests_properties(vxi11_tests PROPERTIES RESOURCE_LOCK corvload_port_mapper)
  target_compile_definitions(vxi11_tests PRIVATE
    CORVLOAD_SIM_PROGRAM="$<TARGET_FILE:corvload-sim>")
  # Every transport's causes in one table: the VISA-shaped and linux-gpib stand-ins too.
  target_sources(vxi11_tests PRIVATE tests/link/failure_cause_test.cpp)
  add_dependencies(vxi11_tests visa_incomplete stand_in_gpib)
  target_compile_definitions(vxi11_tests PRIVATE
    CORVLOAD_INCOMPLETE_LIBRARY="$<TARGET_FILE:visa_incomplete>"
    CORVLOAD_STAND_IN_GPIB="$<TARGET_FILE:stand_in_gpib>")
endif()

# Clients written elsewhere against corvload-sim: Debian's pyvisa-py, lxi-tools and liblxi.
# The VXI-11 ones find the gateway through the port mapper on port 111 and are skipped when
# rpcbind does not run; they register the same program there, so they run one at a time.
if(CORVLOAD_TESTS)
  add_test(NAME sim_pyvisa_socket
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/sim/pyvisa_socket_test.py
                   --sim $<TARGET_FILE:corvload-sim>)
  add_test(NAME vxi11_pyvisa
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/vxi11/pyvisa_vxi11_test.py
                   --sim $<TARGET_FILE:corvload-sim>)
  set_tests_properties(sim_pyvisa_socket vxi11_pyvisa PROPERTIES
    TIMEOUT 120 SKIP_RETURN_CODE 77 ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
  set_tests_properties(vxi11_pyvisa PROPERTIES RESOURCE_LOCK corvload_port_mapper)

  pkg_check_modules(LIBLXI IMPORTED_TARGET liblxi)
  if(LIBLXI_FOUND)
    add_executable(liblxi_probe tests/vxi11/liblxi_probe.c)
    # C: the C++-only warnings of the project do not apply.
    get_target_property(probe_options liblxi_probe COMPILE_OPTIONS)
    list(REMOVE_ITEM probe_options -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    set_target_properties(liblxi_probe PROPERTIES COMPILE_OPTIONS "${probe_options}")
    set_target_properties(liblxi_probe PROPERTIES AUTOMOC OFF)
    # Debian's liblxi.so leaves its libtirpc dependency to the program.
    target_link_libraries(liblxi_probe PRIVATE PkgConfig::LIBLXI PkgConfig::TIRPC)
    add_test(NAME vxi11_lxi
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/vxi11/lxi_test.py
                     --sim $<TARGET_FILE:corvload-sim> --probe $<TARGET_FILE:liblxi_probe>)
    set_tests_properties(vxi11_lxi PROPERTIES
      TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK corvload_port_mapper
      ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
  endif()
endif()

# The configuration files of tests/real_files and what each gives, through the window's two
# runs and corvload-run, on the simulated bus and through the VXI-11 gateway.
if(CORVLOAD_TESTS)
  corvload_test(real_files_tests SOURCES
    tests/runner/real_files_test.cpp
    tests/vxi11/sim_process.cpp)
  target_include_directories(real_files_tests PRIVATE ${CORVLOAD_TESTS_DIR})
  add_dependencies(real_files_tests corvload-sim)
  target_compile_definitions(real_files_tests PRIVATE
    CORVLOAD_SIM_PROGRAM="$<TARGET_FILE:corvload-sim>"
    CORVLOAD_REAL_FILES="${CMAKE_SOURCE_DIR}/tests/real_files")

  add_test(NAME real_files_program
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/real_files/real_files_test.py
                   --program $<TARGET_FILE:corvload-run> --sim $<TARGET_FILE:corvload-sim>
                   --cases ${CMAKE_SOURCE_DIR}/tests/real_files/cases.json)
  set_tests_properties(real_files_program PROPERTIES TIMEOUT 300
                       ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
endif()
