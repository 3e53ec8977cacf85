/*
 * Opens workbooks as zip archives, parses their XML parts with expat and works out where the
 * sheets, shared strings and styles live. read_layout drives the rest: it finds the workbook part
 * through the package relationships, reads the sheet list from it and joins each sheet to its part
 * by relationship id. Archive owns the libzip handle and discards one it still holds. The
 * SaxParser subclasses gather their results in public fields, which are read after parse returns.
 */
#include "workbook/parts.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <map>

#include "workbook/error.h"

namespace plumaro::xlsx::detail {
namespace {

std::string zip_error_text(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  // The text belongs to err, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

[[noreturn]] void throw_open_error(const std::string& label, int code) {
  if (code == ZIP_ER_NOZIP) throw Error(label + ": not a workbook (not a zip archive)");
  if (code == ZIP_ER_INCONS) throw Error(label + ": damaged or truncated zip archive");
  throw Error(label + ": cannot open workbook: " + zip_error_text(code));
}

}  // namespace

Archive Archive::open_file(const std::filesystem::path& path, bool writable) {
  Archive a;
  a.label_ = path.filename().string();
  int code = 0;
  // Flag 0 allows changes, but without ZIP_CREATE a missing file is still an error.
  a.zip_ = zip_open(path.c_str(), writable ? 0 : ZIP_RDONLY, &code);
  if (!a.zip_) throw_open_error(a.label_, code);
  return a;
}

Archive Archive::open_buffer(std::shared_ptr<const std::string> bytes) {
  Archive a;
  a.label_ = "workbook";
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer. The archive keeps no reference to the bytes, so the
  // caller has to hold on to the shared_ptr.
  zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    throw Error("workbook: out of memory");
  }
  a.zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!a.zip_) {
    // On failure the source still belongs to this function and is freed here. The code is copied
    // out first, because err is finished before throw_open_error, which does not return.
    int code = zip_error_code_zip(&err);
    zip_source_free(src);
    zip_error_fini(&err);
    throw_open_error(a.label_, code);
  }
  zip_error_fini(&err);
  return a;
}

Archive::Archive(Archive&& o) noexcept : zip_(o.zip_), label_(std::move(o.label_)) {
  // Without this both destructors would discard the same handle.
  o.zip_ = nullptr;
}

Archive& Archive::operator=(Archive&& o) noexcept {
  if (this != &o) {
    // The handle held so far goes, together with its uncommitted changes, before the other one is
    // taken over.
    if (zip_) zip_discard(zip_);
    zip_ = o.zip_;
    label_ = std::move(o.label_);
    o.zip_ = nullptr;
  }
  return *this;
}

Archive::~Archive() {
  if (zip_) zip_discard(zip_);
}

std::optional<zip_int64_t> Archive::locate(const std::string& name) const {
  zip_int64_t i = zip_name_locate(zip_, name.c_str(), 0);
  if (i < 0) i = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (i < 0) return std::nullopt;
  return i;
}

std::string Archive::read(const std::string& name, size_t limit) const {
  auto index = locate(name);
  if (!index) throw Error(label_ + ": part " + name + " is missing");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, *index, 0, &st) != 0) throw Error(label_ + ": " + last_error());
  // The recorded size lets a part that is too large be refused before inflating. It can be absent
  // or wrong, so the loop below also counts the bytes really produced.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit)
    throw Error(label_ + ": part " + name + " is too large");
  zip_file_t* f = zip_fopen_index(zip_, *index, 0);
  if (!f) throw Error(label_ + ": cannot read part " + name + ": " + last_error());
  std::string out;
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      // The message belongs to f, so it is copied before f is closed.
      std::string msg = zip_error_strerror(zip_file_get_error(f));
      zip_fclose(f);
      throw Error(label_ + ": part " + name + " is damaged: " + msg);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) {
      zip_fclose(f);
      throw Error(label_ + ": part " + name + " is too large");
    }
    out.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(f);
  return out;
}

void Archive::commit() {
  // A failed zip_close leaves the archive open, so zip_ is kept for the destructor to discard.
  // After a success the handle is gone, and clearing zip_ prevents a second release.
  if (zip_close(zip_) != 0) {
    std::string msg = last_error();
    throw Error(label_ + ": cannot save workbook: " + msg);
  }
  zip_ = nullptr;
}

std::string Archive::last_error() const { return zip_error_strerror(zip_get_error(zip_)); }

