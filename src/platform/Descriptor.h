// Whole writes to a descriptor, for the platform layer's own modules only.
#pragma once

#include <cstddef>

// Writes every byte: an interruption is retried and a descriptor that takes
// nothing for now (non-blocking) is waited for. False when the descriptor
// refuses the bytes.
bool WriteAll(int fd, const void* data, size_t size);
