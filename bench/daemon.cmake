# daemon_bench: empty requests to the real daemon against a raw loopback
# TCP ping-pong measured in the same run.
if(TARGET kaddaemon)
  add_executable(daemon_bench daemon_bench.cpp ${CMAKE_SOURCE_DIR}/tests/daemon/daemon_test_support.cpp)
  target_link_libraries(daemon_bench PRIVATE assetdb_protocol platform)
  target_include_directories(daemon_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(daemon_bench PRIVATE KAD_DAEMON_EXECUTABLE="$<TARGET_FILE:kaddaemon>")
  add_dependencies(daemon_bench kaddaemon)
endif()

# daemon_exchange: a bare greeting and goodbye with a running daemon, the
# floor client_version.sh prints under `KorvelUtil version`.
if(TARGET assetdb_protocol)
  add_executable(daemon_exchange daemon_exchange.cpp)
  target_link_libraries(daemon_exchange PRIVATE assetdb_protocol zel)
  target_include_directories(daemon_exchange PRIVATE ${CMAKE_SOURCE_DIR})
endif()

# daemon_memory_bench: forty 60 MiB searches at once against the real
# daemon; its peak and idle memory against its memory before and its budget.
if(TARGET kaddaemon)
  add_executable(daemon_memory_bench daemon_memory_bench.cpp ${CMAKE_SOURCE_DIR}/tests/daemon/daemon_test_support.cpp)
  target_link_libraries(daemon_memory_bench PRIVATE assetdb_protocol streams platform)
  target_include_directories(daemon_memory_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(daemon_memory_bench PRIVATE KAD_DAEMON_EXECUTABLE="$<TARGET_FILE:kaddaemon>")
  add_dependencies(daemon_memory_bench kaddaemon)
endif()
