// Pieces shared by the workbook reader and the template filler: the zip archive, a small SAX
// wrapper around expat that never lets an exception cross expat's C frames, and the workbook's
// layout (which sheet lives in which part, where the shared strings and styles are).
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumaro::xlsx::detail {

// A libzip archive, closed (changes discarded) on destruction unless commit() ran.
class Archive {
 public:
  // Read-only or, with `writable`, open for replacing entries. Throws Error.
  static Archive open_file(const std::filesystem::path& path, bool writable = false);
  // Read-only over bytes owned by `bytes`, which must outlive the archive.
  static Archive open_buffer(std::shared_ptr<const std::string> bytes);
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  zip_t* get() const { return zip_; }
  // Index of an entry by name, trying the exact name first and then ignoring case.
  [[nodiscard]] std::optional<zip_int64_t> locate(const std::string& name) const;
  // Whole entry as bytes. Throws Error when missing, damaged or larger than `limit` bytes.
  [[nodiscard]] std::string read(const std::string& name, size_t limit = 256u << 20) const;
  // Writes all changes and closes. Throws Error.
  void commit();
  // Text of the archive's last error.
  [[nodiscard]] std::string last_error() const;
  // Where the archive came from, for messages.
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  Archive() = default;
  zip_t* zip_ = nullptr;
  std::string label_;
};

// Local part of a qualified XML name ("x:row" -> "row").
inline std::string_view local_name(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Value of the attribute with the given local name, or nullptr. With `prefixed`, only attributes
// that carry a namespace prefix match (the r:id of relationships).
const char* attribute(const char** atts, std::string_view local, bool prefixed = false);

// Parses a whole XML document held in memory. Subclasses handle the events and may throw; the
// exception is caught inside the callback, parsing stops, and parse() rethrows it. Documents
// with a DOCTYPE are refused (no entity expansion of any kind).
class SaxParser {
 public:
  virtual ~SaxParser() = default;
  void parse(std::string_view data, const std::string& part);

 protected:
  friend struct SaxTrampoline;
  virtual void start(std::string_view name, const char** atts) {}
  virtual void end(std::string_view name) {}
  virtual void text(std::string_view data) {}
};

// Resolves a relationship target against the folder of the part that refers to it
// ("xl/", "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"; "/xl/a.xml" -> "xl/a.xml").
std::string resolve_target(std::string_view base_dir, std::string_view target);

struct SheetEntry {
  std::string name;
  std::string path;  // zip entry of the sheet's XML
};

struct Layout {
  std::string workbook_path;
  std::vector<SheetEntry> sheets;
  std::string shared_strings_path;  // empty when the workbook has none
  std::string styles_path;          // empty when the workbook has none
  bool date1904 = false;
};

// Reads the package relationships, the workbook part and its relationships. Throws Error.
Layout read_layout(const Archive& archive);

}  // namespace plumaro::xlsx::detail
