# The macOS build's configuration, checked on Linux: the project is
# configured as for Darwin (CMAKE_SYSTEM_NAME Darwin) with the host compilers
# behind wrappers that drop the options only Apple's toolchain knows, and with
# stand-ins of Apple's metal and metallib tools that record their arguments.
# The generated build is then read: what the library is made of, how every
# library source is compiled and how the library is linked; and the Metal
# library is built through the stand-in tools and embedded.
#
#   cmake -DSOURCE=<project> -DWORK=<scratch dir> -DHOST_CC=<cc> -DHOST_CXX=<c++>
#         -DPTHREADPOOL_LIBRARY=<library> -DMAKE_PROGRAM=<ninja> -P macos_build_configuration.cmake
#
# Nothing here is Apple's: no macOS header, SDK, linker or Metal compiler.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE WORK HOST_CC HOST_CXX PTHREADPOOL_LIBRARY MAKE_PROGRAM)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(failures "")
function(fail what)
  set(failures "${failures}  ${what}\n" PARENT_SCOPE)
endfunction()
function(expect_in text expected what)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    set(failures "${failures}  ${what}\n" PARENT_SCOPE)
  endif()
endfunction()
function(expect_not_in text unexpected what)
  string(FIND "${text}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    set(failures "${failures}  ${what}\n" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tools)

# Compiler wrappers: Apple's options without meaning to the host compiler go.
foreach(lang c cxx)
  if(lang STREQUAL "c")
    set(compiler ${HOST_CC})
  else()
    set(compiler ${HOST_CXX})
  endif()
  file(WRITE ${WORK}/tools/${lang} "#!/bin/sh
# ${compiler} standing in for Apple's compiler driver.
skip=0
for a do
  shift
  if [ \"$skip\" = 1 ]; then skip=0; continue; fi
  case $a in
    -arch|-isysroot|-install_name|-compatibility_version|-current_version|-framework) skip=1; continue ;;
    -mmacosx-version-min=*|-dynamiclib|-Wl,-headerpad_max_install_names|-Wl,-search_paths_first) continue ;;
    -Wl,-exported_symbols_list,*|-Wl,-undefined,dynamic_lookup) continue ;;
  esac
  set -- \"$@\" \"$a\"
