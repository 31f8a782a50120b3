#include "plenix/platform/descriptions/data_directory.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/platform/layout/share_directory.hpp"

namespace plenix::platform::descriptions {

namespace fs = std::filesystem;

fs::path checked_data_directory(const char* variable_value, const fs::path& share_dir) {
  const std::string variable = kDataDirectoryVariable;
  const std::string remedy = "set " + variable + " to a directory that holds robots/";
  std::error_code ec;
  if (variable_value != nullptr && *variable_value != '\0') {
    const fs::path dir(variable_value);
    const std::string named = "The robot data directory '" + dir.string() + "' named by " + variable;
    if (!fs::exists(dir, ec)) {
      throw LookupError(named + " does not exist; " + remedy + ", or unset it to use the data installed with plenix");
    }
    if (!fs::is_directory(dir / "robots", ec)) {
      throw LookupError(named + " holds no robots/ directory; " + remedy +
                        ", or unset it to use the data installed with plenix");
    }
    return fs::canonical(dir);
  }
  if (share_dir.empty()) {
    throw LookupError("No robot data found: there is no share/plenix directory beside the plenix library; " + remedy);
  }
  const fs::path dir = share_dir / "data";
  if (!fs::is_directory(dir / "robots", ec)) {
    throw LookupError("The robot data directory '" + dir.string() +
                      "' beside the plenix library holds no robots/ directory; reinstall plenix or " + remedy);
  }
  return fs::canonical(dir);
}

fs::path data_directory() { return checked_data_directory(std::getenv(kDataDirectoryVariable), layout::share_directory()); }

}  // namespace plenix::platform::descriptions
