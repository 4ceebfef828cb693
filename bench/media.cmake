# Media engine against the raw tools it wraps (one run, side by side).
add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
target_link_libraries(bench_media PRIVATE lumetra_media benchmark::benchmark)
