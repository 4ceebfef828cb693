# Benchmarks of the desktop host (need a display: run under xvfb-run -a).
if(LUMETRA_BUILD_APP)
  add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
  target_link_libraries(bench_host PRIVATE lumetra_core benchmark::benchmark)
  # The measured host: our start-up without the benchmark library.
  add_executable(bench_host_app ${CMAKE_CURRENT_LIST_DIR}/host_app.cpp)
  target_link_libraries(bench_host_app PRIVATE lumetra_gtk)
  add_dependencies(bench_host bench_host_app)
  # The build the host embeds (the cache entry is made by manifest/, configured after this folder).
  set(bench_dist "${LUMETRA_FRONTEND_DIST}")
  if(NOT bench_dist)
    set(bench_dist "${PROJECT_SOURCE_DIR}/frontend/dist")
  endif()
  target_compile_definitions(bench_host PRIVATE LUMETRA_BENCH_FRONTEND_DIST="${bench_dist}")

  # The baseline: GTK and WebKitGTK only, none of our libraries, no sanitizer. It takes our check
  # of the drawing mode alone, so that both sides draw alike.
  pkg_check_modules(BENCH_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(bench_bare_webview ${CMAKE_CURRENT_LIST_DIR}/bare_webview.cpp ${PROJECT_SOURCE_DIR}/src/platform/rendering.cpp)
  target_include_directories(bench_bare_webview PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_property(TARGET bench_bare_webview PROPERTY LINK_LIBRARIES "")
  target_compile_options(bench_bare_webview PRIVATE -fno-sanitize=all)
  target_link_options(bench_bare_webview PRIVATE -fno-sanitize=all)
  target_link_libraries(bench_bare_webview PRIVATE PkgConfig::BENCH_WEBVIEW)
  add_dependencies(bench_host bench_bare_webview)
endif()
