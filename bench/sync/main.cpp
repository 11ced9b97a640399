#include "core/local_time.h"

#include <benchmark/benchmark.h>

// The app's own start: the zone is pinned before the first conversion.
int main(int argc, char** argv) {
    kelvarin::pinLocalTimeZone();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
