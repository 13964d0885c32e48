# End-to-end cases of the model checker: every model of fixtures/checker, with its queries
# and their expected verdicts in the .q file beside it, is checked by vaskel-check under each
# search order and exact state representation; the verdicts must not depend on them. CTest
# knows each case as checker.<model>.<variant>. A build that lacks a part of the engine the
# queries need reports the case as skipped.
if(NOT TARGET vaskel-check)
  return()
endif()

set(checker_variants
  "breadth_first|--search-order|0"
  "depth_first|--search-order|1"
  "random_depth_first|--search-order|2"
  "plain_zones|--state-representation|0"
  "with_trace|--diagnostic|0")
file(GLOB checker_models CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/checker/*.xml)
foreach(model IN LISTS checker_models)
  get_filename_component(name ${model} NAME_WLE)
  foreach(variant IN LISTS checker_variants)
    string(REPLACE "|" ";" words "${variant}")
    list(POP_FRONT words variant_name)
    add_test(NAME checker.${name}.${variant_name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_checker_case.sh $<TARGET_FILE:vaskel-check> ${model} ${words})
    set_tests_properties(checker.${name}.${variant_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endforeach()
endforeach()
