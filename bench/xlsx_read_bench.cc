// Reading speed and memory of the workbook reader on a workbook shaped like the advertising
// portal's keyword report (18 columns, 100,000 rows by default), against two references on the
// same file: openpyxl's read-only mode and `unzip -p` of the sheet XML (the cost of inflating
// alone, which no reader can beat). Prints the figures and their ratios.
//
//   xlsx_read_bench [--rows N] [--no-openpyxl]
//
// The workbook is written once by bench/make_ad_report.py (openpyxl) and, when LibreOffice is
// installed, saved once more by LibreOffice (shared strings, as the portal's own files); both are
// kept in <build>/bench-data/.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "common/testing/testing.h"
#include "workbook/reader.h"

namespace fs = std::filesystem;
using plumaro::testing::run_command;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double thread_cpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process (all threads) and of its finished children.
double cpu_self() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
double cpu_children() {
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::string python() {
  for (const char* py : {"/usr/bin/python3", "python3"})
    if (run_command(std::string(py) + " -c 'import openpyxl'") == 0) return py;
  return "";
}

struct Pass {
  double seconds = 0;
  double cpu = 0;         // all threads
  double thread_cpu = 0;  // the reading thread alone
  size_t cells = 0;
  size_t rows = 0;
};

Pass read_with_ours(const fs::path& file) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_self();
  double t0_thread = thread_cpu();
  plumaro::xlsx::Workbook wb(file);
  auto sheet = wb.sheet(size_t{0});
  plumaro::xlsx::Row row;
  Pass p;
  size_t bytes = 0;
  while (sheet.next(row)) {
    ++p.rows;
    for (const auto& c : row.cells) {
      if (c.empty()) continue;
      ++p.cells;
      bytes += c.text.size();
    }
  }
  p.seconds = seconds_since(t0);
  p.cpu = cpu_self() - c0;
  p.thread_cpu = thread_cpu() - t0_thread;
  if (bytes == 1) std::puts("");  // keeps the loop honest
  return p;
}

struct Timing {
  double wall = 1e300;
  double cpu = 1e300;
};

// Best wall time and best CPU time of `runs` runs of a shell command.
Timing time_command(const std::string& command, int runs, std::string* out = nullptr) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    double c0 = cpu_children();
    auto t0 = std::chrono::steady_clock::now();
    if (run_command(command, out) != 0) {
      std::printf("  failed: %s\n", command.c_str());
      return {};
    }
    t.wall = std::min(t.wall, seconds_since(t0));
    t.cpu = std::min(t.cpu, cpu_children() - c0);
  }
  return t;
}

