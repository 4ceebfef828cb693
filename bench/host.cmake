# Benchmarks of the desktop host (need a display: run under xvfb-run -a).
if(LUMETRA_BUILD_APP)
  add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
  target_link_libraries(bench_host PRIVATE lumetra_gtk benchmark::benchmark)
endif()
