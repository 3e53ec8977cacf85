// Version constants of this release, compared for equality with the versions the maker's service
// publishes: any difference, higher or lower, means another release is published.
#pragma once

namespace plumaro::version {

inline constexpr double plumaro_ver = 5.01;  // main program; shown in the window title
inline constexpr int venv_ver = 4;           // runtime module archive that accompanies a release
inline constexpr int explorer_ver = 6;       // ranking explorer program
inline constexpr int updater_ver = 2;        // update module program

inline constexpr const char* plumaro_ver_text = "5.01";

}  // namespace plumaro::version
