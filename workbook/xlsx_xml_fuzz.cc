// libFuzzer target comparing the sheet XML scanner with expat.
//
// Whatever expat reads as a well-formed document the scanner must read too, with the same
// elements, attributes and texts, and it must do so however the bytes are split into chunks.
// (The scanner refuses some documents expat reads: other encodings than UTF-8. Inputs that
// declare an encoding or start like UTF-16 are left out of the comparison.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "workbook/xml_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, the rest is the document.
  const size_t chunk = 1 + data[0] % 17;
  const std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  using plumaro::xlsx::testing::expat_transcript;
  using plumaro::xlsx::testing::pull_transcript;
  const auto whole = pull_transcript(doc, doc.size() + 1);
  const auto split = pull_transcript(doc, chunk);
  if (whole.ok != split.ok || whole.events != split.events) {
    std::fprintf(stderr, "chunks of %zu read differently: %s / %s\n", chunk, whole.error.c_str(),
                 split.error.c_str());
    std::abort();
  }
  if (doc.find("encoding") != std::string_view::npos ||
      (doc.size() >= 2 && static_cast<unsigned char>(doc[0]) >= 0xFE))
    return 0;
  const auto expat = expat_transcript(doc);
  if (expat.ok && (!whole.ok || whole.events != expat.events)) {
    std::fprintf(stderr, "expat reads this, the scanner %s\n",
                 whole.ok ? "differently" : whole.error.c_str());
    std::abort();
  }
  return 0;
}
