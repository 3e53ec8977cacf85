// Where portal routines send the messages the user sees on the next page. A run without a page
// (the scheduled start) passes no sink: its messages are dropped.
#pragma once

#include <functional>
#include <string>

namespace plumaro::collect {

// (message, category); category is a style class such as "alert-danger far fa-bell" or empty.
using Flash = std::function<void(const std::string& message, const std::string& category)>;

inline void flash(const Flash& sink, const std::string& message, const std::string& category = "") {
  if (sink) sink(message, category);
}

}  // namespace plumaro::collect
