# The macOS build (CMAKE_SYSTEM_NAME Darwin): one dynamic library that is
# also the Node addon, with the Metal device kind and the macOS voice-activity
# road, for x86-64 processors with SSE4.1.
if(NOT CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64")
  message(FATAL_ERROR "the macOS build is x86-64 only (CMAKE_OSX_ARCHITECTURES=x86_64), "
                      "not '${CMAKE_OSX_ARCHITECTURES}'")
endif()

# Every source is compiled as the macOS build: its device kinds (CPU and
# Metal), its CPU device and voice-activity object, and its kernel tables
# stored from the portable level up.
add_compile_definitions(QX_PLATFORM_MACOS=1 QX_WITH_METAL=1)
# The whole library, the portable level included, needs SSE4.1; files of a
# higher level add their own flags (qx_isa_flags).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse4.1>")

# qx_macos_library_links(<target>): what the library links on macOS. Only the
# qx_ functions are exported; the Node-API functions stay undefined and are
# bound to the Node host when it loads the addon.
set(QX_MACOS_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/exports_macos.txt)
function(qx_macos_library_links target)
  target_link_libraries(${target} PRIVATE "-framework Metal" "-framework Foundation" objc)
  target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${QX_MACOS_EXPORTS}"
                      "LINKER:-undefined,dynamic_lookup")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${QX_MACOS_EXPORTS})
endfunction()
