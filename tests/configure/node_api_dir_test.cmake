# The Node-API folder named with -DQX_NODE_API_INCLUDE_DIR: one without
# node_api.h is refused with what to do; one with it is taken; an empty one is
# no folder, and the search runs as without the option, then and after.
#   cmake -DSOURCE=SRC -DWORK=DIR -P node_api_dir_test.cmake
include(${SOURCE}/cmake/node_api.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/with ${WORK}/without)
file(WRITE ${WORK}/with/node_api.h "")
file(WRITE ${WORK}/without/node_api_types.h "")

foreach(dir /nonexistent ${WORK}/without ${WORK}/with/node_api.h)
  qx_node_api_dir_fault("${dir}" fault)
  string(FIND "${fault}" "Name the folder that holds node_api.h with -DQX_NODE_API_INCLUDE_DIR=DIR: ${dir} holds no node_api.h." at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${dir}: not refused as it should be: \"${fault}\"")
  endif()
endforeach()
qx_node_api_dir_fault("${WORK}/with" fault)
if(NOT fault STREQUAL "")
  message(FATAL_ERROR "a folder that holds node_api.h is refused: ${fault}")
endif()

# A project that searches as the build does, but only in ${WORK}/with.
file(WRITE ${WORK}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.16)
project(node_api_search NONE)
include(${SOURCE}/cmake/node_api.cmake)
qx_node_api_dir_unset_empty()
find_path(QX_NODE_API_INCLUDE_DIR node_api.h PATHS ${WORK}/with NO_DEFAULT_PATH)
message(STATUS \"node_api.h in [\${QX_NODE_API_INCLUDE_DIR}]\")
")
foreach(options "-DQX_NODE_API_INCLUDE_DIR=" "")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/project/build ${options}
                  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
  if(failed OR NOT said MATCHES "node_api.h in \\[${WORK}/with\\]")
    message(FATAL_ERROR "configured with \"${options}\": node_api.h not found by the search:\n${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
