/*
 * Hands the arguments to RuckpakMain, which returns an exit code only for the usage text or set-up
 * check; a call ends the process inside it.
 */
#include "driver/Driver.h"

int main(int argc, char** argv) { return RuckpakMain(argc, argv); }
