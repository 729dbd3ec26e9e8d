// Writes one VPF table with the project's writer from tab-separated rows on
// standard input, for tests that make their data elsewhere (the ORDER BY
// reference test generates random rows in Python):
//
//   tsv_table <directory> <name> <column>=<type><count>,...   < rows
//
// e.g. "id=I1,t=T4,v=T*,f=R1": a count of "*" is variable. A field "\N" is
// NULL; numbers are read with strtod, so Python's repr of a float arrives
// as the same double.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vpf_writer.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <directory> <name> <column>=<type><count>,...\n", argv[0]);
    return 2;
  }
  try {
    vpftest::TableSpec spec;
    for (const std::string& item : Split(argv[3], ',')) {
      const std::size_t equals = item.find('=');
      if (equals == std::string::npos || equals + 2 >= item.size()) throw std::runtime_error(item);
      vpftest::Column column;
      column.name = item.substr(0, equals);
      column.type = item[equals + 1];
      const std::string count = item.substr(equals + 2);
      column.count = count == "*" ? vpftest::kVariable : std::stoi(count);
      column.keyType = spec.columns.empty() ? 'P' : 'N';
      spec.columns.push_back(column);
    }
    vpftest::TableWriter writer(argv[1], argv[2], spec);
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::vector<std::string> fields = Split(line, '\t');
      if (fields.size() != spec.columns.size()) throw std::runtime_error("row: " + line);
      std::vector<vpftest::Value> row;
      for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c] == "\\N")
          row.push_back(vpftest::Null());
        else if (spec.columns[c].type == 'T')
          row.emplace_back(fields[c]);
        else
          row.emplace_back(std::strtod(fields[c].c_str(), nullptr));
      }
      writer.Add(row);
    }
    writer.Finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tsv_table: %s\n", e.what());
    return 1;
  }
  return 0;
}
