# Compiles the quantised product module for sm_75 with the assembler's
# resource report and fails unless it lists the eight instances of the tiled
# product kernel, each with 0 bytes of spill stores.
# Variables: NVCC, ROOT (source tree), OUT (a scratch file).
execute_process(
  COMMAND ${NVCC} -O3 -DNDEBUG -std=c++17 -I${ROOT} -arch=sm_75 -cubin --fmad=false --default-stream=legacy
          -Xptxas -v -o ${OUT} ${ROOT}/backends/cuda/kernels/qmatmul.cu
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE report)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nvcc failed (${rc}):\n${out}${report}")
endif()
string(REGEX MATCHALL "Function properties for _Z7taabe58[^\n]*\n[^\n]*spill stores" found "${report}")
list(LENGTH found count)
if(NOT count EQUAL 8)
  message(FATAL_ERROR "expected 8 tiled product kernels in the report, found ${count}:\n${report}")
endif()
foreach(entry IN LISTS found)
  if(NOT entry MATCHES " 0 bytes spill stores")
    message(FATAL_ERROR "spill stores in a tiled product kernel:\n${entry}")
  endif()
  string(REGEX MATCH "taabe58I[^ \n]*" name "${entry}")
  message(STATUS "${name}: no spill stores")
endforeach()
