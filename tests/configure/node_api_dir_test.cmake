# The Node-API folder named with -DQX_NODE_API_INCLUDE_DIR: one without
# node_api.h is refused with what to do; one with it is taken.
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
file(REMOVE_RECURSE ${WORK})
