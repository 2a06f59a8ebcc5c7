// The rows a test script writes for a format: rows.txt ("ROW KIND" a line) and, per row,
// ROW.expected ("NAME<TAB>BYTES IN HEX" a line, or "NAME<TAB>!CAUSE" for a name that must
// not open: !damaged, !unsupported, !no-entry), read as answers.h's Answer gives them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/answers.h"

namespace zelfs::testing {

// The rows of a kind.
inline std::vector<std::string> Rows(const std::filesystem::path& folder, const std::string& kind) {
  std::ifstream in(folder / "rows.txt");
  std::vector<std::string> rows;
  for (std::string row, row_kind; in >> row >> row_kind;) {
    if (row_kind == kind) {
      rows.push_back(row);
    }
  }
  return rows;
}

// What a reader must answer for each name of a row, in the row's order.
inline std::vector<std::pair<std::string, std::string>>
Expected(const std::filesystem::path& folder, const std::string& row) {
  std::ifstream in(folder / (row + ".expected"));
  std::vector<std::pair<std::string, std::string>> files;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    const std::string value = line.substr(tab + 1);
    std::string answer;
    if (value == "!damaged") {
      answer = Null(Cause::kDamaged);
    } else if (value == "!unsupported") {
      answer = Null(Cause::kUnsupported);
    } else if (value == "!no-entry") {
      answer = Null(Cause::kNoEntry);
    } else {
      for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        answer += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
      }
    }
    files.emplace_back(line.substr(0, tab), std::move(answer));
  }
  return files;
}

} // namespace zelfs::testing
