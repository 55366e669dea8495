# Dependencies of the Windows cross-build. The pool calls resolve against the
# project's Windows-thread pool (platform/windows/pool); its header is the
# installed pool library's own, copied into the build tree so that no other
# host header joins the cross-compiler's include path.
find_file(QX_HOST_PTHREADPOOL_H pthreadpool.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QX_HOST_PTHREADPOOL_H)
  message(FATAL_ERROR "pthreadpool.h not found: install libpthreadpool-dev (scripts/setup.sh)")
endif()
set(PTHREADPOOL_INCLUDE_DIR ${PROJECT_BINARY_DIR}/host-include)
configure_file(${QX_HOST_PTHREADPOOL_H} ${PTHREADPOOL_INCLUDE_DIR}/pthreadpool.h COPYONLY)
set(FXDIV_INCLUDE_DIR "")
add_library(qx_win_pool STATIC ${PROJECT_SOURCE_DIR}/platform/windows/pool/win_thread_pool.c)
target_include_directories(qx_win_pool PRIVATE ${PTHREADPOOL_INCLUDE_DIR})
set(PTHREADPOOL_LIBRARY qx_win_pool)
set(QX_HAVE_PTHREADPOOL_WITH_THREAD OFF)
# Windows is LLP64: a format that does not fit its argument is an error.
add_compile_options(-Wformat -Werror=format)
# Programs next to the DLL, so wine finds it beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
