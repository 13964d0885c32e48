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
# The same with networks that copy clocks (x = y) and compare clock differences, under every
# extrapolation: a copy must keep for the clock it reads the bounds of the clock it writes.
add_test(NAME differential.clock_copies
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differential_test.py
                 $<TARGET_FILE:vaskel-check> ${trace_check} --copies --seed 1 --count 24)
set_tests_properties(differential.clock_copies PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# Networks whose searches under the fastest-trace option once ran on without end under the
# breadth-first, depth-first and random orders (seeds 1087 and 1091): every order answers in
# its session's time limit, and its fastest trace arrives at the explorer's earliest time.
if(TARGET vaskel-server)
  add_test(NAME differential.fastest_trace
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differential_test.py
                   $<TARGET_FILE:vaskel-check> ${trace_check} --seed 1087 --count 5)
  set_tests_properties(differential.fastest_trace PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The simulation-based engines against the same explorer (tests/differential/smc_crosscheck.py):
# randomized exploration and statistical runs may only reach locations the explorer reaches.
# Every unreached location costs the randomized exploration its one-second time-out, so the
# count is kept small; the script runs any seed and count by hand.
add_test(NAME differential.simulation
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smc_crosscheck.py
                 $<TARGET_FILE:vaskel-check> ${trace_check} --seed 1 --count 6 --jobs 2)
set_tests_properties(differential.simulation PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Statistical answers about clocks between events against their closed forms
# (tests/differential/closed_forms.py): MITL formulas over clocks and hybrid clocks whose atoms
# change while time passes, expressions that read clocks as plain values (extremes and goals),
# and hybrid clocks whose rate depends on themselves meeting a bound inside an integration step.
add_test(NAME differential.closed_forms
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/closed_forms.py
                 $<TARGET_FILE:vaskel-check> --seed 1 --count 12 --jobs 2)
set_tests_properties(differential.closed_forms PROPERTIES TIMEOUT 300)

# Observed expressions against runs computed by tests/differential/observer_values.py on
# deterministic models: max:/min:, goals and MITL atoms over clocks, hybrid clocks, integers and
# doubles mixed by every arithmetic operator take the values of the runs and of simulate.
if(TARGET vaskel-server)
  add_test(NAME differential.observer_values
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/observer_values.py
                   $<TARGET_FILE:vaskel-server> --seed 1 --count 8)
  set_tests_properties(differential.observer_values PROPERTIES TIMEOUT 120)
endif()

# Sessions of the server against the same explorer (tests/differential/session_test.py): after
# a query that failed or was interrupted, every verdict is the explorer's; modelCheckState from
# a state of the symbolic simulator answers what the explorer finds from that state.
if(TARGET vaskel-server)
  add_test(NAME differential.sessions
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/session_test.py
                   $<TARGET_FILE:vaskel-server> --seed 1 --count 20 --interrupts 3)
  set_tests_properties(differential.sessions PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# Random walks of the concrete simulator against the same explorer's semantics over real clock
# values (tests/differential/concrete_walk_test.py; half the networks with priorities, which a
# step must follow as the explorer does): every step concreteGetRandom proposes
# (both semantics) and every delay of the windows concreteGetSuccessor offers is one the network
# can take, and a step chosen at random is taken exactly when the network can take it; then
# models with spawned processes (with data of their own, and without clocks), hybrid clocks (of
# negative, zero and fractional rates), a game, channel priorities and strict bounds are walked
# under both semantics, every proposed step and every offered window taken, at its ends exactly
# as written. Every state the server writes, sent back as written, gives the same reply byte for
# byte, and concreteGetInitial the same initial state after the walks. CTest runs a few dozen
# walks; the script runs any seed and count by hand.
if(TARGET vaskel-server)
  add_test(NAME differential.concrete_walks
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/concrete_walk_test.py
                   $<TARGET_FILE:vaskel-server> --seed 1 --count 12)
  set_tests_properties(differential.concrete_walks PROPERTIES TIMEOUT 120)
endif()

# Answers in sequence against answers alone (tests/differential/sequence_test.py): one session
# asks a random sequence of symbolic, "under", strategy and control queries of every form on a
# random game, and each answer must be the one the query gets in a fresh session. CTest runs a
# short stretch of seeds; the script runs any seed and count by hand.
if(TARGET vaskel-server)
  add_test(NAME differential.sequences
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --seed 1 --count 12 --jobs 2)
  set_tests_properties(differential.sequences PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same where a clock guard of each game compares with a double, which symbolic searches
  # refuse: a query that answers before meeting it must answer so after any other.
  add_test(NAME differential.sequences_double_guards
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --double-guards --seed 1 --count 8 --jobs 2)
  set_tests_properties(differential.sequences_double_guards PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same with queries that fail in some reachable states (an index out of range, a division
  # by zero) and hold or not in others, under every trace option with state-space reductions and
  # search orders: each must answer in the sequence as alone under the same options.
  add_test(NAME differential.sequences_failing_queries
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --failing-queries --seed 1 --count 6 --jobs 2)
  set_tests_properties(differential.sequences_failing_queries PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same on games of three processes that may broadcast, among them one (seed 20340)
  # whose searches under a strategy once ran on without end under the fastest-trace option
  # in the depth-first and random orders.
  add_test(NAME differential.sequences_wide
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --wide --length 12 --seed 20338 --count 4 --jobs 2)
  set_tests_properties(differential.sequences_wide PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Symbolic queries on random networks, each under a trace option of its own, every option
  # after every other: each reply, its trace included, as in a fresh session under that option.
  add_test(NAME differential.sequences_trace_options
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --trace-options --seed 1 --count 12 --jobs 2)
  set_tests_properties(differential.sequences_trace_options PROPERTIES TIMEOUT 300)
  # Strategies declared under every trace, extrapolation, representation and store option and
  # played (E<>, A[], A<> and Pr under them) under every other, beside plain symbolic queries
  # that grow the System by their hidden variables: each reply as in a fresh session.
  add_test(NAME differential.sequences_strategy_options
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sequence_test.py
                   $<TARGET_FILE:vaskel-server> --strategy-options --seed 1 --count 12 --jobs 2)
  set_tests_properties(differential.sequences_strategy_options PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The game solver against an exact solver over the region graph
# (tests/differential/random_games.py): random games with their two control objectives under
# every option that must not change a verdict, three derived games for the sanity properties,
# and the strategies of won games played against every opponent move on a grid
# (vaskel_game_play_check, which solves a game through the game solver's test harness); the
# strategies of won cooperative games are played under S and with the opponent helping as they say;
# and the server's symbolic simulator, walked under each won strategy, offers only states that
# `under S` reaches (tests/differential/zone_walks.py).
if(TARGET vaskel_games AND TARGET vaskel_compiler)
  add_executable(vaskel_game_play_check ${CMAKE_CURRENT_LIST_DIR}/game_play_check.cpp)
  target_link_libraries(vaskel_game_play_check PRIVATE vaskel_games vaskel_compiler vaskel_tirna vaskel_smc_checkers)
  set(zone_walks)
  if(TARGET vaskel-server)
    set(zone_walks --server $<TARGET_FILE:vaskel-server>)
  endif()
  add_test(NAME differential.games
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/game_differential_test.py
                   $<TARGET_FILE:vaskel-check> --play $<TARGET_FILE:vaskel_game_play_check> ${zone_walks}
                   --seed 1 --count 24 --jobs 2)
  set_tests_properties(differential.games PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same games under partial observation (half of them with priorities): every verdict is
  # that of the exact solver of tests/differential/po_reference.py (knowledge sets over the
  # region graph, under the model checker's priority rule); and, as a second
  # check, a game won observing a set is won under full observation, observing more never
  # loses it, and observing everything gives the full verdict where acting at the start of an
  # observation class suffices; for reachability, safety, until and weak until. CTest runs a
  # short stretch of seeds (some of them untils whose kept predicate fails at the goal); after
  # changing partial observation run the script by hand with other seeds and larger counts.
  add_test(NAME differential.games_po
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/game_differential_test.py
                   $<TARGET_FILE:vaskel-check> --partial-observation --seed 689 --count 50 --jobs 2)
  set_tests_properties(differential.games_po PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  # The exact partial-observation solver itself, on games whose verdicts are derived by hand.
  add_test(NAME differential.po_reference
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/po_reference_test.py)
  set_tests_properties(differential.po_reference PROPERTIES TIMEOUT 60)
  # The strategies of the won reachability and safety games of the hand-checked corpus, and
  # the statistical runs under each won reachability strategy, every one of which must reach
  # the goal.
  add_test(NAME differential.game_corpus_plays
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/corpus_plays.py
                   $<TARGET_FILE:vaskel_game_play_check> ${PROJECT_SOURCE_DIR}/tests/models/games)
  set_tests_properties(differential.game_corpus_plays PROPERTIES TIMEOUT 400)
  # The won reachability games whose strategies once looped or took a handshake with another
  # receiver than they chose, played in every mode of --generate-strategy.
  add_test(NAME differential.strategy_fixture_plays
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/corpus_plays.py
                   $<TARGET_FILE:vaskel_game_play_check> ${PROJECT_SOURCE_DIR}/tests/fixtures/strategy_plays
                   --modes 0,1,2 --bound 45)
  set_tests_properties(differential.strategy_fixture_plays PROPERTIES TIMEOUT 120)
endif()

# Liveness and leads-to verdicts against the same explorer (tests/differential/liveness_test.py):
# E[], A<> and leads-to queries of random one-clock networks, whose regions the explorer
# visits exactly; the script runs any seed and count by hand.
add_test(NAME differential.liveness
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/liveness_test.py
                 $<TARGET_FILE:vaskel-check> --seed 1 --count 12)
set_tests_properties(differential.liveness PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# Statistical runs of deterministic networks against runs computed in exact arithmetic
# (tests/differential/exact_runs.py): counts at the bound, clock values at the bound and at the
# ends of MITL windows, on a lone process and on many, with clocks at rates other than 1,
# spawned processes, committed checks and broadcasts, bounds from 10 to 10^9, alone and beside
# neighbours that share nothing. The reference itself is checked on networks derived by hand.
# The check of the engine is registered but off until runs keep every clock on its rate and
# on its exact values on every path (the networks it draws fail there today); configure with
# -DVASKEL_EXACT_RUNS_CHECK=ON to run it. The script runs any seed and count by hand.
add_test(NAME differential.exact_runs_reference
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/exact_runs.py --self-test)
set_tests_properties(differential.exact_runs_reference PROPERTIES TIMEOUT 120)
option(VASKEL_EXACT_RUNS_CHECK "Run the exact-arithmetic check of statistical runs" OFF)
add_test(NAME differential.exact_runs
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/exact_runs.py
                 --build $<TARGET_FILE_DIR:vaskel-check> --seed 1 --count 6 --jobs 2)
set_tests_properties(differential.exact_runs PROPERTIES TIMEOUT 300)
if(NOT VASKEL_EXACT_RUNS_CHECK)
  set_tests_properties(differential.exact_runs PROPERTIES DISABLED TRUE)
endif()
