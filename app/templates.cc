/*
 * Turns a template file and JSON data into text with the mustache library. render() reads the
 * page, renders it and looks at the raw text for a header line; if that names a layout, the
 * finished page becomes the layout's `content` in a second pass. Both passes go through
 * render_text(), which copies the JSON into the library's own data tree and lets PartialContext
 * fetch includes from disk. Templates are read again for each render, so an edited file shows at
 * the next request.
 */
#include "app/templates.h"

#include <kainjow/mustache.hpp>

#include <fstream>
#include <map>
#include <sstream>

namespace plumaro::app {
namespace fs = std::filesystem;
namespace mustache = kainjow::mustache;
using nlohmann::ordered_json;

namespace {

// Copies the JSON tree recursively. Null becomes false, so a section on a null key is left out,
// while a number becomes text: 0 is the string "0" and not a false value.
mustache::data to_data(const ordered_json& j) {
  switch (j.type()) {
    case ordered_json::value_t::object: {
      mustache::data d{mustache::data::type::object};
      for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), to_data(it.value()));
      return d;
    }
    case ordered_json::value_t::array: {
      mustache::data d{mustache::data::type::list};
      for (const auto& v : j) d.push_back(to_data(v));
      return d;
    }
    case ordered_json::value_t::string:
      return mustache::data(j.get<std::string>());
    case ordered_json::value_t::boolean:
      return j.get<bool>() ? mustache::data(mustache::data::type::bool_true)
                           : mustache::data(mustache::data::type::bool_false);
    case ordered_json::value_t::null:
      return mustache::data(mustache::data::type::bool_false);
    default:
      return mustache::data(j.dump());  // numbers as their JSON text
  }
}

// Partials come from templates/_partials and are read when a template asks for them.
class PartialContext : public mustache::context<std::string> {
 public:
  PartialContext(const mustache::data* data, const Templates* owner, fs::path folder)
      : mustache::context<std::string>(data), folder_(std::move(folder)) {
    (void)owner;
  }
  // The cache lives as long as the context, which is one render_text() call: a partial used in
  // fifty rows is read once, and the layout pass reads it anew. The returned pointer stays valid
  // while more partials are added, because std::map does not move its entries. A file that is not
  // found is not remembered.
  const mustache::data* get_partial(const std::string& name) const override {
    auto it = cache_.find(name);
    if (it == cache_.end()) {
      if (name.find("..") != std::string::npos) return nullptr;
      std::ifstream in(folder_ / "_partials" / (name + ".html"), std::ios::binary);
      if (!in) return nullptr;
      std::stringstream ss;
      ss << in.rdbuf();
      it = cache_.emplace(name, mustache::data(ss.str())).first;
    }
    return &it->second;
  }

 private:
  fs::path folder_;
  mutable std::map<std::string, mustache::data> cache_;
};

// The first line of a page may declare its frame: `{{! layout: base | title: 로그인 | kicker: 설정
// }}`.
std::map<std::string, std::string> header_of(const std::string& text) {
  std::map<std::string, std::string> out;
  static const std::string marker = "{{! layout:";
  if (text.compare(0, marker.size(), marker) != 0) return out;
  auto end = text.find("}}");
  if (end == std::string::npos) return out;
  // Skips the four characters `{{! `, so the body starts at the key. `{{! layout: base | title:
  // 로그인 }}` is cut at the bar and each part at its first colon, giving layout=base and title=로그인.
  // A part without a colon is passed over.
  const std::string body = text.substr(4, end - 4);
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t bar = body.find('|', pos);
    if (bar == std::string::npos) bar = body.size();
    std::string part = body.substr(pos, bar - pos);
    auto colon = part.find(':');
    if (colon != std::string::npos) {
      auto trim = [](std::string v) {
        // For a value of blanks only, find_first_not_of() gives npos and the whole string goes;
        // the next line then erases from 0 on an empty string.
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(' ') + 1);
        return v;
      };
      out[trim(part.substr(0, colon))] = trim(part.substr(colon + 1));
    }
    pos = bar + 1;
  }
  return out;
}

}  // namespace

bool Templates::exists(const std::string& name) const {
  if (name.find("..") != std::string::npos) return false;
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as absent instead of
  // throwing.
  return fs::is_regular_file(folder_ / name, ec);
}

std::string Templates::read(const fs::path& relative) const {
  if (relative.string().find("..") != std::string::npos)
    throw TemplateError("template name outside the templates folder: " + relative.string());
  std::ifstream in(folder_ / relative, std::ios::binary);
  if (!in) throw TemplateError("template not found: " + relative.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Templates::render_text(const std::string& text, const ordered_json& data,
                                   const std::string& name) const {
  mustache::mustache tmpl(text);
  if (!tmpl.is_valid()) throw TemplateError(name + ": " + tmpl.error_message());
  mustache::data d = to_data(data);
  // The context keeps a pointer to `d`, so `d` has to outlive the rendering.
  PartialContext ctx(&d, this, folder_);
  std::string out = tmpl.render(ctx);
  // Checked a second time because rendering can record an error that parsing did not.
  if (!tmpl.is_valid()) throw TemplateError(name + ": " + tmpl.error_message());
  return out;
}

std::string Templates::render(const std::string& name, const ordered_json& data) const {
  const std::string text = read(name);
  std::string body = render_text(text, data, name);
  const auto header = header_of(text);
  auto layout_it = header.find("layout");
  if (layout_it == header.end() || layout_it->second.empty()) return body;
  const std::string layout = layout_it->second;
  ordered_json outer = data;
  // Header values are defaults: a title in the handler's data wins over the one in the page's
  // first line.
  for (const auto& [k, v] : header)
    if (k != "layout" && !outer.contains(k)) outer[k] = v;
  outer["content"] = std::move(body);
  // The layout goes straight to render_text(), so a header line in the layout itself has no effect
  // and layouts do not nest.
  const std::string layout_file = "_layout/" + layout + ".html";
  return render_text(read(layout_file), outer, layout_file);
}

}  // namespace plumaro::app
