# archive_bench: LZSS compression and decompression against zlib (gzip's format) at matching levels, in one process; dsid against a plain 32-bit word sum.
find_package(ZLIB QUIET)
if(TARGET soup AND ZLIB_FOUND)
  add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
  target_link_libraries(archive_bench PRIVATE soup ZLIB::ZLIB)
endif()
