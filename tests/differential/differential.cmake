# The differential test of reachability: random networks checked by vaskel-check and by a
# brute-force explorer (tests/differential/random_networks.py) must give the same verdicts,
# and every trace vaskel-server reports for a reached location must replay in the explorer.
# CTest runs a fixed seed and count; differential_test.py runs any seed and count by hand.
if(NOT TARGET vaskel-check)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the differential test is not registered")
  return()
endif()
set(trace_check)
if(TARGET vaskel-server)
  set(trace_check --server $<TARGET_FILE:vaskel-server>)
endif()
add_test(NAME differential.reachability
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differential_test.py
                 $<TARGET_FILE:vaskel-check> ${trace_check} --seed 1 --count 60)
set_tests_properties(differential.reachability PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# The simulation-based engines against the same explorer (tests/differential/smc_crosscheck.py):
# randomized exploration and statistical runs may only reach locations the explorer reaches.
# Every unreached location costs the randomized exploration its one-second time-out, so the
# count is kept small; the script runs any seed and count by hand.
add_test(NAME differential.simulation
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smc_crosscheck.py
                 $<TARGET_FILE:vaskel-check> ${trace_check} --seed 1 --count 6 --jobs 2)
set_tests_properties(differential.simulation PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Sessions of the server against the same explorer (tests/differential/session_test.py): after
# a query that failed or was interrupted, every verdict is the explorer's; modelCheckState from
# a state of the symbolic simulator answers what the explorer finds from that state.
if(TARGET vaskel-server)
  add_test(NAME differential.sessions
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/session_test.py
                   $<TARGET_FILE:vaskel-server> --seed 1 --count 20 --interrupts 3)
  set_tests_properties(differential.sessions PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
