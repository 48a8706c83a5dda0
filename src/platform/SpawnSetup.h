// How every child of this program is started, the same for a program that is
// waited for and one on a terminal of its own; for the platform layer's own
// modules only.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>

// Makes the spawn attributes and an empty list of file actions for a child.
// The program ignores SIGPIPE for its own run; the child gets the default
// back, and no signal blocked. extraFlags are added to the attribute flags.
// Returns 0, or ENOMEM with nothing left to destroy.
int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions, short extraFlags);

// Starts `shell -c commandText` with what PrepareChildSpawn made, and
// destroys both whether or not the child started. Returns 0 with pid set, or
// the errno of the failed start.
int SpawnShellChild(pid_t& pid, const std::string& shell, const std::string& commandText,
                    posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions);

// Reads what a child's standard-error pipe holds now (fd non-blocking),
// gathers it into `errors` and passes it on to this program's standard
// error; at its end closes fd and sets it to -1.
void DrainChildErrors(int& fd, std::string& errors);
