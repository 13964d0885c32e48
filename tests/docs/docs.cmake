# The examples of the documents in docs/ and of the README: every model loads, every query
# gives the answer the document shows, every protocol exchange and every vaskel-check command
# gives the output shown (tests/docs/doc_examples.py). CTest knows them as docs.<document>
# (docs.README for the README's walk).
if(NOT TARGET vaskel-server OR NOT TARGET vaskel-check)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the examples of the documents are not checked")
  return()
endif()

set(doc_runner ${CMAKE_CURRENT_LIST_DIR}/doc_examples.py)
file(GLOB documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
list(APPEND documents ${PROJECT_SOURCE_DIR}/README.md)
foreach(document IN LISTS documents)
  get_filename_component(name ${document} NAME)
  get_filename_component(stem ${document} NAME_WLE)
  add_test(NAME docs.${stem}
           COMMAND ${Python3_EXECUTABLE} ${doc_runner} --server $<TARGET_FILE:vaskel-server>
                   --check $<TARGET_FILE:vaskel-check> --only ${name} ${documents})
  set_tests_properties(docs.${stem} PROPERTIES TIMEOUT 120)
endforeach()

# The runner itself: every example of wrong_examples.md (wrong on purpose) must fail.
add_test(NAME docs.runner_finds_wrong_examples
         COMMAND ${Python3_EXECUTABLE} ${doc_runner} --server $<TARGET_FILE:vaskel-server>
                 --check $<TARGET_FILE:vaskel-check> --only wrong_examples.md --expect-failures
                 ${CMAKE_CURRENT_LIST_DIR}/wrong_examples.md ${documents})
set_tests_properties(docs.runner_finds_wrong_examples PROPERTIES TIMEOUT 60)
