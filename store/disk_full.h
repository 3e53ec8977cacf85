// The seller's words for a write that found no space left, whichever layer met it: SQLite's
// "database or disk is full" (SQLITE_FULL), the system's "No space left on device" (ENOSPC) and
// "File too large" (EFBIG, a file size limit). A write that fails so has written nothing: the
// transaction it belonged to is rolled back, and the collection log records no success for it.
#pragma once

#include <string_view>

namespace plumaro::store {

inline constexpr const char* kDiskFull = "the disk is full: free space and collect again";
// The same words on the pages.
inline constexpr const char* kDiskFullPage =
    "디스크가 가득 찼습니다: 공간을 비운 뒤 다시 수집해 주세요.";

// True when `text` (a failure's message, detail or whole text) says that space ran out, in the
// words of a lower layer or already in the seller's.
[[nodiscard]] inline bool says_disk_full(std::string_view text) {
  for (std::string_view words :
       {"database or disk is full", "No space left on device", "File too large", kDiskFull}) {
    if (text.find(words) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace plumaro::store
