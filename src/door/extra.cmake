# Builds of the program with one platform value replaced at link time, for
# end-to-end tests of what cannot be made real: the first object given wins
# over the library's member that defines the same symbol.
add_executable(ruckpak-shortidle ${CMAKE_SOURCE_DIR}/src/driver/Main.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/door/seams/ShortIdle.cc)
target_include_directories(ruckpak-shortidle PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ruckpak-shortidle PRIVATE ruckpak_core)
set_target_properties(ruckpak-shortidle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(ruckpak-clock1988 ${CMAKE_SOURCE_DIR}/src/driver/Main.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/door/seams/Clock1988.cc)
target_include_directories(ruckpak-clock1988 PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ruckpak-clock1988 PRIVATE ruckpak_core)
set_target_properties(ruckpak-clock1988 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
