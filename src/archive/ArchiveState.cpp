/*
 * Defines the archive's pending flag, initially false, and its name.
 */
#include "archive/Archive.h"

bool gArchivePending = false;
std::string gArchiveName;
