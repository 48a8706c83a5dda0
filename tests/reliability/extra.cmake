# The regression test replays kept fuzz inputs through the fuzz entries.
target_sources(test_reliability PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/Entries.cpp)
target_include_directories(test_reliability PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
