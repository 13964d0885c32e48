# End-to-end cases of the model checker: every model of a case folder, with its queries and
# their expected verdicts in the .q file beside it, is checked by vaskel-check under each
# search order, exact state representation, extrapolation and level of state-space reduction,
# and with the state space of each query reused by the next; the verdicts must not depend on
# them. CTest knows each case
# as <prefix>.<model>.<variant>. A build that lacks a part of the engine the queries need
# reports the case as skipped.
if(NOT TARGET vaskel-check)
  return()
endif()

set(checker_variants
  "breadth_first|--search-order|0"
  "depth_first|--search-order|1"
  "random_depth_first|--search-order|2"
  "plain_zones|--state-representation|0"
  "with_trace|--diagnostic|0"
  "reused_state_space|--reuse-statespace"
  "no_space_reduction|--statespace-consumption|0"
  "extreme_space_reduction|--statespace-consumption|3"
  "reused_reduced_state_space|--reuse-statespace|--statespace-consumption|2")
# The hand-checked corpus also runs under the extrapolations that keep every verdict exact
# (lower/upper extrapolation answers deadlock, supremum and infimum queries with "maybe").
set(model_variants
  ${checker_variants}
  "compact_zones|--state-representation|1"
  "difference_extrapolation|--extrapolation|2"
  "location_extrapolation|--extrapolation|3")

