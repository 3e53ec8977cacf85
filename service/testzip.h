// For tests: writes small ZIP archives with libzip, including the hostile ones a release must
// refuse.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace plumaro::service::testing {

struct ZipEntry {
  std::string name;  // a name ending in "/" is a folder
  std::string content;
  unsigned mode = 0644;  // Unix mode bits; S_IFLNK | 0777 makes a symbolic link entry
};

inline void make_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (!e.name.empty() && e.name.back() == '/') {
      idx = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (idx < 0)
      throw std::runtime_error(std::string("zip add ") + e.name + ": " + zip_strerror(z));
    unsigned type = (e.mode & S_IFMT) ? 0 : (e.name.back() == '/' ? S_IFDIR : S_IFREG);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((type | e.mode) << 16));
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

}  // namespace plumaro::service::testing
