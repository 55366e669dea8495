# The Node-API include folder named with -DQX_NODE_API_INCLUDE_DIR is taken as
# it is, unsearched: a wrong one is refused at configure time, not by the
# compiler. Sets `out` to what to do about `dir`, or to "" when it holds
# node_api.h.
function(qx_node_api_dir_fault dir out)
  if(EXISTS "${dir}/node_api.h")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "Name the folder that holds node_api.h with -DQX_NODE_API_INCLUDE_DIR=DIR: ${dir} holds no \
node_api.h. Or leave the option out where the Node-API headers are installed (on Debian and Ubuntu: apt-get \
install libnode-dev), and the build finds them." PARENT_SCOPE)
  endif()
endfunction()

# An empty -DQX_NODE_API_INCLUDE_DIR= names no folder: it is dropped from the
# cache, so that find_path searches as without the option (find_path takes a
# cached empty value as an answer and would not search).
macro(qx_node_api_dir_unset_empty)
  if(DEFINED QX_NODE_API_INCLUDE_DIR AND "${QX_NODE_API_INCLUDE_DIR}" STREQUAL "")
    unset(QX_NODE_API_INCLUDE_DIR CACHE)
    unset(QX_NODE_API_INCLUDE_DIR)
  endif()
endmacro()