const char* attribute(const char** atts, std::string_view local, bool prefixed) {
  // expat passes names and values as alternating pointers ended by a null, hence the step of two.
  for (; atts && *atts; atts += 2) {
    const char* name = atts[0];
    const char* colon = std::strrchr(name, ':');
    // With `prefixed`, r:id matches the local name id and a plain id is passed over. Without it
    // both match, and the first one wins.
    if (prefixed && !colon) continue;
    if (local_name(name) == local) return atts[1];
  }
  return nullptr;
}

namespace {

// What the callbacks reach through expat's user data pointer. It lives on the stack of parse,
// which is long enough because callbacks run only inside XML_Parse.
struct SaxState {
  SaxParser* self;
  XML_Parser parser;
  std::exception_ptr error;
};

}  // namespace

// Trampolines: expat is C, so nothing may unwind through it. An error is kept, the parser
// stopped, and the error rethrown once expat has returned.
struct SaxTrampoline {
  static void on_start(void* ud, const char* name, const char** atts) {
    auto* s = static_cast<SaxState*>(ud);
    try {
      s->self->start(local_name(name), atts);
    } catch (...) {
      s->error = std::current_exception();
      // XML_FALSE makes the stop final: XML_Parse returns an error status and the parser can't be
      // resumed.
      XML_StopParser(s->parser, XML_FALSE);
    }
  }
  static void on_end(void* ud, const char* name) {
    auto* s = static_cast<SaxState*>(ud);
    try {
      s->self->end(local_name(name));
    } catch (...) {
      s->error = std::current_exception();
      XML_StopParser(s->parser, XML_FALSE);
    }
  }
  static void on_text(void* ud, const char* data, int len) {
    auto* s = static_cast<SaxState*>(ud);
    try {
      s->self->text(std::string_view(data, static_cast<size_t>(len)));
    } catch (...) {
      s->error = std::current_exception();
      XML_StopParser(s->parser, XML_FALSE);
    }
  }
  static void on_doctype(void* ud, const char*, const char*, const char*, int) {
    auto* s = static_cast<SaxState*>(ud);
    // An error kept earlier is the first cause, so it is not replaced.
    if (!s->error)
      s->error = std::make_exception_ptr(Error("document type declarations are not allowed"));
    XML_StopParser(s->parser, XML_FALSE);
  }
};

void SaxParser::parse(std::string_view data, const std::string& part) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) throw Error("out of memory");
  SaxState state{this, p, nullptr};
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, &SaxTrampoline::on_start, &SaxTrampoline::on_end);
  XML_SetCharacterDataHandler(p, &SaxTrampoline::on_text);
  XML_SetStartDoctypeDeclHandler(p, &SaxTrampoline::on_doctype);
  // Feed in slices: XML_Parse takes an int length.
  XML_Status status = XML_STATUS_OK;
  size_t pos = 0;
  do {
    // A slice of at most 2^30 bytes fits an int. Empty data still makes one call, with n = 0 and
    // `last` set, so expat gets to report the missing root element.
    size_t n = std::min<size_t>(data.size() - pos, 1u << 30);
    bool last = pos + n == data.size();
    status = XML_Parse(p, data.data() + pos, static_cast<int>(n), last);
    pos += n;
    if (last) break;
  } while (status == XML_STATUS_OK);
  if (status != XML_STATUS_OK) {
    std::string msg;
    // A kept error comes before expat's own code, which would say only that parsing was aborted.
    // Either way the text goes into a new Error that names the part, so a different exception type
    // thrown by a subclass is not preserved.
    if (state.error) {
      try {
        std::rethrow_exception(state.error);
      } catch (const std::exception& e) {
        msg = e.what();
      }
    } else {
      msg = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(p));
    }
    XML_ParserFree(p);
    throw Error("part " + part + ": " + msg);
  }
  XML_ParserFree(p);
}

std::string resolve_target(std::string_view base_dir, std::string_view target) {
  std::string joined;
  // A leading slash means the package root, so base_dir is ignored. Zip entry names carry no
  // leading slash, so it is dropped.
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    joined = std::string(base_dir) + std::string(target);
  }
  // Normalise "." and ".." segments.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string seg = joined.substr(start, slash - start);
    // A ".." at the root is ignored. For example "xl/" with "../docs/./a.xml" splits into xl, ..,
    // docs, . and a.xml, and comes out as "docs/a.xml".
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(std::move(seg));
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

