// The one error type of the workbook code: every failure to read or write a workbook is an
// xlsx::Error whose message says what failed and where (file, sheet, row, column).
#pragma once

#include <stdexcept>

namespace plumaro::xlsx {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace plumaro::xlsx