done
exec ${compiler} \"$@\"
")
endforeach()
# metal writes its own command line as the AIR file; metallib joins them.
file(WRITE ${WORK}/tools/metal "#!/bin/sh
out=
for a do
  shift
  if [ \"$out\" = - ]; then out=$a; continue; fi
  if [ \"$a\" = -o ]; then out=-; continue; fi
  set -- \"$@\" \"$a\"
done
echo \"metal $*\" > \"$out\"
")
file(WRITE ${WORK}/tools/metallib "#!/bin/sh
[ \"$1\" = -o ] || exit 1
out=$2
shift 2
cat \"$@\" > \"$out\"
")
file(CHMOD ${WORK}/tools/c ${WORK}/tools/cxx ${WORK}/tools/metal ${WORK}/tools/metallib
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${WORK}/darwin.cmake "set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER ${WORK}/tools/c)
set(CMAKE_CXX_COMPILER ${WORK}/tools/cxx)
")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
          -DCMAKE_TOOLCHAIN_FILE=${WORK}/darwin.cmake -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON
          -DPTHREADPOOL_LIBRARY=${PTHREADPOOL_LIBRARY} -DQX_METAL=${WORK}/tools/metal
          -DQX_METALLIB=${WORK}/tools/metallib
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result)
  message(FATAL_ERROR "configuring as Darwin failed:\n${out}")
endif()
file(READ ${WORK}/build/build.ninja ninja)

# The library: every engine and runtime object, the Metal kind, its
# interface over the object runtime and the embedded Metal library; none of
# the test machinery or the CUDA kind.
string(REGEX MATCH "\nbuild libqx_vellith\\.4\\.1\\.0\\.dylib: [^\n]*\n( +[A-Z_]+ = [^\n]*\n)*" library "${ninja}")
if(library STREQUAL "")
  fail("no rule builds libqx_vellith.4.1.0.dylib")
endif()
foreach(object
    backends/metal/CMakeFiles/qx_metal.dir/metal_device.cpp.o
    backends/metal/CMakeFiles/qx_metal.dir/metal_ops.cpp.o
    platform/macos/CMakeFiles/qx_macos.dir/metal_objc.cpp.o
    platform/macos/CMakeFiles/qx_metal_library.dir/metal_library_blob.cpp.o
    engine/CMakeFiles/qx_engine_parts.dir/vad/dorsk_vad.cpp.o
    engine/CMakeFiles/qx_engine_parts.dir/vad/voice_activity.cpp.o
    runtime/CMakeFiles/qx_runtime.dir/device_string.cpp.o
    kernels/CMakeFiles/qx_kernels.dir/qmatmul/qmatmul-tables.cpp.o
    kernels/CMakeFiles/qx_kernels.dir/cpu-config.cpp.o
    platform/node/CMakeFiles/qx_node.dir/qx_vellith_napi.cpp.o)
  expect_in("${library}" " ${object}" "the library lacks ${object}")
endforeach()
foreach(absent cuda standin grid d3d12 metal_kernels)
  expect_not_in("${library}" "${absent}" "the library holds objects of '${absent}'")
endforeach()
foreach(target qx_grid qx_cuda qx_metal_standin qx_metal_kernels qx_d3d12 qx_vellith_internal _test)
  expect_not_in("${ninja}" "${target}" "the macOS build has a target '${target}' (test machinery or another platform's)")
endforeach()

# Linked with the Metal and Foundation frameworks and the object runtime,
# exporting the qx_ functions only, the Node-API functions left to the host.
foreach(expected "-Wl,-exported_symbols_list,${SOURCE}/cmake/exports_macos.txt" "-Wl,-undefined,dynamic_lookup"
                 "-framework Metal" "-framework Foundation" "-lobjc" "${PTHREADPOOL_LIBRARY}")
  expect_in("${library}" "${expected}" "the library is not linked with ${expected}")
endforeach()
foreach(linux_only "--version-script" "-z,defs")
  expect_not_in("${library}" "${linux_only}" "the library is linked with the Linux option ${linux_only}")
endforeach()
file(READ ${SOURCE}/cmake/exports_macos.txt exports)
string(STRIP "${exports}" exports)
if(NOT exports STREQUAL "_qx_*")
  fail("exports_macos.txt exports more than the qx_ functions")
endif()

# Every library source is compiled as the macOS build, for SSE4.1, files of a
# higher level with their own flags besides.
string(REGEX MATCHALL "\nbuild [^\n]*\\.(c|cpp)\\.o: C(XX)?_COMPILER__qx_[a-z_]+_Release [^\n]*\n( +[A-Z_]+ = [^\n]*\n)*"
       compiles "${ninja}")
list(LENGTH compiles count)
if(count LESS 200)
  fail("only ${count} library sources compiled")
endif()
foreach(compile IN LISTS compiles)
  string(REGEX MATCH "build ([^:]*):" _ "${compile}")
  set(object ${CMAKE_MATCH_1})
  foreach(expected "-DQX_PLATFORM_MACOS=1" "-DQX_WITH_METAL=1" " -msse4.1")
    expect_in("${compile}" "${expected}" "${object} compiled without ${expected}")
  endforeach()
  expect_not_in("${compile}" "-DQX_WITH_CUDA=1" "${object} compiled with the CUDA kind")
  if(object MATCHES "-avx2\\.cpp\\.o$")
    expect_in("${compile}" "-mavx2" "${object} compiled without -mavx2")
  endif()
endforeach()

# The Metal library: each kernel source compiled for macOS 13 with the Metal
# 3 language, all of them linked and embedded.
file(GLOB metal_sources ${SOURCE}/backends/metal/kernels/*.metal)
list(LENGTH metal_sources metal_count)
if(NOT metal_count EQUAL 53)
  fail("${metal_count} kernel sources, not 53")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target qx_metal_library qx_metal qx_macos
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result)
  message(FATAL_ERROR "building the Metal library and the Metal kind as for macOS failed:\n${out}")
endif()
file(STRINGS ${WORK}/build/platform/macos/qx_kernels.metallib commands)
list(LENGTH commands command_count)
if(NOT command_count EQUAL metal_count)
  fail("${command_count} kernels in the Metal library, not ${metal_count}")
endif()
foreach(source IN LISTS metal_sources)
  list(FIND commands "metal -c -std=metal3.0 -mmacosx-version-min=13.0 -I ${SOURCE}/backends/metal/kernels ${source}"
       at)
  if(at EQUAL -1)
    fail("${source} not compiled as a Metal 3 kernel for macOS 13")
  endif()
endforeach()
file(SIZE ${WORK}/build/platform/macos/qx_kernels.metallib metallib_size)
file(READ ${WORK}/build/platform/macos/metal_library_blob.cpp blob)
expect_in("${blob}" "metal_library_blob_size = ${metallib_size}u;"
          "the embedded blob is not the ${metallib_size} bytes of the Metal library")

# Without the tools the blob is empty (and Metal devices fail to load it).
execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${WORK}/empty_blob.cpp
                -P ${SOURCE}/platform/macos/embed_metallib.cmake RESULT_VARIABLE result)
file(READ ${WORK}/empty_blob.cpp empty)
expect_in("${empty}" "metal_library_blob_size = 0u;" "the blob without a Metal library is not empty")

if(failures)
  message(FATAL_ERROR "the macOS build configuration:\n${failures}")
endif()
message(STATUS "macOS build configuration: ${count} library sources, ${metal_count} Metal kernels: as expected")
