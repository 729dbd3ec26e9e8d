// bench_vpf_load [rows] [folder]: writes a feature table of `rows` rows
// (default 1,000,000) with a variable-length name column, and a fixed-length
// table of the same rows, then times for each a plain read of the file's
// bytes, a full load by the VPF reader (which reads the bytes) and the same
// load over a mapping of the file, in the same run. Reports MB/s and rows/s;
// the best of five runs is shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "isam/vpf_access.h"
#include "platform/env.h"
#include "vpf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the file's bytes in 1 MiB pieces, as cat does; returns the byte count.
long long PlainRead(const std::string& path) {
  int file = platform::OpenFile(path.c_str(), false);
  if (file < 0) return -1;
  std::vector<char> buffer(1 << 20);
  long long total = 0;
  long n;
  while ((n = platform::ReadFile(file, buffer.data(), buffer.size())) > 0) total += n;
  platform::CloseFile(file);
  return total;
}

std::string Write(const std::string& folder, const char* name, bool variable, int rows) {
  vpftest::TableSpec spec;
  spec.description = "Road Line Feature Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"f_code", 'T', 5, 'N', "FACC Feature Code"},
                  {"exs", 'S', 1, 'N', "Existence Category"},
                  {"nam", 'T', variable ? vpftest::kVariable : 24, 'N', "Name"},
                  {"wid", 'F', 1, 'N', "Width"},
                  {"edg_id", 'I', 1, 'N', "Edge Primitive ID"}};
  static const char* names[] = {"US Highway 190", "Farm Road 2410", "Stan Schlueter Loop",
                                "W Veterans Memorial Blvd", "UNK", ""};
  vpftest::TableWriter writer(folder, name, spec);
  for (int i = 1; i <= rows; ++i)
    writer.Add({i, "AP030", 28, names[i % 6], 7.5 + (i % 10), i + 7});
  return writer.Finish();
}

// Best of five full opens (rows loaded and checked) with the given options.
double BestOpen(const std::string& path, int rows, const VpfReadOptions& options) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    std::unique_ptr<VpfTable> table;
    int code = VpfOpen(path, 1, table, options);
    double load = Seconds(start);
    if (code != 0 || table->rowCount != rows) {
      std::fprintf(stderr, "%s: open gave %d\n", path.c_str(), code);
      std::exit(1);
    }
    best = std::min(best, load);
  }
  return best;
}

void Measure(const std::string& path, int rows, const char* label) {
  double bestRead = 1e9;
  long long bytes = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    bytes = PlainRead(path);
    bestRead = std::min(bestRead, Seconds(start));
  }
  // The driver's open reads the file's bytes; the mapped open is the earlier
  // way, measured in the same run for comparison.
  const double bestLoad = BestOpen(path, rows, VpfReadOptions{});
  VpfReadOptions mapped;
  mapped.mapFile = true;
  const double bestMapped = BestOpen(path, rows, mapped);
  const double mb = bytes / 1e6;
  std::printf("%-9s %10d rows %8.1f MB | plain read %8.1f MB/s | open (read) %8.1f MB/s %12.0f rows/s"
              " %.4f s | open (mapped) %.4f s | read/mapped %.2fx | open/plain read %.2fx\n",
              label, rows, mb, mb / bestRead, mb / bestLoad, rows / bestLoad, bestLoad, bestMapped,
              bestLoad / bestMapped, bestLoad / bestRead);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const BenchFolder benchFolder(argc, argv, 2);
  const std::string& folder = benchFolder.path;
  Measure(Write(folder, "roadl.lft", true, rows), rows, "variable");
  Measure(Write(folder, "roadl.fix", false, rows), rows, "fixed");
  return 0;
}
