// How every child of this program is started, the same for a program that is
// waited for and one whose line the door relays; for the platform layer's
// own modules only.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Makes the spawn attributes and a list of file actions for a child: a
// session and process group of its own (so that everything it leaves behind
// can be ended with it), standard input on the null device (no child may
// wait on the console's keys), the default SIGPIPE back (the program ignores
// it for its own run) and no signal blocked. Returns 0, or ENOMEM with
// nothing left to destroy.
int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions);

// Starts `shell -c commandText` with what PrepareChildSpawn made, and
// destroys both whether or not the child started. Returns 0 with pid set, or
// the errno of the failed start.
int SpawnShellChild(pid_t& pid, const std::string& shell, const std::string& commandText,
                    posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions);

// A descriptor that becomes readable when the child has ended (a pidfd), so
// that a poll notices the end at once; -1 when the system has none.
int ChildEndDescriptor(pid_t pid);

// Kills (SIGKILL) what is left of the session and process group the child
// `leader` was started in, such as a process it sent to the background.
// Called while the leader is not yet reaped, so that its number cannot have
// been given to another process.
void EndChildSession(pid_t leader);

// Every process below `root` now, read from /proc.
std::vector<pid_t> ChildTree(pid_t root);

// Reads what a child's standard-error pipe holds now (fd non-blocking),
// gathers it into `errors` and passes it on to this program's standard
// error; at its end closes fd and sets it to -1. Of what is gathered only
// the last kChildErrorsKept bytes or so are kept: the end of a program's
// error output is what says why it failed, and a program that writes without
// end must not fill the door's memory.
constexpr size_t kChildErrorsKept = 65536;
void DrainChildErrors(int& fd, std::string& errors);
