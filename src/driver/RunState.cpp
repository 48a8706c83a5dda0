/*
 * Holds the one gRunOptions object that the driver files share.
 */
#include "driver/Driver.h"

RunOptions gRunOptions;
