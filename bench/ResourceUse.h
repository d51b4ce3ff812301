#pragma once

#include <sys/resource.h>

namespace lmrk::bench {

// User and system time of this process, or (RUSAGE_CHILDREN) of the child processes
// that have ended.
double cpuSeconds(int who = RUSAGE_SELF);

// The part of cpuSeconds() spent in the program itself rather than in the kernel.
double userSeconds();

double peakMegabytes(int who = RUSAGE_SELF);

// The time the threads of the running process `pid` have spent on a CPU so far (from
// /proc); -1 when it cannot be read.
double processCpuSeconds(long long pid);

} // namespace lmrk::bench
