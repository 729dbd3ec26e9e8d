// The two statement texts the table layer takes over from the SQL parser:
// "MessageBox(?,?)", which shows a message, and "SQL", which queries the
// pseudo-table of the same name.
#include <cstring>
#include <new>
#include <string>

#include "isam/isam.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

constexpr char kMessageBoxText[] = "MessageBox(?,?)";
constexpr std::int16_t kCChar = 1;

// Narrows the code to 16 bits for lastError but returns it whole, so a caller can record and
// return a failure in one expression.
int Fail(ISAMDatabase& database, int code) {
  database.lastError = static_cast<std::int16_t>(code);
  return code;
}

// A null pointer or a length of zero or less, including the -1 of a parameter never set, gives an
// empty string.
std::string Piece(const char* value, std::int32_t length) {
  return (value && length > 0) ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// The caller's statement is emptied first and filled only on success, so after a failure it is
// null. A non-null tableName needs room for at least four bytes.
int ISAMPrepare(ISAMDatabase& database, const char* text, std::int32_t length,
                std::unique_ptr<ISAMStatement>& statement, char* tableName,
                std::int16_t* parameterCount) {
  database.lastError = 0;
  statement.reset();
  std::unique_ptr<ISAMStatement> made;
  try {
    made = std::make_unique<ISAMStatement>();
  } catch (const std::bad_alloc&) {
    return Fail(database, kIsamError);
  }
  // Not owned: the later calls reach the database through this pointer, so it must outlive the
  // statement.
  made->database = &database;
  // The length is tested first, so the text needs no string end; one trailing blank makes it 16
  // and the statement is refused.
  if (text && length == 15 && platform::EqualNoCaseN(text, kMessageBoxText, 15)) {
    made->kind = ISAMStatement::kMessageBox;
    if (tableName) tableName[0] = '\0';
    if (parameterCount) *parameterCount = 2;
  } else if (text && length == 3 && platform::EqualNoCaseN(text, "SQL", 3)) {
    made->kind = ISAMStatement::kSql;
    if (tableName) std::strcpy(tableName, "SQL");
    if (parameterCount) *parameterCount = 0;
  } else {
    return Fail(database, kIsamNotSupported);
  }
  made->text = nullptr;
  made->textLength = -1;
  made->caption = nullptr;
  made->captionLength = -1;
  statement = std::move(made);
  return 0;
}

// Keeps the caller's pointer, not a copy: the bytes must stay valid until ISAMExecute has read
// them.
int ISAMSetParam(ISAMStatement& statement, std::int16_t parameter, std::int16_t cType,
                 const void* value, std::int32_t length) {
  ISAMDatabase& database = *statement.database;
  database.lastError = 0;
  if (cType != kCChar) return Fail(database, kIsamError);
  if (length == -1) length = 0;  // NULL
  // Any other negative length says nothing usable about the value.
  if (length < 0 || length >= 256) return Fail(database, kIsamError);
  const char* text = static_cast<const char*>(value);
  if (parameter == 1) {
    statement.text = text;
    statement.textLength = length;
  } else if (parameter == 2) {
    statement.caption = text;
    statement.captionLength = length;
  } else {
    return Fail(database, kIsamError);
  }
  return 0;
}

int ISAMExecute(ISAMStatement& statement, std::int32_t* rowCount) {
  statement.database->lastError = 0;
  if (statement.kind == ISAMStatement::kMessageBox) {
    try {
      // The copies supply the string end that the bound bytes need not have.
      std::string text = Piece(statement.text, statement.textLength);
      std::string caption = Piece(statement.caption, statement.captionLength);
      platform::ShowMessage(caption.c_str(), text.c_str());
    } catch (const std::bad_alloc&) {
      // Nothing shown; the statement still counts as run.
    }
    if (rowCount) *rowCount = 0;
  } else {
    // Matches the scan of the pseudo-table, where ISAMNextRow steps from -1 to rows 0 and 1 and
    // then reports no data.
    if (rowCount) *rowCount = 2;
  }
  return 0;
}

int ISAMFreeStatement(std::unique_ptr<ISAMStatement>& statement) {
  // Must precede the reset, which destroys the path to the database.
  if (statement) statement->database->lastError = 0;
  statement.reset();
  return 0;
}
