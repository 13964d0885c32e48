# How the programs that users start (vaskel-check, vaskel-server) are linked.
#
# A short run - a small model and one query - is mostly start-up, and what it keeps resident is
# mostly the pages of code and read-only data that loading the program touches: the loader
# reads every symbol table and relocation of every shared library, and the kernel maps 64 KiB
# around each page the program faults in. So these programs, and only these (the tests and
# benchmarks link as before):
# - take the third-party libraries and the C++ run time from their static archives, so that a
#   run maps only the functions it calls and the loader looks up no symbol of theirs; the C
#   library stays shared, since models import shared libraries with dlopen;
# - are linked at a fixed address (-no-pie), so that the loader writes none of the pointers in
#   their read-only data;
# - leave out what nothing calls (--gc-sections, with every function in a section of its own);
# - place the functions that start-up and a small search run side by side, in the order of
#   cmake/startup_functions.txt (bench/startup_order.py writes it), when the linker can. A
#   function missing from that list is only placed elsewhere: the list affects no behaviour.
# Sanitizer builds keep the ordinary link.
#
# vaskel_external_library(<name> SHARED <item> STATIC <archive names>...)
#   Declares external_<name>, which links <item> into everything, except into a program that
#   vaskel_program() marked, which gets the static archives (in the order given) instead.
# vaskel_program(<target>)
#   Applies the link options above to the executable <target>.

include(CheckLinkerFlag)

option(VASKEL_STATIC_PROGRAMS "Link vaskel-check and vaskel-server as described in cmake/VaskelProgram.cmake" ON)
if(VASKEL_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(VASKEL_STATIC_PROGRAMS OFF)
endif()

# True on the target being linked when vaskel_program() marked it.
set(_vaskel_static "$<BOOL:$<TARGET_PROPERTY:VASKEL_STATIC_RUNTIME>>")
# Cleared below when an archive is missing: the programs then link the shared libraries.
set(VASKEL_HAVE_STATIC_ARCHIVES ${VASKEL_STATIC_PROGRAMS})

function(vaskel_external_library name)
  cmake_parse_arguments(ARG "" "SHARED" "STATIC" ${ARGN})
  set(target external_${name})
  add_library(${target} INTERFACE)
  set(archives "")
  foreach(archive IN LISTS ARG_STATIC)
    string(MAKE_C_IDENTIFIER "VASKEL_ARCHIVE_${archive}" var)
    find_library(${var} NAMES lib${archive}.a)
    if(NOT ${var})
      if(VASKEL_STATIC_PROGRAMS)
        message(STATUS "lib${archive}.a not found: the programs link the shared libraries")
      endif()
      set(VASKEL_HAVE_STATIC_ARCHIVES OFF PARENT_SCOPE)
    endif()
    list(APPEND archives "$<${_vaskel_static}:${${var}}>")
  endforeach()
  target_link_libraries(${target} INTERFACE ${archives} "$<$<NOT:${_vaskel_static}>:${ARG_SHARED}>")
  # The headers, whichever form is linked.
  if(TARGET ${ARG_SHARED})
    target_include_directories(${target} SYSTEM INTERFACE
      $<TARGET_PROPERTY:${ARG_SHARED},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} INTERFACE
      $<TARGET_PROPERTY:${ARG_SHARED},INTERFACE_COMPILE_OPTIONS>)
  endif()
endfunction()

function(vaskel_program target)
  if(NOT VASKEL_STATIC_PROGRAMS)
    return()
  endif()
  target_link_options(${target} PRIVATE -no-pie LINKER:--gc-sections)
  if(VASKEL_HAVE_STATIC_ARCHIVES)
    set_target_properties(${target} PROPERTIES VASKEL_STATIC_RUNTIME ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    target_link_libraries(${target} PRIVATE m ${CMAKE_DL_LIBS})
  endif()
  if(VASKEL_LINKER_ORDERS_SECTIONS)
    set(order ${PROJECT_SOURCE_DIR}/cmake/startup_functions.txt)
    target_link_options(${target} PRIVATE -fuse-ld=gold LINKER:--section-ordering-file=${order})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()

if(VASKEL_STATIC_PROGRAMS)
  # gold places the listed sections first and in order; ld.bfd of this Debian cannot.
  check_linker_flag(CXX "-fuse-ld=gold;LINKER:--section-ordering-file=${PROJECT_SOURCE_DIR}/cmake/startup_functions.txt"
                    VASKEL_LINKER_ORDERS_SECTIONS)
endif()
