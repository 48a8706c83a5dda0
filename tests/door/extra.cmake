# The door tests run the link-time variants of the program.
if(TARGET test_door)
  add_dependencies(test_door ruckpak-shortidle ruckpak-clock1988)
endif()
