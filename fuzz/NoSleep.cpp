// The fuzz targets' sleep: key waits poll with 10 ms sleeps, which would
// make every typed byte cost 10 ms. Linked in place of the platform's
// SleepMs through --wrap, so nothing else of the clock changes.
#include <cstdint>

extern "C" void __wrap__Z7SleepMsl(int64_t) {}