# Registers one case per query file of FOLDER and per variant of the list named VARIANTS. The
# model is the one beside the query file or, when there is none, the model of that name in
# the folder given after MODELS (a model checked with other expectations elsewhere).
function(vaskel_checker_cases prefix folder variants)
  cmake_parse_arguments(ARG "" "MODELS" "" ${ARGN})
  file(GLOB query_files CONFIGURE_DEPENDS ${folder}/*.q)
  foreach(queries IN LISTS query_files)
    get_filename_component(name ${queries} NAME_WLE)
    set(model ${folder}/${name}.xml)
    if(NOT EXISTS ${model} AND ARG_MODELS)
      set(model ${ARG_MODELS}/${name}.xml)
    endif()
    if(NOT EXISTS ${model})
      message(FATAL_ERROR "${queries}: no model ${name}.xml beside it")
    endif()
    foreach(variant IN LISTS ${variants})
      string(REPLACE "|" ";" words "${variant}")
      list(POP_FRONT words variant_name)
      set(test ${prefix}.${name}.${variant_name})
      # Each case runs in a folder of its own, so that the files its queries write (a saved
      # strategy) are never shared by the variants that run side by side.
      set(folder_of_case ${CMAKE_CURRENT_BINARY_DIR}/cases/${test})
      file(MAKE_DIRECTORY ${folder_of_case})
      add_test(NAME ${test}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_checker_case.sh $<TARGET_FILE:vaskel-check> ${model}
                       ${queries} ${words}
               WORKING_DIRECTORY ${folder_of_case})
      set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
    endforeach()
  endforeach()
endfunction()

vaskel_checker_cases(checker ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/checker checker_variants)
# Timed games with winners derived by hand, solved with both strategy stores, without a
# strategy, under every game waiting-list order and search order, with both halves of the
# zones propagated, with the state set of each query reused by the next, and under a trace
# option (which changes no verdict).
set(game_variants
  "federations|--strategy-store|0"
  "diagrams|--strategy-store|1"
  "no_strategy|--generate-strategy|-1"
  "some_strategy|--generate-strategy|0|--strategy-store|1"
  "mixed_order|--priority-order|1|--search-order|1|--backwards-order|0"
  "forward_first|--priority-order|2"
  "backward_first|--priority-order|3"
  "alternate|--priority-order|4|--strategy-store|1"
  "both_zones|--statespace-consumption|0"
  "reused_state_space|--reuse-statespace|--strategy-store|1"
  "shortest_trace|--diagnostic|1")
vaskel_checker_cases(game_models ${CMAKE_CURRENT_SOURCE_DIR}/models/games game_variants)
# Won reachability strategies played: under the strategy every play reaches the goal, checked
# symbolically (A<> and E<> under it) and by simulation (Pr of reaching it within a time past
# the game's time to win is 1), for every kind of strategy the server builds and both stores.
set(strategy_play_variants
  "all_winning_moves|--generate-strategy|2"
  "winning_moves_of_the_result|--generate-strategy|1|--strategy-store|0"
  "some_strategy|--generate-strategy|0"
  "some_strategy_federations|--generate-strategy|0|--strategy-store|0|--seed|2"
  "with_trace|--diagnostic|0")
vaskel_checker_cases(strategy_plays ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/strategy_plays strategy_play_variants)
# With --generate-strategy -1 no strategy is kept for a query without a name, but a query that
# declares one keeps its strategy (every winning move) whatever the option: it is saved and
# followed under its name.
set(no_strategy_variants
  "federations|--generate-strategy|-1"
  "diagrams|--generate-strategy|-1|--strategy-store|1")
vaskel_checker_cases(no_strategy ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/no_strategy no_strategy_variants)
vaskel_checker_cases(models ${CMAKE_CURRENT_SOURCE_DIR}/models model_variants)
# Queries that partial observation refuses (stop-watches, more than 30 observations, an
# initial zone across observation classes) end as that query's error, with the refusal as its
# message, and the queries after them answer as if they never ran. Under the lower/upper
# extrapolation, which leaves free in the initial zone a clock that only an observation bounds
# from above.
set(po_refusal_variants "lower_upper_extrapolation|--extrapolation|4")
vaskel_checker_cases(po_refusals ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/po_refusals po_refusal_variants)
# Models where the lower/upper extrapolation may make up states (priorities and broadcast
# receivers cut zones by negated guards, which bound clocks from the other side): asked for
# it, the search still answers, but what it finds is only "maybe" (the .expected lines).
set(lower_upper_variants "lower_upper_extrapolation|--extrapolation|4")
vaskel_checker_cases(lower_upper ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lower_upper lower_upper_variants
                     MODELS ${CMAKE_CURRENT_SOURCE_DIR}/models)
# Probabilities known in closed form, estimated by simulation under fixed seeds (so that the
# binomial tests of the verdicts give the same answer on every run).
set(statistical_variants
  "seed_1|--seed|1"
  "seed_2|--seed|2")
vaskel_checker_cases(statistical ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/statistical statistical_variants)
# Learning queries on models whose optima are derived by hand in their comments: minimising
# and maximising forms of probabilities and costs, guards that open only after a wait, the
# same choices with the edges in both orders. The strategies learned under each seed must
# answer the optimum (a binomial test of each estimate against it).
set(learning_variants
  "seed_1|--seed|1"
  "seed_2|--seed|2"
  "seed_3|--seed|3")
vaskel_checker_cases(learning_optima ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/learning learning_variants)
# The same optima under the other learning methods.
set(learning_method_variants
  "covariance|--learning-method|0|--seed|1"
  "splitting|--learning-method|1|--seed|1"
  "logistic_regression|--learning-method|2|--seed|1"
  "naive|--learning-method|3|--seed|1"
  "model_learning|--learning-method|5|--seed|1")
vaskel_checker_cases(learning_methods ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/learning learning_method_variants)
# Symbolic queries under learned strategies, live and loaded from their files, allow what the
# strategies' runs take: an action that only ever missed the goal passed over (the learning
# methods that note where actions fail, 4 and 5), and every move in a state the strategy never
# learned.
set(learned_symbolic_variants
  "q_learning_seed_308001|--learning-method|4|--seed|308001"
  "q_learning_seed_308003|--learning-method|4|--seed|308003"
  "q_learning_seed_1|--learning-method|4|--seed|1"
  "q_learning_seed_2|--learning-method|4|--seed|2"
  "model_learning_seed_1|--learning-method|5|--seed|1")
vaskel_checker_cases(learned_symbolic ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/learned_symbolic learned_symbolic_variants)
# Strategies of the learners that cannot write theirs out: saving one is refused.
set(unprintable_variants
  "covariance|--learning-method|0|--seed|1"
  "logistic_regression|--learning-method|2|--seed|1")
vaskel_checker_cases(unprintable_strategies ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/unprintable_strategies
                     unprintable_variants)
# q U p: a run fails at the first state where q fails before p holds (the start state
# included, and within delays where q reads clocks), checked against closed forms.
set(until_variants
  "seed_3|--seed|3"
  "seed_4|--seed|4"
  "seed_5|--seed|5")
vaskel_checker_cases(until ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/until until_variants)
# Runs between events: delays cut into discretisation steps (where expressions read clocks as
# plain values) end where they were drawn to end, never in a false time-lock; the instants that
# end windows and bounds and the state a delay reaches before a transition count; an until
# fails within a delay wherever integration steps end. Under three discretisation steps.
set(between_events_variants
  "default_step|--seed|8"
  "coarse_step|--seed|8|--discretization|0.1"
  "fine_step|--seed|8|--discretization|0.001")
vaskel_checker_cases(between_events ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/between_events between_events_variants)
# The seed makes a statistical run repeatable: the same seed gives the same run counts and
# intervals, another seed other ones.
add_test(NAME statistical.seed_repeats_a_run
         COMMAND bash -c "check() { \"$0\" --nosummary --seed \"$2\" \"$1\"; }; first=$(check \"$1\" 3) && again=$(check \"$1\" 3) && other=$(check \"$1\" 4) && [ \"$first\" = \"$again\" ] && [ \"$first\" != \"$other\" ]"
                 $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/statistical/uniform_delay.xml)
set_tests_properties(statistical.seed_repeats_a_run PROPERTIES TIMEOUT 60)
# The driver's summary (--summary): the states a search explored and stored.
set(summary_variants
  "breadth_first|--summary|--search-order|0"
  "depth_first|--summary|--search-order|1")
vaskel_checker_cases(summary ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/summary summary_variants)
# A bit-state search keeps or drops states by hashing them into a small table: the same query
# explores the same states on every run (the hashes depend on no address).
add_test(NAME summary.bit_state_search_repeats
         COMMAND bash -c "check() { \"$0\" --seed 1 --state-representation 2 -H 8 --summary \"$1\" <(echo 'E<> P(1).cs and P(2).cs'); }; first=$(check \"$1\"); echo \"$first\"; [[ $first == *'explored states'* ]] || exit 1; for run in 1 2 3 4 5; do [ \"$(check \"$1\")\" = \"$first\" ] || exit 1; done"
                 $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/summary/fischer_leads_to.xml)
set_tests_properties(summary.bit_state_search_repeats PROPERTIES TIMEOUT 60)
# Bit-state hashing with every kind of trace and the depth-first orders: each state found keeps
# its place in the recorded paths, so that its trace can be rebuilt (the rebuilding once looped
# for ever).
set(bit_state_trace_variants
  "some_trace|--state-representation|2|--diagnostic|0"
  "shortest_trace|--state-representation|2|--diagnostic|1"
  "fastest_trace|--state-representation|2|--diagnostic|2"
  "depth_first|--state-representation|2|--diagnostic|0|--search-order|1"
  "random_depth_first|--state-representation|2|--diagnostic|0|--search-order|2")
vaskel_checker_cases(bit_state_traces ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/bit_state_traces bit_state_trace_variants)
# An option that asks for a trace changes no answer: suprema, infima and searches answer alike
# under every trace option and search order, whatever query came before them.
set(trace_option_variants
  "no_trace|--search-order|0"
  "some_trace|--diagnostic|0"
  "shortest_trace|--diagnostic|1"
  "fastest_trace|--diagnostic|2"
  "fastest_trace_depth_first|--diagnostic|2|--search-order|1"
  "shortest_trace_depth_first|--diagnostic|1|--search-order|1"
  "fastest_trace_random_depth_first|--diagnostic|2|--search-order|2"
  "fastest_trace_optimal_first|--diagnostic|2|--search-order|3"
  "shortest_trace_optimal_first|--diagnostic|1|--search-order|3"
  "fastest_trace_random_optimal|--diagnostic|2|--search-order|4"
  "fastest_trace_plain_zones|--diagnostic|2|--state-representation|0"
  "fastest_trace_compact_zones|--diagnostic|2|--state-representation|1")
vaskel_checker_cases(trace_options ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/trace_options trace_option_variants)
# The fastest trace is not searched for with clock differences: such a query is refused, and
# the queries after it answer as if it had never run, under every search order; a model with
# clock differences loads, and its queries that need no fastest trace are answered.
set(fastest_trace_variants
  "breadth_first|--diagnostic|2"
  "depth_first|--diagnostic|2|--search-order|1"
  "random_depth_first|--diagnostic|2|--search-order|2"
  "optimal_first|--diagnostic|2|--search-order|3"
  "random_optimal|--diagnostic|2|--search-order|4"
  "compact_zones|--diagnostic|2|--state-representation|1")
vaskel_checker_cases(fastest_trace ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fastest_trace fastest_trace_variants)
# A model whose initial state is empty is refused at the invariant that empties it (exit
# status 1), as the server refuses to load it; no query runs.
add_test(NAME driver.initial_state_undefined
         COMMAND bash -c "out=$(\"$0\" -q \"$1\" 2>&1); status=$?; echo \"$out\"; echo \"exit status $status\"; [ $status -eq 1 ] && [[ $out == *'initial_state_undefined.xml:6:'*'error: $The_initial_state_is_undefined'* ]] && [[ $out != *'status:'* ]]"
                 $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/driver/initial_state_undefined.xml)
set_tests_properties(driver.initial_state_undefined PROPERTIES TIMEOUT 60)
# A model too large for the memory the checker has (a zone of 8192 clocks, 256 MiB, under 200 MB
# of address space) is refused as the server refuses it, with exit status 1. A build with the
# address sanitizer, which reserves far more than that for itself, skips it.
add_test(NAME driver.model_too_large_for_memory
         COMMAND bash -c "grep -q __asan_init \"$0\" && exit 77; ulimit -v 200000; out=$(\"$0\" -q \"$1\" 2>&1); status=$?; echo \"$out\"; echo \"exit status $status\"; [ $status -eq 1 ] && [[ $out == *'model_too_large_for_memory.xml: error: $memory_exhausted' ]]"
                 $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/driver/model_too_large_for_memory.xml)
set_tests_properties(driver.model_too_large_for_memory PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
# A model that cannot be loaded is refused at the place of its fault, line and column: an
# initialiser of the wrong type at the initialiser (a fraction given to an int), model text
# inside an element a model has no path through at that element's start tag (on a document
# of one line, not where the parser had read to), a loop over a type without a range at
# that type (whose loop variable the parser makes const at no place of its own), a member
# asked of a sum over spawned processes (whose body ends before the dot) at the sum.
foreach(refusal "fraction_into_int|fraction_into_int.xml:3:9: error: $Invalid_initialiser in /nta/declaration"
                "text_inside_unknown_element|text_inside_unknown_element.xml:1:19: error: XPath is corrupted: no model text may stand inside the element \"i\""
                "loop_over_int|loop_over_int.xml:3:12: error: $Range_expected in /nta/declaration"
                "loop_over_bool|loop_over_bool.xml:3:33: error: $Scalar_set_or_integer_expected in /nta/template[1]/declaration"
                "process_sum_member|process_sum_member.xml:19:12: error: sum (w : Short )( w) $is_not_a_structure in /nta/template[2]/transition[1]/label[1]")
  string(REPLACE "|" ";" refusal "${refusal}")
  list(GET refusal 0 model)
  list(GET refusal 1 line)
  add_test(NAME driver.${model}_refused_at_its_place
           COMMAND bash -c "out=$(cd \"$(dirname \"$1\")\" && \"$0\" -q \"$(basename \"$1\")\" 2>&1); status=$?; echo \"$out\"; [ $status -eq 1 ] && grep -qxF -- \"$2\" <<< \"$out\""
                   $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/driver/${model}.xml "${line}")
  set_tests_properties(driver.${model}_refused_at_its_place PROPERTIES TIMEOUT 60)
endforeach()
# Errors of queries stand at what they name (a quantifier, a run count), as the server places
# them, also after a query whose state space the next one reuses.
set(error_place_variants
  "default|--search-order|0"
  "reused_state_space|--reuse-statespace")
vaskel_checker_cases(error_places ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/error_places error_place_variants)
# Test mode ends with status 2 when a result does not meet its EXPECT annotation (one of
# the two expectations of this model is wrong), so a script need not read the output.
add_test(NAME driver.failed_expectation_exit_status
         COMMAND bash -c "\"$0\" --test-alpha 0.05 --nosummary \"$1\"; status=$?; echo \"exit status $status\"; [ $status -eq 2 ]"
                 $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/driver/wrong_expectation.xml)
set_tests_properties(driver.failed_expectation_exit_status PROPERTIES TIMEOUT 60)
# What the README tells a new user: its first command builds the programs it names, and
# the simulate queries of it and of docs/architecture.md are read by the model checker.
add_test(NAME readme.commands_and_queries
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_check.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vaskel-check>)
set_tests_properties(readme.commands_and_queries PROPERTIES TIMEOUT 60)
# Registers statistical.NAME: vaskel-check, seed 1, with the given options on
# fixtures/FIXTURE.xml and its .q, the whole output compared with fixtures/FIXTURE.expected.
# A run that never ends is stopped after 30 s, which fails the comparison.
function(vaskel_expected_output name fixture)
  list(JOIN ARGN " " options)
  add_test(NAME statistical.${name}
           COMMAND bash -c "timeout 30 \"$0\" --nosummary --silence-progress --seed 1 ${options} \"$1\" \"$2\" | diff - \"$3\""
                   $<TARGET_FILE:vaskel-check> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${fixture}.xml
                   ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${fixture}.q
                   ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${fixture}.expected)
  set_tests_properties(statistical.${name} PROPERTIES TIMEOUT 60)
endfunction()
# The whole printed simulation of a model whose runs are all alike, against the expected text:
# - trajectories_of_written_values: observed values that only transitions change (integer and
#   array cells, a sum and a comparison of them, locations, a boolean, a meta variable),
#   written by a function, by the receivers of broadcasts and by plain assignments, against
#   the points each write makes;
# - trajectories_up_to_a_failed_evaluation: an observed value whose evaluation fails during a
#   run (an index out of range, a division by zero) ends the query with an error, and the
#   printed series hold what was recorded up to it: the series listed before the failing one
#   got the failing step's new values, those after it did not, whether they are values that
#   only transitions change or not.
vaskel_expected_output(trajectories_of_written_values trajectories/observed_writes -O std)
vaskel_expected_output(trajectories_up_to_a_failed_evaluation failed_evaluations/observed_values -O std)
# Options that approximate the symbolic search (lower/upper extrapolation, convex hulls, bit
# states) touch no statistical run: its answers, runs and intervals are those of the default,
# never "maybe". A game is solved over a state set of its own, which neither convex hulls nor
# bit states touch: its answers too.
vaskel_expected_output(runs_under_lower_upper_extrapolation search_options/runs --extrapolation 4)
vaskel_expected_output(runs_under_convex_hulls search_options/runs --state-representation 3)
vaskel_expected_output(runs_under_bit_states search_options/runs --state-representation 2)
vaskel_expected_output(game_under_convex_hulls search_options/game --state-representation 3)
vaskel_expected_output(game_under_bit_states search_options/game --state-representation 2)
# A run bounded only by its steps, from which no transition can ever fire while a hybrid
# clock is integrated, is reported instead of integrated forever; a goal on the clocks or a
# time bound still ends such runs normally.
vaskel_expected_output(endless_hybrid_runs_are_reported endless_runs/hybrid_idle)
# The same with an invariant that ends time: the run meets a time-lock, reported as such.
vaskel_expected_output(hybrid_time_lock_is_not_an_endless_run endless_runs/hybrid_time_lock)
# A won strategy that acts right after a strict bound again and again (a reset as soon as
# x > 0) makes Zeno plays: the runs under it are reported as Zeno at once instead of taking
# millions of steps of "right after" up to the time bound; without it the runs are ordinary.
vaskel_expected_output(zeno_strategy_runs_are_reported zeno_strategies/reset_right_after_zero)
# A process spawned by a lone edge that writes nothing shared starts where its invariant
# does not hold: the run reports the violation with the transition, as for any other.
vaskel_expected_output(spawned_invariant_is_checked spawn_sanity/spawned_invariant)
# A process spawned by a lone edge that writes nothing shared takes part in the next race,
# with its clock: it moves before its invariant runs out in every run.
vaskel_expected_output(spawned_process_races spawn_sanity/spawned_race)
# A process spawned into a committed location moves before a process in an urgent one,
# although no static process has a committed location.
vaskel_expected_output(spawned_committed_location_moves_first spawn_sanity/spawned_committed)
# Values that only transitions change are recorded as cheaply as their changes allow: they
# draw the same points as the same values made to read a clock, which are taken as values
# that may change while time passes. Time- and step-bounded and filtered runs, several seeds,
# the default window and the widest one (the smallest resolution); steps at random moments
# (discrete_series) and steps that take no time or leave the values as they were
# (instant_steps).
foreach(model discrete_series instant_steps)
  foreach(seed 1 2 3)
    foreach(resolution 4000 256)
      add_test(NAME statistical.${model}_seed_${seed}_resolution_${resolution}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/same_trajectories.sh $<TARGET_FILE:vaskel-check>
                       ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/trajectories/${model}.xml
                       ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/trajectories/${model}.q --seed ${seed} -R ${resolution})
      set_tests_properties(statistical.${model}_seed_${seed}_resolution_${resolution} PROPERTIES TIMEOUT 60)
    endforeach()
  endforeach()
endforeach()
# A model that imports a shared library: the programs link the C++ run time and their own
# libraries statically, yet load model libraries at run time. The checker runs in the folder of
# the test library, which the model names by a relative path (the model lies apart from the
# fixtures, whose tests read every model in their folders from elsewhere).
if(TARGET vaskel_tirna_testlib)
  add_test(NAME imports.test_library
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_checker_case.sh $<TARGET_FILE:vaskel-check>
                   ${CMAKE_CURRENT_SOURCE_DIR}/imports/import_testlib.xml
           WORKING_DIRECTORY $<TARGET_FILE_DIR:vaskel_tirna_testlib>)
  set_tests_properties(imports.test_library PROPERTIES TIMEOUT 120)
  # Runs under a strategy call a function of an update once per move taken.
  add_test(NAME imports.calls_under_a_strategy
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_checker_case.sh $<TARGET_FILE:vaskel-check>
                   ${CMAKE_CURRENT_SOURCE_DIR}/imports/import_counter_under_strategy.xml --seed 1
           WORKING_DIRECTORY $<TARGET_FILE_DIR:vaskel_tirna_testlib>)
  set_tests_properties(imports.calls_under_a_strategy PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
