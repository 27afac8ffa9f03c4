// SPDX-License-Identifier: MIT
// Runs every benchmark, then prints one table of figures, each next to what
// it is measured against in the same run. Reports go to stderr (or a file
// with --benchmark_out): standard output is the console display's, on
// /dev/null.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Keeps the finished runs by benchmark name while the console report goes on as usual, then turns
// them into a Markdown table of figures, ratios and verdicts on stderr. main silences standard
// output, adds a default flag, runs the benchmarks through the reporter and hands it to
// PrintSummary, which looks figures up by name through the small helpers. A benchmark or counter
// that gave no result travels as NaN through the arithmetic and ends as "n/a" or "not measured",
// so a filtered run still prints the whole table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            // A run that ended in an error has no usable time, so it stays out of the lookup. The
            // base class still receives it below and prints the error.
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) {
                // The key is the function name without suffixes such as min_time, repeats or
                // threads, so "BM_Update" is found whatever its registration adds. A captured case
                // is part of the name, as in "BM_TrackVector/shown".
                runs_[run.run_name.function_name].push_back(run);
            } else if (run.aggregate_name == "median") {
                medians_[run.run_name.function_name].push_back(run);
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }

    // Every repetition of a benchmark; only its median when the run was
    // asked to report aggregates alone.
    const std::vector<Run>* Find(const std::string& name) const {
        // Single repetitions win over medians when both were reported. The vectors are created by
        // push_back, so one found here is never empty. It still belongs to the reporter, and the
        // pointer must not outlive that.
        for (const auto* map : {&runs_, &medians_}) {
            const auto it = map->find(name);
            if (it != map->end()) return &it->second;
        }
        return nullptr;
    }

private:
    std::map<std::string, std::vector<Run>> runs_;
    std::map<std::string, std::vector<Run>> medians_;
};

// NaN spreads through quotients and differences, so a missing operand makes the derived figure
// missing too. Comparisons with it are false, which is why Verdict has to test for it.
constexpr double kMissing = NAN;

