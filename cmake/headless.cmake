# corvload-run: the automatic run without a window, for test stations and scripts. It links
# the core only: no widget, no display.
add_library(corvload_headless STATIC
  headless/console.cpp
  headless/console_toolkit.cpp
  headless/headless_program.cpp
  headless/interrupt.cpp
  headless/options.cpp
  headless/progress_line.cpp
  headless/report_output.cpp
)
target_link_libraries(corvload_headless PUBLIC corvload_reports)

add_executable(corvload-run headless/main.cpp)
target_link_libraries(corvload-run PRIVATE corvload_headless)
install(TARGETS corvload-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(CORVLOAD_TESTS)
  # The test packages, found in this scope too: tests/ found them in its own.
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)

  corvload_test(headless_tests SOURCES
    tests/headless/command_line_test.cpp
    tests/headless/console_test.cpp
    tests/headless/headless_program_test.cpp
    tests/headless/reports_test.cpp
  )
  target_link_libraries(headless_tests PRIVATE corvload_headless)

  # The window's automatic run and the headless program, call for call.
  corvload_test(headless_same_calls_tests WIDGETS SOURCES tests/headless/same_calls_test.cpp)
  target_link_libraries(headless_same_calls_tests PRIVATE corvload_headless)

  # The program as scripts use it, with no display, against the VISA-shaped library; its JUnit
  # report read by Debian's junitparser.
  if(UNIX AND NOT APPLE)
    add_test(NAME headless_program
             COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/headless/program_test.py
                     --program $<TARGET_FILE:corvload-run>
                     --visa-library $<TARGET_FILE:visa_shaped>)
    set_tests_properties(headless_program PROPERTIES TIMEOUT 300
                         ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")

    # Each manual page's options against its program's --help.
    set(man_pages_sim)
    if(TARGET corvload-sim)
      set(man_pages_sim --sim $<TARGET_FILE:corvload-sim>)
    endif()
    add_test(NAME man_pages
             COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/docs/man_pages_test.py
                     --man-dir ${PROJECT_SOURCE_DIR}/docs/man --run $<TARGET_FILE:corvload-run>
                     ${man_pages_sim} --window $<TARGET_FILE:corvload>)
    set_tests_properties(man_pages PROPERTIES TIMEOUT 120
                         ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
  endif()
endif()

# The real window, driven as an operator would under a virtual display, against the program:
# the same VISA calls for the same file and instrument (X11 only).
if(CORVLOAD_TESTS AND UNIX AND NOT APPLE)
  add_test(NAME headless_same_calls_e2e
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/headless/same_calls_e2e.py
                   --program $<TARGET_FILE:corvload>
                   --headless-program $<TARGET_FILE:corvload-run>
                   --visa-library $<TARGET_FILE:visa_shaped>
                   --artifacts ${PROJECT_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(headless_same_calls_e2e PROPERTIES TIMEOUT 600 RUN_SERIAL ON
                       ENVIRONMENT "${CORVLOAD_TEST_ENVIRONMENT}")
endif()
