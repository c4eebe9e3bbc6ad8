#include "app/documents.h"

#include <filesystem>
#include <regex>
#include <system_error>

#include "common/errors.h"
#include "common/native_path.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// The printouts' file names, as their writers make them.
bool printout_name(const std::string& name) {
  static const std::regex kForms[] = {
      std::regex(R"(\d{2} [A-Z][a-z]{2} \d{4}_.*_fee_details\.pdf)"),
      std::regex(R"(\d{2} [A-Z][a-z]{2} \d{4}_.*_day_close\.pdf)"),
      std::regex(R"(Fee_History_.*_\d{8}_\d{6}\.xlsx)"),
      std::regex(R"(Day_Close_.*_\d{8}(_\d{4}-\d{4})?\.xlsx)"),
  };
  for (const auto& form : kForms)
    if (std::regex_match(name, form)) return true;
  return false;
}

}  // namespace

std::string document_to_open(const std::string& documents_dir, const std::string& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(utf8_path(documents_dir), ec);
  if (ec) throw Error("there is no documents folder " + documents_dir);
  // A relative path names a file inside the documents folder, as the desk
  // shows it ("2025/March/07 Mar 2025_Dr_Rao_fee_details.pdf").
  const fs::path given = utf8_path(path);
  const fs::path file = fs::canonical(given.is_relative() ? folder / given : given, ec);
  if (ec || !fs::is_regular_file(file, ec)) throw Error("there is no document " + path);
  const fs::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") throw Error(path + " is not in the documents folder");
  if (!printout_name(path_utf8(file.filename())))
    throw Error(path + " is not a report, workbook or day close of the desk");
  return path_utf8(file);
}

}  // namespace velmora
