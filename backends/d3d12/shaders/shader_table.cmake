# The Direct3D 12 kind's 16 shaders (table order) and the build of their
# shader-model-5.0 bytecode table for the Windows DLL.
set(QX_D3D12_SHADERS cs_add cs_add_vector cs_layer_norm cs_copy_words cs_fill_words cs_mul cs_silu
  cs_transpose cs_matmul_f32 cs_dequantise cs_qmatmul cs_gather_columns cs_repack3 cs_repack5 cs_repack6
  cs_repack7)
set(QX_D3D12_EMBED ${CMAKE_CURRENT_LIST_DIR}/embed_shaders.cmake)

# fxc, the Windows SDK's shader compiler: QX_FXC when set, else on the PATH,
# else the newest x64 one under "Windows Kits/10/bin" of the program files.
function(qx_find_fxc)
  if(QX_FXC)
    return()
  endif()
  set(kits)
  set(x86 "ProgramFiles(x86)")
  foreach(root "$ENV{${x86}}" "$ENV{ProgramFiles}" "C:/Program Files (x86)")
    if(root)
      file(GLOB found "${root}/Windows Kits/10/bin/*/x64/fxc.exe")
      list(APPEND kits ${found})
    endif()
  endforeach()
  list(SORT kits COMPARE NATURAL ORDER DESCENDING)
  find_program(QX_FXC NAMES fxc.exe fxc HINTS ${kits} NO_CMAKE_FIND_ROOT_PATH
    DOC "fxc.exe of the Windows SDK, to compile the Direct3D 12 shaders (none: the DLL carries no bytecode)")
endfunction()

# qx_d3d12_dxbc_table(<object library> [FXC <fxc>] [EMULATOR <command>])
# An object library defining D3D12_SHADERS and d3d12_shader_find: with FXC,
# each shader compiled by `fxc /T cs_5_0 /E main` into a DXBC container (an
# .exe on a host that is not Windows runs through EMULATOR, wine); without
# it, every entry without code.
function(qx_d3d12_dxbc_table target)
  cmake_parse_arguments(ARG "" "FXC" "EMULATOR" ${ARGN})
  set(src_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${target}.c)
  if(NOT ARG_FXC)
    add_custom_command(OUTPUT ${table}
      COMMAND ${CMAKE_COMMAND} "-DNAMES=${QX_D3D12_SHADERS}" -DOUTPUT=${table} -P ${QX_D3D12_EMBED}
      DEPENDS ${QX_D3D12_EMBED} VERBATIM)
  else()
    set(run ${ARG_FXC})
    if(NOT CMAKE_HOST_WIN32 AND ARG_FXC MATCHES "\\.[eE][xX][eE]$")
      set(run ${ARG_EMULATOR} ${ARG_FXC})
    endif()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_dxbc)
    file(MAKE_DIRECTORY ${out_dir})
    file(GLOB includes ${src_dir}/*.hlsli)
    set(outputs)
    foreach(name IN LISTS QX_D3D12_SHADERS)
      # Relative paths: fxc reads an argument starting with "/" as an option.
      file(RELATIVE_PATH src ${out_dir} ${src_dir}/${name}.hlsl)
      add_custom_command(OUTPUT ${out_dir}/${name}.dxbc
        COMMAND ${run} /nologo /T cs_5_0 /E main /O3 /Fo ${name}.dxbc ${src}
        WORKING_DIRECTORY ${out_dir} DEPENDS ${src_dir}/${name}.hlsl ${includes} VERBATIM)
      list(APPEND outputs ${out_dir}/${name}.dxbc)
    endforeach()
    add_custom_command(OUTPUT ${table}
      COMMAND ${CMAKE_COMMAND} "-DNAMES=${QX_D3D12_SHADERS}" -DDIR=${out_dir} -DEXT=dxbc -DOUTPUT=${table}
              -P ${QX_D3D12_EMBED}
      DEPENDS ${QX_D3D12_EMBED} ${outputs} VERBATIM)
  endif()
  add_library(${target} OBJECT ${table})
  target_include_directories(${target} PRIVATE ${src_dir}/../../..)
endfunction()
