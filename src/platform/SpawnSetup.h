// The set-up every child of this program is started with; for the platform
// layer's own modules only.
#pragma once

#include <spawn.h>

// Makes the spawn attributes and an empty list of file actions for a child.
// The program ignores SIGPIPE for its own run; the child gets the default
// back, and no signal blocked. extraFlags are added to the attribute flags.
// Returns 0, or ENOMEM with nothing left to destroy.
int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions, short extraFlags);
