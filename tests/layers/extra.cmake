# The layer check reads the core library's object files: their list, as the
# build knows it, is written beside the build so no stale object is read.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/ruckpak_core_objects.txt
     CONTENT "$<JOIN:$<TARGET_OBJECTS:ruckpak_core>,\n>\n")
target_compile_definitions(test_layers PRIVATE
  RUCKPAK_CORE_OBJECT_LIST="${CMAKE_BINARY_DIR}/ruckpak_core_objects.txt")
add_dependencies(test_layers ruckpak_core)
