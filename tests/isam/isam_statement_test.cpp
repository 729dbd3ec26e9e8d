// The statements the ISAM takes over ("MessageBox(?,?)" and "SQL"), their
// parameters and execution, and the table list over ".DBF" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "isam_test_util.h"
#include "resources/messages.h"

namespace {

class IsamStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ISAMOpenDatabase(dir_.path().c_str(), nullptr, nullptr, nullptr, database_, message_), 0);
  }
  // Puts "x" and -1 into the outputs first, so a check on them passes only if this call wrote
  // them, not through leftovers from an earlier one.
  int Prepare(const std::string& text, std::unique_ptr<ISAMStatement>& statement) {
    tableName_[0] = 'x';
    tableName_[1] = '\0';
    parameters_ = -1;
    return ISAMPrepare(*database_, text.data(), static_cast<std::int32_t>(text.size()), statement,
                       tableName_, &parameters_);
  }
  // Declared before database_, so it is destroyed after it and the folder outlives the open
  // database.
  vpftest::TempDir dir_;
  std::unique_ptr<ISAMDatabase> database_;
  char message_[512] = {};
  char tableName_[64] = {};
  std::int16_t parameters_ = -1;
};

TEST_F(IsamStatementTest, OnlyTheTwoExactTextsAreTakenOver) {
  std::unique_ptr<ISAMStatement> statement;
  for (const char* text : {"MessageBox(?,?)", "messagebox(?,?)", "MESSAGEBOX(?,?)"}) {
    ASSERT_EQ(Prepare(text, statement), 0) << text;
    EXPECT_EQ(statement->kind, ISAMStatement::kMessageBox);
    EXPECT_STREQ(tableName_, "");
    EXPECT_EQ(parameters_, 2);
    // -1 marks a parameter that has no value yet, which differs from the 0 of an empty one.
    EXPECT_EQ(statement->textLength, -1);
    EXPECT_EQ(statement->captionLength, -1);
    EXPECT_EQ(ISAMFreeStatement(statement), 0);
    EXPECT_FALSE(statement);
  }
  for (const char* text : {"SQL", "sql"}) {
    ASSERT_EQ(Prepare(text, statement), 0) << text;
    EXPECT_EQ(statement->kind, ISAMStatement::kSql);
    EXPECT_STREQ(tableName_, "SQL");
    EXPECT_EQ(parameters_, 0);
    std::int32_t rows = -1;
    EXPECT_EQ(ISAMExecute(*statement, &rows), 0);
    EXPECT_EQ(rows, 2);
  }
  // Near misses by a blank, an extra letter or a semicolon are refused. The statement still holds
  // the last "sql" one on entry, so the first refusal must also clear it.
  for (const char* text : {"MessageBox(?, ?)", " SQL", "SQL ", "SQLX", "SELECT * FROM SQL",
                           "MessageBox(?,?);", ""}) {
    EXPECT_EQ(Prepare(text, statement), kIsamNotSupported) << text;
    EXPECT_EQ(database_->lastError, kIsamNotSupported);
    EXPECT_FALSE(statement);
  }
  // The length decides, not the string end.
  EXPECT_EQ(ISAMPrepare(*database_, "SQL and more", 3, statement, tableName_, &parameters_), 0);
}

