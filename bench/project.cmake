# Benchmarks of the project workspace.
add_executable(bench_project ${CMAKE_CURRENT_LIST_DIR}/project_bench.cpp)
target_link_libraries(bench_project PRIVATE lumetra_commands benchmark::benchmark)
