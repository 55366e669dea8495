# The Windows build's DXBC table step, run for real with a fake fxc
# (dxbc_table/fake_fxc): every shader compiled with the fxc arguments of the
# build and embedded in table order; without fxc, an empty table; output that
# is not a DXBC container fails the build.
# Usage: cmake -DROOT=<checkout> -DWORK=<scratch dir> -DGENERATOR=<generator> -P dxbc_table_test.cmake
set(project ${CMAKE_CURRENT_LIST_DIR}/dxbc_table)
include(${ROOT}/backends/d3d12/shaders/shader_table.cmake)

# One build tree for every case: only the first configuration detects the
# compiler.
file(REMOVE_RECURSE ${WORK})
function(build_table dir fxc result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${dir} -G ${GENERATOR} -DQX_ROOT=${ROOT}
                          -DFXC=${fxc} -DEMULATOR=
                  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(r EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(r EQUAL 0)
    execute_process(COMMAND ${dir}/print_table RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  set(${result_var} ${r} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

# The container the fake writes for a shader, as hex.
function(expected_entry name var)
  string(HEX "${name}.hlsl" payload)
  string(LENGTH "${name}.hlsl" n)
  math(EXPR size "32 + ${n}")
  math(EXPR b0 "${size} % 256")
  math(EXPR b1 "${size} / 256")
  foreach(b b0 b1)
    math(EXPR ${b} "${${b}}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" ${b} "${${b}}")
    string(LENGTH "${${b}}" l)
    if(l EQUAL 1)
      set(${b} "0${${b}}")
    endif()
  endforeach()
  set(${var} "${name} ${size} 44584243${zeros16}01000000${b0}${b1}000000000000${payload}" PARENT_SCOPE)
endfunction()

string(REPEAT "00" 16 zeros16)
set(expected "")
foreach(name IN LISTS QX_D3D12_SHADERS)
  expected_entry(${name} line)
  string(APPEND expected "${line}\n")
endforeach()
build_table(${WORK} ${project}/fake_fxc r out)
if(NOT r EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "with fxc (result ${r}):\n${out}\nexpected:\n${expected}")
endif()

set(expected "")
foreach(name IN LISTS QX_D3D12_SHADERS)
  string(APPEND expected "${name} 0 \n")
endforeach()
build_table(${WORK} "" r out)
if(NOT r EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "without fxc (result ${r}):\n${out}\nexpected:\n${expected}")
endif()

set(ENV{FAKE_FXC_BAD} 1)
file(REMOVE_RECURSE ${WORK}/shaders_dxbc)  # so fxc runs again
build_table(${WORK} ${project}/fake_fxc r out)
# (CMake wraps the message's long lines at any space, where depends on the path.)
if(r EQUAL 0 OR NOT out MATCHES "cs_add\\.dxbc[ \n]+is[ \n]+not[ \n]+one[ \n]+DXBC[ \n]+container")
  message(FATAL_ERROR "output that is no DXBC container was embedded (result ${r}):\n${out}")
endif()
message(STATUS "DXBC table: 16 shaders embedded in order; empty without fxc; a bad container refused")
