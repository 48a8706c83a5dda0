// Host parameter file, last-user file and host caller file of the sample host.
#include "samplehost/SampleHost.h"
