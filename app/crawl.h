// The scheduled collection of crawl mode: every seller account registered with the maker's
// service, under the automation lock, and yesterday's figures for the summary window.
#pragma once

#include "app/services.h"

namespace plumaro::app {

// Takes the lock in the scheduled run's mode; a held lock is left alone (`ran` false, a line on
// standard error says so). Collects each account with `daily_data`, once more after an answer that
// left items due, recomputes an account's totals after a run that finished it, reads yesterday's
// figures of all accounts and frees the lock. `summary` is set when yesterday had sales. An error
// in a run ends the collection without a summary (the accounts not reached wait for the next
// start); the lock is free on every way out. Steps are printed on standard output.
[[nodiscard]] AutoTaskResult auto_task_action(const Services& services);

// Yesterday's order amount, margin and ROAS from the dashboard summary of all accounts in its
// plain-number form; none when yesterday had no sales; a failure when the summary cannot be read.
[[nodiscard]] Result<std::optional<platform::SummaryFigures>> yesterday_figures();

}  // namespace plumaro::app
