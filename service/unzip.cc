#include "service/unzip.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <vector>

namespace plumaro::service {
namespace fs = std::filesystem;

namespace {
struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entry {
  zip_uint64_t index;
  std::string name;
  bool dir;
  int mode;  // permission bits, -1 when the archive records none
};

bool escapes(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':')) {
    return true;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
    start = slash + 1;
  }
  return false;
}
}  // namespace

void extract_zip(const fs::path& archive, const fs::path& folder) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) throw ArchiveError("damaged archive " + archive.filename().string());
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) throw ArchiveError("damaged archive " + archive.filename().string());
    std::string name = raw;
    if (escapes(name)) throw ArchiveError("archive entry escapes the target folder: " + name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    int mode = -1;
    if (zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attr) ==
            0 &&
        opsys == ZIP_OPSYS_UNIX) {
      const unsigned unix_mode = attr >> 16;
      if (S_ISLNK(unix_mode)) throw ArchiveError("archive entry is a symbolic link: " + name);
      if (unix_mode != 0) mode = static_cast<int>(unix_mode & 0777);
    }
    const bool dir = name.back() == '/';
    entries.push_back({static_cast<zip_uint64_t>(i), std::move(name), dir, mode});
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw ArchiveError("cannot create " + folder.string());
  std::vector<char> buf(64 * 1024);
  for (const Entry& e : entries) {
    const fs::path target = folder / e.name;
    if (e.dir) {
      fs::create_directories(target, ec);
      if (ec) throw ArchiveError("cannot create " + target.string());
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw ArchiveError("cannot create " + target.parent_path().string());
    std::unique_ptr<zip_file_t, FileClose> in(zip_fopen_index(z.get(), e.index, 0));
    if (!in) throw ArchiveError("damaged archive entry " + e.name);
    const fs::path tmp = target.string() + ".part";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw ArchiveError("cannot write " + tmp.string());
      zip_int64_t got;
      while ((got = zip_fread(in.get(), buf.data(), buf.size())) > 0) {
        out.write(buf.data(), got);
      }
      if (got < 0 || !out) {
        out.close();
        fs::remove(tmp, ec);
        throw ArchiveError("cannot extract " + e.name);
      }
    }
    if (e.mode >= 0) ::chmod(tmp.c_str(), static_cast<mode_t>(e.mode));
    fs::rename(tmp, target, ec);
    if (ec) {
      fs::remove(tmp, ec);
      throw ArchiveError("cannot replace " + target.string());
    }
  }
}

}  // namespace plumaro::service