bool bench_file(const fs::path& file, const std::string& kind, const std::string& py,
                bool with_openpyxl) {
  std::string out;
  run_command("unzip -l '" + file.string() + "' xl/worksheets/sheet1.xml | tail -1", &out);
  double xml_mb = std::atof(out.c_str()) / 1e6;
  std::printf("\n%s: %s, sheet XML %.1f MB\n", file.filename().c_str(), kind.c_str(), xml_mb);
  // On a shared machine wall times stretch with the load; the CPU time of the busiest thread is
  // what the wall time would be on an idle machine with a core per thread (unzip and openpyxl run
  // on one thread; our reader inflates on a second one), so the ratios are given for both.
  std::printf("  %-20s %9s %9s %12s\n", "", "wall s", "CPU s", "busiest s");
  Pass ours;
  Timing t_ours;
  double ours_thread = 1e300;
  for (int i = 0; i < 3; ++i) {
    ours = read_with_ours(file);
    t_ours.wall = std::min(t_ours.wall, ours.seconds);
    t_ours.cpu = std::min(t_ours.cpu, ours.cpu);
    ours_thread = std::min(ours_thread, ours.thread_cpu);
  }
  std::printf("  %-20s %9.3f %9.3f %12.3f   (%zu rows, %zu cells with a value)\n", "our reader",
              t_ours.wall, t_ours.cpu, ours_thread, ours.rows, ours.cells);

  Timing t_unzip =
      time_command("unzip -p '" + file.string() + "' xl/worksheets/sheet1.xml > /dev/null", 3);
  std::printf(
      "  %-20s %9.3f %9.3f %12.3f   ours / inflate floor: %.2fx wall, %.2fx busiest (goal <= 2x)\n",
      "unzip -p (inflate)", t_unzip.wall, t_unzip.cpu, t_unzip.cpu, t_ours.wall / t_unzip.wall,
      ours_thread / t_unzip.cpu);

  if (with_openpyxl) {
    std::string script =
        "import openpyxl,sys\n"
        "wb=openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "n=0\n"
        "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
        "    for v in row:\n"
        "        if v is not None and v != '': n+=1\n"
        "print(n)\n";
    plumaro::testing::write_file(file.string() + ".read.py", script);
    Timing t_py =
        time_command(py + " '" + file.string() + ".read.py' '" + file.string() + "'", 1, &out);
    size_t their_cells = std::strtoull(out.c_str(), nullptr, 10);
    std::printf(
        "  %-20s %9.3f %9.3f %12.3f   openpyxl / ours: %.1fx wall, %.1fx busiest (goal >= 30x)\n",
        "openpyxl read-only", t_py.wall, t_py.cpu, t_py.cpu, t_py.wall / t_ours.wall,
        t_py.cpu / ours_thread);
    if (their_cells != ours.cells) {
      std::printf("  MISMATCH: openpyxl saw %zu cells with a value, we saw %zu\n", their_cells,
                  ours.cells);
      return false;
    }
    std::printf("  both saw the same %zu cells with a value\n", their_cells);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  bool with_openpyxl = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc)
      rows = std::atoi(argv[++i]);
    else if (a == "--no-openpyxl")
      with_openpyxl = false;
    else {
      std::fprintf(stderr, "usage: %s [--rows N] [--no-openpyxl]\n", argv[0]);
      return 2;
    }
  }
  std::string py = python();
  if (py.empty()) {
    std::fprintf(stderr, "needs python3 with openpyxl (Debian package python3-openpyxl)\n");
    return 1;
  }
  fs::path data = fs::path(PLUMARO_BUILD_ROOT) / "bench-data";
  fs::create_directories(data);
  bool ok = true;
  // The report as openpyxl writes it (this openpyxl keeps every text as an inline string).
  fs::path file = data / ("ad_report_" + std::to_string(rows) + ".xlsx");
  if (!fs::exists(file)) {
    std::printf("writing %s with openpyxl (once)...\n", file.c_str());
    std::fflush(stdout);
    std::string out;
    fs::path tmp = file.string() + ".tmp.xlsx";
    if (run_command(py + " '" +
                        (fs::path(PLUMARO_SOURCE_ROOT) / "bench/make_ad_report.py").string() +
                        "' '" + tmp.string() + "' " + std::to_string(rows),
                    &out) != 0) {
      std::fprintf(stderr, "generator failed: %s\n", out.c_str());
      return 1;
    }
    fs::rename(tmp, file);
  }
  ok = bench_file(file, "written by openpyxl (inline strings)", py, with_openpyxl) && ok;

  // The same report saved by LibreOffice, which keeps texts in the shared-strings table as the
  // portal's own files do.
  fs::path lo_file = data / ("ad_report_" + std::to_string(rows) + "_libreoffice.xlsx");
  if (!fs::exists(lo_file) && run_command("command -v soffice") == 0) {
    std::printf("\nconverting with LibreOffice (once, about a minute)...\n");
    std::fflush(stdout);
    fs::path work = data / "lo";
    fs::remove_all(work);
    fs::create_directories(work / "out");
    fs::copy_file(file, work / "in.xlsx");
    std::string out;
    int rc = run_command(
        "cd '" + work.string() + "' && timeout 900 soffice -env:UserInstallation=file://" +
            (work / "profile").string() +
            " --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir out in.xlsx",
        &out);
    if (rc == 0 && fs::exists(work / "out" / "in.xlsx"))
      fs::rename(work / "out" / "in.xlsx", lo_file);
    else
      std::printf("  LibreOffice failed (%d): %s\n", rc, out.c_str());
    fs::remove_all(work);
  }
  if (fs::exists(lo_file))
    ok = bench_file(lo_file, "saved by LibreOffice (shared strings)", py, with_openpyxl) && ok;

  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("\npeak resident memory of this process (our reader only): %.1f MB (goal < 64 MB)\n",
              static_cast<double>(ru.ru_maxrss) / 1024.0);
  return ok ? 0 : 1;
}