TEST_F(IsamStatementTest, ParametersAndTheMessageBox) {
  std::unique_ptr<ISAMStatement> statement;
  ASSERT_EQ(Prepare("MessageBox(?,?)", statement), 0);
  const std::string text255(255, 't');
  const std::string text256(256, 'u');
  EXPECT_EQ(ISAMSetParam(*statement, 1, 1, text255.data(), 255), 0);
  EXPECT_EQ(ISAMSetParam(*statement, 1, 1, text256.data(), 256), kIsamError);
  EXPECT_EQ(database_->lastError, kIsamError);
  EXPECT_EQ(statement->textLength, 255);  // the refused value changed nothing
  // Three separate refusals: a C type other than 1, a parameter number past the two markers, and a
  // negative length with a value that is not NULL.
  EXPECT_EQ(ISAMSetParam(*statement, 2, 8, "x", 1), kIsamError);
  EXPECT_EQ(ISAMSetParam(*statement, 3, 1, "x", 1), kIsamError);
  EXPECT_EQ(ISAMSetParam(*statement, 1, 1, "ignored", -5), kIsamError);

  const char text[] = "Lampasas River flooding";
  const char caption[] = "Hydrography warning!";
  EXPECT_EQ(ISAMSetParam(*statement, 1, 1, text, 14), 0);  // "Lampasas River"
  EXPECT_EQ(ISAMSetParam(*statement, 2, 1, caption, 11), 0);  // "Hydrography"
  // Only 14 characters were passed, so equality with all 23 means the statement refers to the
  // caller's buffer, which must therefore live until ISAMExecute.
  EXPECT_EQ(statement->text, text);
  EXPECT_EQ(statement->captionLength, 11);
  std::int32_t rows = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ISAMExecute(*statement, &rows), 0);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rows, 0);
  EXPECT_NE(shown.find("Hydrography: Lampasas River"), std::string::npos) << shown;
  // The rest of the buffer must not show: the given length ends the text, not the terminating
  // zero.
  EXPECT_EQ(shown.find("flooding"), std::string::npos) << shown;

  // A NULL value counts as empty.
  EXPECT_EQ(ISAMSetParam(*statement, 2, 1, nullptr, -1), 0);
  EXPECT_EQ(statement->captionLength, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ISAMExecute(*statement, &rows), 0);
  shown = testing::internal::GetCapturedStderr();
  // Only the caption was set again, so the text from the first execution is still in place for the
  // second.
  EXPECT_NE(shown.find("Lampasas River"), std::string::npos) << shown;
}

TEST_F(IsamStatementTest, TableListMatchesDbfNamesWithoutCase) {
  // roads.lft and r.dbx would fit "R%" by name, so their absence below shows that the extension is
  // checked too.
  for (const char* name : {"ROADS.DBF", "rivers.dbf", "Rail_1.DbF", "rail11.dbf", "towns.dbf",
                           "roads.lft", "r.dbx", "x.DBF"})
    vpftest::WriteBytes(dir_.File(name), "");
  auto list = [&](const char* pattern) {
    std::unique_ptr<ISAMTableList> tables;
    EXPECT_EQ(ISAMOpenTableList(*database_, pattern, static_cast<std::int16_t>(std::strlen(pattern)),
                                tables),
              0);
    std::vector<std::string> names;
    char name[64];
    while (ISAMNextTableName(*tables, name) == 0) names.push_back(name);
    // The loop stops on any nonzero code; this tells the normal end of the list from a failure.
    EXPECT_EQ(database_->lastError, kIsamNoData);
    EXPECT_EQ(ISAMNextTableName(*tables, name), kIsamNoData);  // stays at its end
    EXPECT_EQ(ISAMCloseTableList(tables), 0);
    // Directory order is unspecified, so names are sorted by byte value, capitals first: "ROADS",
    // "Rail_1", "rail11".
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(list("R%"), (Names{"ROADS", "Rail_1", "rail11", "rivers"}));
  EXPECT_EQ(list("%"), (Names{"ROADS", "Rail_1", "rail11", "rivers", "towns", "x"}));
  EXPECT_EQ(list("rail_1"), (Names{"Rail_1", "rail11"}));  // "_" matches any one character
  // The pattern holds one backslash, which makes the "_" literal, so "rail11" drops out.
  EXPECT_EQ(list("rail\\_1"), (Names{"Rail_1"}));
  EXPECT_EQ(list("rail\\_%"), (Names{"Rail_1"}));
  EXPECT_EQ(list("rail_%"), (Names{"Rail_1", "rail11"}));
  EXPECT_EQ(list("towns  "), (Names{"towns"}));  // trailing blanks ignored
  // No name contains a "q", so a matcher that tried every way of dividing a name among the
  // wildcards would go through a huge number of them before giving up.
  EXPECT_EQ(list("%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%q"), Names{});
  // Names are matched without their extension, so a pattern that includes it finds nothing.
  EXPECT_EQ(list("ROADS.DBF"), Names{});

  std::unique_ptr<ISAMDatabase> nowhere;
  // A missing directory fails neither here nor when the list is opened; it shows only as a list
  // that is at its end from the first call.
  ASSERT_EQ(ISAMOpenDatabase(dir_.File("missing").c_str(), "", "", "", nowhere, message_), 0);
  std::unique_ptr<ISAMTableList> tables;
  ASSERT_EQ(ISAMOpenTableList(*nowhere, "%", 1, tables), 0);
  char name[64];
  EXPECT_EQ(ISAMNextTableName(*tables, name), kIsamNoData);
}

}  // namespace
