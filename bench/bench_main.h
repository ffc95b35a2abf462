// main() for the benchmarks that need a Qt application object. The object lives on main()'s
// stack, so it and whatever the benchmarks left under it are torn down before the static
// destructors run: a QApplication destroyed among those outlives the platform plugin it still
// needs and crashes the process at exit.
#pragma once

#include <benchmark/benchmark.h>

namespace rx350::bench {

// Runs the benchmarks the command line selects under an Application (QCoreApplication or
// QApplication); main() returns what this returns.
template <class Application>
int RunWithApplication(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    Application app(appArgc, appArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace rx350::bench