namespace {

struct Relationship {
  std::string type;
  std::string target;
};

class RelsParser : public SaxParser {
 public:
  // Keeps the first of a repeated id, since emplace does not overwrite. `all` also holds entries
  // without an id, in document order.
  std::map<std::string, Relationship> by_id;
  std::vector<Relationship> all;

 protected:
  void start(std::string_view name, const char** atts) override {
    if (name != "Relationship") return;
    const char* id = attribute(atts, "Id");
    const char* type = attribute(atts, "Type");
    const char* target = attribute(atts, "Target");
    const char* mode = attribute(atts, "TargetMode");
    // An external target is no entry of this zip. With it left out, a sheet that points to one
    // fails in read_layout as having no part.
    if (!target || (mode && std::string_view(mode) == "External")) return;
    Relationship r{type ? type : "", target};
    all.push_back(r);
    if (id) by_id.emplace(id, std::move(r));
  }
};

// The start of a relationship type differs between the transitional and strict forms of the
// format, so only the end is compared.
bool type_is(const std::string& type, std::string_view tail) {
  return type.size() >= tail.size() &&
         type.compare(type.size() - tail.size(), tail.size(), tail) == 0;
}

std::string folder_of(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root gives "_rels/" and its
// name.
std::string rels_path_of(std::string_view part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
  std::string file = std::string(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return dir + "_rels/" + file + ".rels";
}

class WorkbookParser : public SaxParser {
 public:
  struct Sheet {
    std::string name;
    std::string rel_id;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;

 protected:
  void start(std::string_view name, const char** atts) override {
    if (name == "sheet") {
      const char* n = attribute(atts, "name");
      const char* id = attribute(atts, "id", true);
      if (!n || !id) throw Error("a sheet entry lacks its name or relationship");
      sheets.push_back({n, id});
    } else if (name == "workbookPr") {
      const char* d = attribute(atts, "date1904");
      if (d) date1904 = std::string_view(d) == "1" || std::string_view(d) == "true";
    }
  }
};

}  // namespace

Layout read_layout(const Archive& archive) {
  Layout layout;
  // Stays in place when the package has no relationships part, or none with the officeDocument
  // type.
  layout.workbook_path = "xl/workbook.xml";
  if (archive.locate("_rels/.rels")) {
    RelsParser root;
    root.parse(archive.read("_rels/.rels", 16u << 20), "_rels/.rels");
    for (const auto& r : root.all) {
      if (type_is(r.type, "/officeDocument")) {
        layout.workbook_path = resolve_target("", r.target);
        break;
      }
    }
  }
  if (!archive.locate(layout.workbook_path))
    throw Error(archive.label() + ": not a workbook (no workbook part)");

  WorkbookParser wb;
  wb.parse(archive.read(layout.workbook_path, 64u << 20), layout.workbook_path);
  layout.date1904 = wb.date1904;

  std::string dir = folder_of(layout.workbook_path);
  std::string rels_path = rels_path_of(layout.workbook_path);
  RelsParser rels;
  if (archive.locate(rels_path)) rels.parse(archive.read(rels_path, 16u << 20), rels_path);
  for (const auto& r : rels.all) {
    // The check for an empty path makes the first relationship of a type win over later ones.
    if (type_is(r.type, "/sharedStrings") && layout.shared_strings_path.empty())
      layout.shared_strings_path = resolve_target(dir, r.target);
    else if (type_is(r.type, "/styles") && layout.styles_path.empty())
      layout.styles_path = resolve_target(dir, r.target);
  }
  // Some writers leave out the relationships of these two parts; fall back to the usual names.
  if (layout.shared_strings_path.empty() && archive.locate(dir + "sharedStrings.xml"))
    layout.shared_strings_path = dir + "sharedStrings.xml";
  if (layout.styles_path.empty() && archive.locate(dir + "styles.xml"))
    layout.styles_path = dir + "styles.xml";

  // Sheets keep the order of the workbook part, which is the order that Workbook::sheet counts by.
  for (const auto& s : wb.sheets) {
    auto it = rels.by_id.find(s.rel_id);
    if (it == rels.by_id.end())
      throw Error(archive.label() + ": sheet '" + s.name + "' has no part");
    layout.sheets.push_back({s.name, resolve_target(dir, it->second.target)});
  }
  return layout;
}

}  // namespace plumaro::xlsx::detail
