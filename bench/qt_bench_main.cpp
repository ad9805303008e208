// Benchmarks of Qt code need the application object before the first benchmark runs.
#include <QApplication>

#include <benchmark/benchmark.h>

#include "main/main.hpp"

int main(int argc, char** argv) {
    vx::app::prepare_platform();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
