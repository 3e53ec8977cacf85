// Page templates (mustache) under the installation's templates folder. A page template may name
// its layout in its first line, `{{! layout: NAME }}`, and is then rendered into the `content` of
// templates/_layout/NAME.html; without that line it is rendered as it is (fragments, JSON-less
// partial pages). `{{> name}}` includes templates/_partials/name.html.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace plumaro::app {

struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Templates {
 public:
  explicit Templates(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Renders `name` (a path relative to the folder, e.g. "load_page/daily.html") with `data`.
  // Throws TemplateError when the file is missing or malformed.
  [[nodiscard]] std::string render(const std::string& name,
                                   const nlohmann::ordered_json& data) const;

  [[nodiscard]] bool exists(const std::string& name) const;
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  [[nodiscard]] std::string read(const std::filesystem::path& relative) const;
  [[nodiscard]] std::string render_text(const std::string& text, const nlohmann::ordered_json& data,
                                        const std::string& name) const;

  std::filesystem::path folder_;
};

}  // namespace plumaro::app
