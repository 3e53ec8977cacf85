#include "common/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

namespace plumaro {

void log_error(std::string_view what) noexcept {
  // The wall clock, not the program's pinnable clock: a log line says when it was written.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s plumaro: %.*s\n", stamp, static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

std::string current_exception_text() {
  try {
    const auto e = std::current_exception();
    if (!e) return "no exception";
    std::rethrow_exception(e);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Only asked for words: an exception of another type has none to give.
    return "an unknown error";
  }
}

}  // namespace plumaro
