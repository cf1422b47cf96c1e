// The benchmark program's main: Google Benchmark's own run, and an exit code of 1 when any case
// ended in an error, so that a script or a test sees a benchmark that no longer runs. In the short
// mode (BenchShortMode.h) every case runs once and its row gets `caseS`, the wall time of the
// whole case, its set-up included; QUARRYTIDE_BENCH_CASE_TIMES collects those times in a file.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchShortMode.h"

namespace {

// Hands every row to the reporter that prints them (the console's, or the one
// --benchmark_format names), counting the errors on the way.
class CheckingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CheckingReporter(std::unique_ptr<benchmark::BenchmarkReporter> printer)
        : printer(std::move(printer))
    {
    }

    bool ReportContext(const Context& context) override
    {
        caseStart = std::chrono::steady_clock::now();
        return printer->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& reports) override
    {
        std::vector<Run> rows = reports;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - caseStart).count();
        caseStart = now;
        for (Run& row : rows) {
            errors += row.error_occurred ? 1 : 0;
            if (quarrytide::benchShort::enabled())
                row.counters["caseS"] = seconds;
            writeCaseTime(row, seconds);
        }
        printer->ReportRuns(rows);
    }
    void Finalize() override { printer->Finalize(); }

    int errors = 0;

private:
    // QUARRYTIDE_BENCH_CASE_TIMES names a file that receives a line per case: its wall time in
    // seconds, its name and, for a case that failed, the error.
    static void writeCaseTime(const Run& row, double seconds)
    {
        const char* const path = std::getenv("QUARRYTIDE_BENCH_CASE_TIMES");
        if (!path)
            return;
        std::ofstream file(path, std::ios::app);
        char time[32];
        std::snprintf(time, sizeof time, "%9.2f", seconds);
        file << time << "  " << row.benchmark_name();
        if (row.error_occurred)
            file << "  error: " << row.error_message;
        file << '\n';
    }

    std::unique_ptr<benchmark::BenchmarkReporter> printer;
    std::chrono::steady_clock::time_point caseStart = std::chrono::steady_clock::now();
};

// The value of --name=value among the arguments, or the empty text.
std::string argumentValue(int argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int index = 1; index < argc; ++index)
        if (std::string(argv[index]).starts_with(prefix))
            return std::string(argv[index]).substr(prefix.size());
    return {};
}

// The reporter Google Benchmark's own main would print with for these arguments (the console's
// unless JSON is asked for).
std::unique_ptr<benchmark::BenchmarkReporter> printerFor(int argc, char** argv)
{
    const std::string format = argumentValue(argc, argv, "benchmark_format");
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    const std::string color = argumentValue(argc, argv, "benchmark_color");
    const bool colored = color.empty() || color == "auto" ? isatty(STDOUT_FILENO) != 0
                                                          : color == "true" || color == "yes" || color == "1";
    const std::string tabular = argumentValue(argc, argv, "benchmark_counters_tabular");
    int options = colored ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None;
    if (tabular == "true" || tabular == "yes" || tabular == "1")
        options |= benchmark::ConsoleReporter::OO_Tabular;
    return std::make_unique<benchmark::ConsoleReporter>(
        static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    // One iteration for every case without a count of its own (those have theirs shortened).
    std::string minTime = "--benchmark_min_time=1e-9";
    if (quarrytide::benchShort::enabled())
        arguments.insert(arguments.begin() + 1, minTime.data());
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    CheckingReporter reporter(printerFor(argc, argv));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.errors == 0 ? 0 : 1;
}
