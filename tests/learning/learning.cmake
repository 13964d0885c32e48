# The strategy JSON of every learned strategy must be valid JSON: a program writes one
# printout per strategy kind (names needing escapes included) and a strict JSON reader parses
# them (tests/learning/check_strategy_json.py).
if(NOT TARGET vaskel_learning OR NOT TARGET vaskel_compiler)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the strategy JSON check is not registered")
  return()
endif()
add_executable(vaskel_strategy_json_samples ${CMAKE_CURRENT_LIST_DIR}/strategy_json_samples.cpp)
target_link_libraries(vaskel_strategy_json_samples PRIVATE vaskel_learning vaskel_compiler GTest::gtest)
add_test(NAME learning.StrategyJsonParses
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_strategy_json.py
                 $<TARGET_FILE:vaskel_strategy_json_samples> ${CMAKE_CURRENT_BINARY_DIR}/strategy_json)
set_tests_properties(learning.StrategyJsonParses PROPERTIES TIMEOUT 60)
# Strategies learned by every learning method and a few seeds on small models whose optimum is
# derived by hand come within an interval of it, never do worse than no strategy, saved and
# loaded back answer exactly as the live ones with the same seed, and the symbolic queries
# under them reach what their runs visit (tests/learning/learned_choices.py: the table of
# models; about 20 s on two cores).
if(TARGET vaskel-check)
  add_test(NAME learning.LearnedStrategiesComeNearTheOptimum
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/learned_choices.py $<TARGET_FILE:vaskel-check>)
  set_tests_properties(learning.LearnedStrategiesComeNearTheOptimum PROPERTIES TIMEOUT 300)
endif()
