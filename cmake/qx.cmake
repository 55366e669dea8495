# Helpers shared by the subsystem folders.

set(QX_SUBSYSTEMS "" CACHE INTERNAL "")

# Instruction sets are chosen per file by name, never for the whole build:
#   *-sse41.*  SSE4.1     *-avx.*  AVX     *-avx2.*  AVX2 + FMA
#   *-avx512.* AVX-512F (+ AVX2 and FMA for the narrower helpers)
function(qx_isa_flags)
  foreach(src IN LISTS ARGN)
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "-sse41$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(name MATCHES "-avx$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx")
    elseif(name MATCHES "-avx2$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    elseif(name MATCHES "-avx512$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma")
    endif()
  endforeach()
endfunction()

# One object library per subsystem, from every C/C++ source below `dir`.
function(qx_subsystem target)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${target} OBJECT ${srcs})
  qx_isa_flags(${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PTHREADPOOL_INCLUDE_DIR} ${FXDIV_INCLUDE_DIR})
  # The public header marks the exported functions for the Windows DLL.
  target_compile_definitions(${target} PRIVATE QX_BUILDING_LIBRARY)
  set(QX_SUBSYSTEMS ${QX_SUBSYSTEMS} ${target} CACHE INTERNAL "")
endfunction()