std::vector<double> RealNs(const CollectingReporter& results, const std::string& name) {
    std::vector<double> ns;
    if (const auto* runs = results.Find(name)) {
        for (const Run& run : *runs) {
            // The adjusted time is per iteration in the run's own unit; dividing by the unit's
            // multiplier gives seconds. A run of 2.5 us becomes 2.5 * 1e9 / 1e6 = 2500 ns, so
            // benchmarks with different units can be compared.
            ns.push_back(run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
    }
    return ns;
}

double MedianNs(const CollectingReporter& results, const std::string& name) {
    const auto ns = RealNs(results, name);
    return ns.empty() ? kMissing : kovbench::Percentile(ns, 50);
}

double MinNs(const CollectingReporter& results, const std::string& name) {
    const auto ns = RealNs(results, name);
    // min_element on an empty range would return end(), which can't be dereferenced, hence the
    // test first. When aggregates alone were reported, ns holds the median, and this returns the
    // same figure as MedianNs.
    return ns.empty() ? kMissing : *std::min_element(ns.begin(), ns.end());
}

double Counter(const CollectingReporter& results, const std::string& name, const std::string& key) {
    const auto* runs = results.Find(name);
    if (runs == nullptr || runs->empty()) return kMissing;
    // Counters are read from the first run kept and aren't combined over repetitions, unlike the
    // times above.
    const auto it = runs->front().counters.find(key);
    return it == runs->front().counters.end() ? kMissing : it->second.value;
}

std::string Fmt(const char* format, double value) {
    // The one place where a missing value becomes text. Callers can format any quotient without
    // checking its operands.
    if (std::isnan(value)) return "n/a";
    char text[64];
    // The format must take exactly one double. Longer output is cut at 63 characters plus the
    // terminator.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* Verdict(bool met, double a, double b = 0) {
    // A NaN operand has already made the caller's comparison false, so without this test a
    // benchmark left out by a filter would read "MISSED". Rows whose verdict rests on two
    // independent figures pass the second as b.
    if (std::isnan(a) || std::isnan(b)) return "not measured";
    return met ? "met" : "MISSED";
}

void Row(const std::string& what, const std::string& figure, const std::string& reference,
         const std::string& ratio, const std::string& target, const std::string& verdict) {
    // The bars make each call one Markdown table row. A cell must not contain a bar itself, or the
    // columns shift.
    std::cerr << "| " << what << " | " << figure << " | " << reference << " | " << ratio << " | " << target
              << " | " << verdict << " |\n";
}

void CreateDeleteRow(const CollectingReporter& r, const std::string& what, const std::string& name,
                     double joinP50, const std::string& target, const std::string& verdict) {
    // The four figures are counters the benchmark reports in microseconds, not its measured time.
    // The ratio sets a whole Create and Delete against one bare thread: a cycle of 90 us and a
    // join of 30 us print "3.00x".
    const double deleteP50 = Counter(r, name, "delete_p50_us");
    Row(what,
        "Delete p50 " + Fmt("%.1f", deleteP50) + " us, p99 " + Fmt("%.1f", Counter(r, name, "delete_p99_us")) +
            " us; Create p50 " + Fmt("%.1f", Counter(r, name, "create_p50_us")) + " us; Create+Delete p50 " +
            Fmt("%.1f", Counter(r, name, "cycle_p50_us")) + " us",
        "thread create+join p50 " + Fmt("%.1f", joinP50) + " us",
        Fmt("%.2fx", Counter(r, name, "cycle_p50_us") / joinP50) + " (Create+Delete / join)", target, verdict);
}

void PrintSummary(const CollectingReporter& r) {
    std::cerr << "\n## Figures (one run; Update rows: median of interleaved repetitions)\n\n";
    Row("What", "Figure", "Measured against", "Ratio", "Target", "");
    Row("---", "---", "---", "---", "---", "---");

    const double update = MedianNs(r, "BM_Update");
    const double floor = MedianNs(r, "BM_FloorStore");
    const double inlineStore = MedianNs(r, "BM_InlineStore");
    // The verdict rests on the ratio of medians; min/min is printed beside it for information.
    // Medians of 2.10 and 2.00 ns give 1.050x, which is met, while 2.30 against 2.00 gives 1.150x,
    // which is missed.
    const double ratio1 = update / floor;
    Row("Update, one thread, direct call (as a host compiles it)",
        Fmt("%.2f", update) + " ns (min " + Fmt("%.2f", MinNs(r, "BM_Update")) + ")",
        "floor call " + Fmt("%.2f", floor) + " ns (min " + Fmt("%.2f", MinNs(r, "BM_FloorStore")) +
            "); inline store " + Fmt("%.2f", inlineStore) + " ns",
        Fmt("%.3fx", ratio1) + " of floor (min/min " +
            Fmt("%.3fx", MinNs(r, "BM_Update") / MinNs(r, "BM_FloorStore")) + "); " +
            Fmt("%.1fx", update / inlineStore) + " of inline",
        "<= 1.10x floor", Verdict(ratio1 <= 1.10, ratio1));
    const double sameSite = MedianNs(r, "BM_UpdateSameSite");
    const double floorSameSite = MedianNs(r, "BM_FloorStoreSameSite");
    // Same limit as the row above, but both functions are called from one loop, so code placement
    // can't account for a difference between the two ratios' operands.
    const double ratioSameSite = sameSite / floorSameSite;
    Row("Update, one thread, one call site shared with the floor",
        Fmt("%.2f", sameSite) + " ns (min " + Fmt("%.2f", MinNs(r, "BM_UpdateSameSite")) + ")",
        "floor call " + Fmt("%.2f", floorSameSite) + " ns (min " + Fmt("%.2f", MinNs(r, "BM_FloorStoreSameSite")) +
            ")",
        Fmt("%.3fx", ratioSameSite) + " of floor (min/min " +
            Fmt("%.3fx", MinNs(r, "BM_UpdateSameSite") / MinNs(r, "BM_FloorStoreSameSite")) + ")",
        "<= 1.10x floor", Verdict(ratioSameSite <= 1.10, ratioSameSite));

    const double shared = MedianNs(r, "BM_SharedUpdate");
    const double sharedBare = MedianNs(r, "BM_SharedInlineStore");
    // The target is set against the bare atomic. The ratio to the floor call, printed in the same
    // cell, has no part in the verdict.
    const double ratio2 = shared / sharedBare;
    const double sharedFloor = MedianNs(r, "BM_SharedFloorStore");
    Row("Update, 8 threads, one handle", Fmt("%.2f", shared) + " ns per store (wall / all stores)",
        "8 threads, one bare atomic " + Fmt("%.3f", sharedBare) + " ns; the same plus one private store " +
            Fmt("%.2f", MedianNs(r, "BM_SharedInlineStoreAndPrivate")) + " ns; 8 threads through the floor call " +
            Fmt("%.2f", sharedFloor) + " ns",
        Fmt("%.1fx", ratio2) + " of bare atomic; " + Fmt("%.3fx", shared / sharedFloor) + " of floor call",
        "<= 1.50x bare atomic", Verdict(ratio2 <= 1.50, ratio2));

    // This p50 is also the divisor in the four Create/Delete rows that follow. If the join
    // benchmark didn't run, their ratios read "n/a" but their verdicts still stand.
    const double joinP50 = Counter(r, "BM_ThreadCreateJoin", "join_p50_us");
    const double joinP99 = Counter(r, "BM_ThreadCreateJoin", "join_p99_us");
    Row("Thread create+join (reference)", "p50 " + Fmt("%.1f", joinP50) + " us, p99 " + Fmt("%.1f", joinP99) + " us",
        "-", "-", "-", "-");

    // The counter is in microseconds, so the 1 ms target is a comparison with 1000.
    const double runningP50 = Counter(r, "BM_CreateDelete/console_running", "delete_p50_us");
    CreateDeleteRow(r, "Console, Delete of a running handler (worker waiting)", "BM_CreateDelete/console_running",
                    joinP50, "Delete p50 < 1 ms", Verdict(runningP50 < 1000, runningP50));
    const double atOnceP50 = Counter(r, "BM_CreateDelete/console_at_once", "delete_p50_us");
    CreateDeleteRow(r, "Console, Delete right after Create", "BM_CreateDelete/console_at_once", joinP50,
                    "Delete p50 < 1 ms", Verdict(atOnceP50 < 1000, atOnceP50));
    // The dialog rows are there for information: they have no limit and pass "-" as verdict.
    CreateDeleteRow(r, "Dialog, total 1, Delete of a running handler", "BM_CreateDelete/dialog_running", joinP50,
                    "figure (closes once the updater ends)", "-");
    CreateDeleteRow(r, "Dialog, total 1, Delete right after Create", "BM_CreateDelete/dialog_at_once", joinP50,
                    "figure", "-");

    const double cpu = Counter(r, "BM_IdleWorker", "cpu_percent");
    Row("Worker while the host is idle, console",
        Fmt("%.3f", cpu) + " % of one core (" + Fmt("%.0f", Counter(r, "BM_IdleWorker", "cpu_us_per_s")) +
            " us CPU per s); " + Fmt("%.0f", Counter(r, "BM_IdleWorker", "bytes_per_s")) + " bytes/s written",
        "wall time " + Fmt("%.2f", MedianNs(r, "BM_IdleWorker") / 1e9) + " s; a thread that only waits 20 ms in turns: " +
            Fmt("%.3f", Counter(r, "BM_IdleWaiter", "cpu_percent")) + " %",
        Fmt("%.1fx", cpu / Counter(r, "BM_IdleWaiter", "cpu_percent")) + " of the bare waiter", "< 1 % of one core",
        Verdict(cpu < 1.0, cpu));

    // One iteration walks the whole vector, so its time is divided by the element count the
    // benchmark reports. With 2^20 elements, 2,097,152 ns per iteration is 2.00 ns per element.
    const auto perElement = [&](const std::string& name) {
        return MedianNs(r, name) / Counter(r, name, "elements");
    };
    const auto minPerElement = [&](const std::string& name) {
        return MinNs(r, name) / Counter(r, name, "elements");
    };
    const double tracked = perElement("BM_TrackVector/shown");
    const double byHand = perElement("BM_LoopWithUpdate");
    const double alone = perElement("BM_LoopAlone");
    Row("kovsys::track over a std::vector<int> of 2^20, per element (Create and Delete included)",
        Fmt("%.2f", tracked) + " ns (min " + Fmt("%.2f", minPerElement("BM_TrackVector/shown")) + ")",
        "range-for calling Update per element " + Fmt("%.2f", byHand) + " ns (min " +
            Fmt("%.2f", minPerElement("BM_LoopWithUpdate")) + "); the loop alone " + Fmt("%.2f", alone) + " ns",
        Fmt("%.2fx", tracked / byHand) + " of the loop with Update (min/min " +
            Fmt("%.2fx", minPerElement("BM_TrackVector/shown") / minPerElement("BM_LoopWithUpdate")) + ")",
        "figure", "-");
    // With nothing shown, the fair reference is the loop without Update, not the one that reports
    // each element.
    const double notShown = perElement("BM_TrackVector/not_shown");
    Row("kovsys::track not shown (Show::Never, as Auto into a file or pipe), per element",
        Fmt("%.2f", notShown) + " ns", "the loop alone " + Fmt("%.2f", alone) + " ns",
        Fmt("%.2fx", notShown / alone) + " of the loop alone", "figure", "-");

    const auto cycles = [&](const std::string& key) { return Counter(r, "BM_Cycles", key); };
    // Each block of cycles is divided by the thread create and join time of the same block, so a
    // machine that slows down during the run raises both sides. A cycle of 60 us against a join of
    // 40 us gives 1.5.
    const auto blockRatio = [&](int block) {
        const std::string name = "block" + std::to_string(block);
        return cycles(name + "_p50_us") / cycles(name + "_join_p50_us");
    };
    const double firstRatio = blockRatio(1);
    // What counts is the quotient of the last and first ratios. If they are 1.8 and 1.5, it is 1.2
    // and within the limit of 1.25; 2.1 and 1.5 give 1.4 and exceed it.
    const double lastRatio = blockRatio(10);
    std::string ratios;
    // The ten ratios are listed in order, so a steady climb can be told from one noisy block at
    // either end.
    for (int block = 1; block <= 10; ++block) ratios += (block > 1 ? ", " : "") + Fmt("%.2f", blockRatio(block));
    const double hwmGrowth = cycles("hwm_last_kb") - cycles("hwm_first_kb");
    const double heapGrowth = cycles("heap_last_bytes") - cycles("heap_first_bytes");
    const double threadGrowth = cycles("threads_last") - cycles("threads_first");
    // Flat: the cycle's cost against a bare thread create and join doesn't
    // climb, not a byte of heap or a thread is kept per cycle, and peak RSS
    // stays within the kernel's counting slack (its RSS counters are per-CPU
    // batches, tens of pages off at any moment).
    const bool flat = lastRatio / firstRatio <= 1.25 && heapGrowth <= 0 && threadGrowth <= 0 && hwmGrowth < 256;
    // The word picks the "first" or "last" counters and the number picks the block, so the caller
    // has to keep them matched: "first" with 1, "last" with 10.
    const auto at = [&](const char* when, int block) {
        const std::string w = when;
        const std::string b = "block" + std::to_string(block);
        return Fmt("%.1f", cycles(b + "_p50_us")) + " us/cycle p50 (thread create+join " +
               Fmt("%.1f", cycles(b + "_join_p50_us")) + " us, mean cycle " + Fmt("%.1f", cycles(w + "_mean_us")) +
               " us); then peak RSS " + Fmt("%.0f", cycles("hwm_" + w + "_kb")) + " kB, RSS " +
               Fmt("%.0f", cycles("rss_" + w + "_kb")) + " kB, heap in use " +
               Fmt("%.0f", cycles("heap_" + w + "_bytes")) + " B, " + Fmt("%.0f", cycles("threads_" + w)) +
               " threads";
    };
    // The growth figures are printed with their sign. The verdict's second value is a sum, because
    // NaN in either growth makes the sum NaN and the row reads "not measured".
    Row("10,000 Create/Update/Delete cycles, console", "cycles 9,001-10,000: " + at("last", 10),
        "cycles 1-1,000: " + at("first", 1),
        Fmt("%.3fx", lastRatio / firstRatio) + " cycle/join, last block against first; cycle/join per 1,000: " +
            ratios + "; peak RSS " + Fmt("%+.0f", hwmGrowth) + " kB; heap " + Fmt("%+.0f", heapGrowth) + " B",
        "flat", Verdict(flat, lastRatio, hwmGrowth + heapGrowth));
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before the benchmarks run, since a console handler draws on standard output
    // while it lives.
    if (!kovbench::SilenceStdout()) {
        std::cerr << "kovsys_bench: can't point stdout at /dev/null (or $KOVSYS_BENCH_STDOUT)\n";
        return 1;
    }
    // Interleaving puts the floor and Update repetitions side by side in
    // time, so drift on a shared machine hits both alike.
    std::vector<char*> args(argv, argv + argc);
    // A writable array, because the argument vector holds char* and not const char*.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // 38 is the length of the flag without its value, so "=false" on the command line counts as a
    // choice too and isn't overridden.
    const bool chosen = std::any_of(args.begin(), args.end(), [](const char* a) {
        return std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
    });
    // The flag goes in behind the program name, which must stay first. The count is taken after
    // this, so that it includes the flag.
    if (!chosen) args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Initialize takes the flags it knows out of the array and lowers the count. What remains
    // behind the program name is a mistyped or foreign argument, and the run stops before
    // measuring.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    CollectingReporter reporter;
    // ConsoleReporter writes to std::cout by default, which would send the report where the
    // display goes.
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
