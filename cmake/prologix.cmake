# Board GPIB0 through Prologix-style adapters and linux-gpib boards, the simulated adapter that
# corvload-sim serves, and their tests.
find_package(Qt6 REQUIRED COMPONENTS Network SerialPort)

target_sources(corvload_core PRIVATE
  link/linux_gpib/linux_gpib_visa.cpp
  link/prologix/prologix_visa.cpp
  link/prologix/serial_transport.cpp
  link/prologix/tcp_transport.cpp
)
target_link_libraries(corvload_core PUBLIC Qt6::Network Qt6::SerialPort)

add_library(corvload_sim_prologix STATIC sim/prologix_service.cpp sim/listener.cpp)
target_link_libraries(corvload_sim_prologix PUBLIC corvload_core Qt6::Network)

if(CORVLOAD_TESTS)
  # Stand-ins for the linux-gpib library: complete, without the status accessors, and with only
  # the int form of the count accessor that older releases have.
  foreach(variant "" _incomplete _old_count)
    add_library(stand_in_gpib${variant} SHARED tests/linux_gpib/stand_in_gpib.cpp)
    set_target_properties(stand_in_gpib${variant} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  endforeach()
  target_compile_definitions(stand_in_gpib_incomplete PRIVATE STAND_IN_WITHOUT_ACCESSORS)
  target_compile_definitions(stand_in_gpib_old_count PRIVATE STAND_IN_OLD_COUNT)

  corvload_test(linux_gpib_tests SOURCES tests/linux_gpib/linux_gpib_visa_test.cpp)
  add_dependencies(linux_gpib_tests stand_in_gpib stand_in_gpib_incomplete stand_in_gpib_old_count)
  target_compile_definitions(linux_gpib_tests PRIVATE
    CORVLOAD_STAND_IN_GPIB="$<TARGET_FILE:stand_in_gpib>"
    CORVLOAD_STAND_IN_GPIB_INCOMPLETE="$<TARGET_FILE:stand_in_gpib_incomplete>"
    CORVLOAD_STAND_IN_GPIB_OLD_COUNT="$<TARGET_FILE:stand_in_gpib_old_count>")

  corvload_test(prologix_tests SOURCES
    tests/prologix/prologix_adapter_test.cpp
    tests/prologix/prologix_link_test.cpp
    tests/prologix/prologix_visa_test.cpp
    tests/prologix/qt_application.cpp
    tests/prologix/service_thread.cpp
  )
  target_link_libraries(prologix_tests PRIVATE corvload_sim_prologix)
  # Qt Serial Port keeps a lock file per device name, and the system hands a closed
  # pseudo-terminal's number to the next one at once: tests that open pseudo-terminals as
  # serial ports take turns.
  set_tests_properties(prologix_tests PROPERTIES RESOURCE_LOCK corvload_pseudo_terminals)

  # The simulated adapter alone, for clients nobody here wrote.
  if(UNIX)
    add_executable(prologix_sim_fixture tests/prologix/serve_prologix.cpp)
    target_link_libraries(prologix_sim_fixture PRIVATE corvload_sim_prologix)
    foreach(form tcp usb)
      set(flag "")
      if(form STREQUAL "usb")
        set(flag --usb)
      endif()
      add_test(NAME prologix_pyvisa_${form}
               COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/prologix/pyvisa_prologix.py
                       $<TARGET_FILE:prologix_sim_fixture> ${flag})
      set_tests_properties(prologix_pyvisa_${form} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                           RESOURCE_LOCK corvload_pseudo_terminals
                           ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
    endforeach()
  endif()
endif()
