// A small database of VPF tables written for the analysis and plan tests,
// and a helper that parses and analyses one statement against it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "isam/isam.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "vpf_writer.h"

namespace analysistest {

// Tables (every one with a leading id column):
//   t   a T(10), b I, name T(8), wide T(300), f F, k I, m I, j I
//   t1  a I, x I
//   t2  a I, y T(5)
//   u   z I
//   ta  x I, z I        tb  k I, y I
//   dup Nam T(5), nam I, zi I, ZI I   (names alike but for case)
class Database {
 public:
  Database() {
    using vpftest::Column;
    using vpftest::TableSpec;
    auto table = [&](const char* name, std::vector<Column> columns) {
      TableSpec spec;
      spec.columns = {{"id", 'I', 1, 'P'}};
      for (Column& c : columns) spec.columns.push_back(c);
      vpftest::WriteTable(dir_.path(), name, spec);
    };
    table("t", {{"a", 'T', 10},
                {"b", 'I', 1},
                {"name", 'T', 8},
                {"wide", 'T', 300},
                {"f", 'F', 1},
                {"k", 'I', 1},
                {"m", 'I', 1},
                {"j", 'I', 1}});
    table("t1", {{"a", 'I', 1}, {"x", 'I', 1}});
    table("t2", {{"a", 'I', 1}, {"y", 'T', 5}});
    table("u", {{"z", 'I', 1}});
    table("ta", {{"x", 'I', 1}, {"z", 'I', 1}});
    table("tb", {{"k", 'I', 1}, {"y", 'I', 1}});
    table("dup", {{"Nam", 'T', 5}, {"nam", 'I', 1}, {"zi", 'I', 1}, {"ZI", 'I', 1}});
    char message[512];
    if (ISAMOpenDatabase(dir_.path().c_str(), "", "", "", database_, message) != 0)
      ADD_FAILURE() << "cannot open the fixture database: " << message;
  }
  ISAMDatabase* get() { return database_.get(); }

 private:
  vpftest::TempDir dir_;
  std::unique_ptr<ISAMDatabase> database_;
};

struct Analysed {
  int rc = -1;             // of the parse when it failed, else of analysis
  bool parsed = false;
  std::string errorArg;
  std::string errorText;
  std::unique_ptr<ParseTree> tree;
};

inline Analysed Analyse(ISAMDatabase* database, const std::string& sql) {
  Analysed out;
  char errorArg[256] = "untouched";
  char errorText[512] = "";
  out.rc = ParseStatement(errorArg, database, sql.data(), static_cast<std::int32_t>(sql.size()),
                          out.tree);
  if (out.rc == 0) {
    out.parsed = true;
    out.rc = AnalyseStatement(errorArg, errorText, *out.tree, ISAMNamesCaseSensitive(*database));
  }
  out.errorArg = errorArg;
  out.errorText = errorText;
  return out;
}

// The n-th item (from 0) of the root SELECT's select list.
inline NodeIndex SelectItem(const ParseTree& tree, int n) {
  NodeIndex i = tree[tree.root].select.selectList;
  for (; n > 0 && i != kNoNode; --n) i = tree[i].valueListItem.next;
  return i == kNoNode ? kNoNode : tree[i].valueListItem.item;
}

inline std::string Text(const ParseTree& tree, StringOffset offset) {
  const char* text = tree.Text(offset);
  return text ? text : "<none>";
}

}  // namespace analysistest
