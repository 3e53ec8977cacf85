// Settings and help pages: the default cost factors, the data reset and the how-to-use page.
#include <filesystem>
#include <map>

#include "app/routes.h"
#include "collect/download_folder.h"
#include "common/log.h"
#include "common/parse.h"
#include "common/settings.h"
#include "importers/costs.h"
#include "platform/data_protection.h"
#include "store/reset.h"

namespace plumaro::app {
namespace fs = std::filesystem;

namespace {

// Files still under `folder` after emptying it (a file another program holds open, a folder
// without permission), as paths for the message.
std::vector<std::string> remaining_files(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  // A folder that doesn't exist has nothing left in it, so it is not reported as a failure.
  if (!fs::exists(folder, ec)) return left;
  fs::recursive_directory_iterator it(folder, ec), end;
  // If the folder can't even be opened, its files are unknown, so the folder itself is named.
  if (ec) return {folder.string()};
  for (; it != end; it.increment(ec)) {
    if (ec) {
      left.push_back(folder.string());
      break;
    }
    // Subfolders are walked but not listed. An entry whose type can't be read counts as a file, so
    // it is reported and not silently passed over.
    if (!it->is_directory(ec)) left.push_back(it->path().string());
  }
  return left;
}

// Empties the two download folders and says what could not be removed (nothing when all went).
std::vector<std::string> empty_download_folders() {
  std::vector<std::string> left;
  const InstallSettings& s = settings();
  for (const fs::path& folder : {s.fallback_export_folder, s.export_folder}) {
    // An empty path means the folder is not set, so there is nothing to empty.
    if (folder.empty()) continue;
    (void)collect::delete_all_files(folder);
    // The result of the deletion is ignored on purpose: looking at the folder afterwards tells
    // which files are still there, and the message needs their names.
    for (auto& f : remaining_files(folder)) left.push_back(std::move(f));
  }
  return left;
}

// Names at most five files and gives the rest as a number: with seven left, five paths are
// followed by " 외 2개".
void flash_leftovers(Page& p, const std::vector<std::string>& left) {
  if (left.empty()) return;
  std::string list;
  for (size_t i = 0; i < left.size() && i < 5; ++i) list += (i ? ", " : "") + left[i];
  if (left.size() > 5) list += " 외 " + std::to_string(left.size() - 5) + "개";
  flash(p, "다운로드 폴더에서 지우지 못한 파일이 있습니다: " + list, FlashStyle::danger_plain);
}
}  // namespace

// The reset route keeps a reference to services, so that object must live as long as the
// application serves requests.
void register_settings_routes(WebApp& app, const Services& services) {
  app.get_post("/howtouse", [](Page& p) { p.render("howtouse.html"); });
  app.add_menu({"도움말", "사용 방법", "fa-regular fa-circle-question", "/howtouse", 900, {}});

  app.get_post("/default", [](Page& p) {
    auto result = run_step(
        "default costs", [] { return Result<nlohmann::ordered_json>(importers::default_val()); },
        "기본 비용을 불러오지 못했습니다.");
    if (!result) flash(p, result.error(), FlashStyle::danger_plain);
    // If loading failed, the page is still drawn, with an empty object for the costs and the
    // message above it.
    p.render("default.html", {{"result", result ? *result : nlohmann::ordered_json::object()}});
  });
  app.get_post("/default_setting", [](Page& p) {
    if (!p.is_post()) return p.redirect("/default");
    // Only fields present in the request are passed on. A missing one is left out, which is
    // different from sending an empty value.
    std::map<std::string, std::string> form;
    for (const char* k : {"prdcost", "realshipcost", "jetcost"})
      if (p.has_form(k)) form[k] = p.form(k);
    const Status saved =
        run_step("saving default costs", [&] { return importers::save_defualt_value(form); });
    p.text(saved ? "success" : "fail");
  });
  app.add_menu({"설정", "기본 비용 설정", "fa-solid fa-sliders", "/default", 810, {}});

  // One address serves the form and both kinds of reset. Anything but a post just shows the form,
  // so opening the page deletes nothing.
  app.get_post("/initialize_page", [&services](Page& p) {
    if (!p.is_post()) return p.render("initialize.html");
    const std::string kind = p.form("resettype");
    if (kind == "part") {
      const std::string days = p.form("days");
      // The store first: the folders are emptied only once the store reset worked, so a refused
      // reset loses nothing.
      const Status st = store::initialize(days, "part");
      if (!st) {
        flash(p, "데이터를 삭제하지 못했습니다: " + st.error(), FlashStyle::danger_plain);
        return p.render("initialize.html");
      }
      flash(p, days + " 일간의 데이터가 삭제되었습니다.", FlashStyle::info);
      flash_leftovers(p, empty_download_folders());
      return p.render("initialize.html");
    }
    if (kind == "reset") {
      // The store checks the typed password before it deletes. The callback turns the stored
      // password into plain text for that comparison, and one that was stored plain works too.
      const Status st = store::initialize(
          p.form("password"), "reset", "",
          [](const std::string& stored) { return platform::unprotect_or_plain(stored); });
      if (!st) {
        flash(p, "대문자/소문자가 구분된 Plumaro 비밀번호를 확인해주세요.",
              FlashStyle::danger_plain);
        return p.render("initialize.html");
      }
      flash_leftovers(p, empty_download_folders());
      flash(p, "모든 데이터를 초기화했습니다. 프로그램을 종료합니다.", FlashStyle::info);
      p.render("initialize.html", {{"closing", true}});
      // Comes after the render, so the closing page is ready before the program is told to end.
      // Without a quit service the page is all that happens.
      if (services.quit_program) services.quit_program();
      return;
    }
    // Reached with a missing or unknown kind; neither the store nor the folders have been touched.
    flash(p, "초기화 방식을 선택해 주세요.", FlashStyle::danger_plain);
    p.render("initialize.html");
  });
  app.add_menu({"설정", "데이터 초기화", "fa-solid fa-eraser", "/initialize_page", 820, {}});
}

}  // namespace plumaro::app
