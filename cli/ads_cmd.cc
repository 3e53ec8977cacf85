#include "cli/ads_cmd.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ads/change_list.h"
#include "ads/queue.h"
#include "app/startup.h"

namespace plumaro::cli {

namespace {

struct AdsArgs {
  std::string operation;
  std::vector<std::string> pairs;
};

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "plumaroctl ads: %s\n", message.c_str());
  throw CLI::RuntimeError(2);
}

ads::Form form_of(const std::vector<std::string>& pairs) {
  ads::Form form;
  for (const auto& pair : pairs) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) usage("arguments are NAME=VALUE, not " + pair);
    form[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return form;
}

void start(const std::string& home) {
  std::optional<std::filesystem::path> h;
  if (!home.empty()) h = std::filesystem::path(home);
  app::start_up(h);
}

}  // namespace

void add_ads_command(CLI::App& app, const std::string& home) {
  auto* ads_cmd = app.add_subcommand("ads", "the ad change queue: queue, list, drop");
  ads_cmd->require_subcommand(1);
  auto args = std::make_shared<AdsArgs>();

  auto* queue =
      ads_cmd->add_subcommand("queue", "queue a change: queue OPERATION [NAME=VALUE ...]");
  queue->add_option("operation", args->operation, "queue operation name")->required();
  queue->add_option("fields", args->pairs, "form fields as NAME=VALUE");
  queue->callback([args, &home] {
    const ads::QueueOperation* op = nullptr;
    std::string known;
    for (const auto& o : ads::queue_operations()) {
      if (o.name == args->operation) op = &o;
      known += "\n  " + o.name;
    }
    if (op == nullptr)
      usage("unknown operation " + args->operation + "; known operations:" + known);
    const auto form = form_of(args->pairs);
    start(home);
    auto answer = op->run(form);
    if (!answer) throw std::runtime_error(op->name + ": " + answer.failure().text());
    std::printf("%s\n", answer->c_str());
  });

  auto* list = ads_cmd->add_subcommand("list", "print the change list as JSON");
  list->callback([&home] {
    start(home);
    auto rows = ads::table_changeset_list();
    if (!rows) throw std::runtime_error(rows.failure().text());
    std::printf("%s\n", rows->dump().c_str());
  });

  auto* drop = ads_cmd->add_subcommand("drop",
                                       "drop an entry: drop campaigncode=.. groupcode=.. "
                                       "settype=LABEL keyword=..");
  drop->add_option("fields", args->pairs, "form fields as NAME=VALUE");
  drop->callback([args, &home] {
    const auto form = form_of(args->pairs);
    start(home);
    auto done = ads::delete_change_list(form);
    if (!done) throw std::runtime_error(done.failure().text());
    std::printf("dropped\n");
  });
}

}  // namespace plumaro::cli
