# The library's kernels: name, then the parameters that follow the
# [[buffer(i)]] arguments (see CMakeLists.txt).
set(QX_METAL_KERNEL_LIST
  "taabe153: metal_thread_position_in_grid"
  "taabe131: metal_thread_position_in_grid"
)
