// SQLFetch and SQLGetData over SELECT and catalog results.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/statement_access.h"
#include "convert/convert_to_c.h"
#include "convert/text_forms.h"
#include "exec/execute.h"
#include "exec/sort_files.h"
#include "resources/messages.h"
#include "resources/type_table.h"

namespace {

// Default C type of a described SQL type, for SQL_C_DEFAULT and SQL_C_BINARY
// requests of numbers, into cType: 0, 1020 when the type table has no entry
// for the type, 1003 when the type has no default. The code is kept apart
// from the C type because most C type codes are negative.
int DefaultCType(int sqlType, SQLSMALLINT& cType) {
  const TypeInfo* entry = TypeBySqlType(sqlType);
  if (!entry) return kErrIsam;
  bool isUnsigned = entry->unsignedAttribute == 1;
  switch (sqlType) {
    case SQL_INTEGER: cType = isUnsigned ? SQL_C_ULONG : SQL_C_SLONG; return 0;
    case SQL_SMALLINT: cType = isUnsigned ? SQL_C_USHORT : SQL_C_SSHORT; return 0;
    case SQL_TINYINT: cType = isUnsigned ? SQL_C_UTINYINT : SQL_C_STINYINT; return 0;
    case SQL_FLOAT: case SQL_DOUBLE: cType = SQL_C_DOUBLE; return 0;
    case SQL_REAL: cType = SQL_C_FLOAT; return 0;
    case SQL_BIT: cType = SQL_C_BIT; return 0;
    case SQL_BIGINT: case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_NUMERIC: case SQL_DECIMAL:
    case SQL_VARCHAR:
      cType = SQL_C_CHAR;
      return 0;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: cType = SQL_C_BINARY; return 0;
    default: return kErrNotSupported;
  }
}

// Bytes of the fixed-size default C types DefaultCType gives; 0 for
// SQL_C_CHAR and SQL_C_BINARY, which are bounded by the buffer.
SQLLEN DefaultCTypeSize(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_DOUBLE: return 8;
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    default: return 0;
  }
}

// A value of the engine about to be handed to the conversion: its value
// type (the node's valueType), and its bytes: the text of CHAR and NUMERIC
// values, the double of INTEGER and DOUBLE values, the structure of dates,
// times and timestamps, the bytes of BINARY values.
struct ValueView {
  int valueType = kValueChar;
  bool isNull = false;
  const char* data = nullptr;
  std::int32_t length = 0;
  double number = 0;
};

[[gnu::cold]] int ViewOfNode(ParseTree& tree, const Node& value, ValueView& view) {
  view.valueType = value.valueType;
  view.isNull = value.isNull != 0;
  if (view.isNull) return 0;
  switch (value.valueType) {
    case kValueChar: case kValueNumeric:
      view.data = ValueText(tree, value);
      view.length = static_cast<std::int32_t>(std::strlen(view.data));
      return 0;
    case kValueInteger: case kValueDouble: view.number = value.value.number; return 0;
    case kValueDate: view.data = reinterpret_cast<const char*>(&value.value.date), view.length = 6; return 0;
    case kValueTime: view.data = reinterpret_cast<const char*>(&value.value.time), view.length = 6; return 0;
    case kValueTimestamp:
      view.data = reinterpret_cast<const char*>(&value.value.timestamp), view.length = 16;
      return 0;
    case kValueBinary: {
      const char* block = tree.Text(value.value.offset);
      if (!block) return kErrInternal;
      std::int32_t count = 0;
      std::memcpy(&count, block, sizeof count);
      view.data = block + 4, view.length = count;
      return 0;
    }
    default:
      return kErrNotSupported;
  }
}

// SQL_MAX_LENGTH cuts character and binary values read as such, silently.
bool CutToMaxLength(const STMT& stmt, int valueType, SQLSMALLINT cType) {
  return stmt.maxLength > 0 && (valueType == kValueChar || valueType == kValueBinary) &&
         (cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_DEFAULT);
}

// The last step of SQLGetData on a value of the select-list expression
// expr, kept or live: SQL_MAX_LENGTH, the default C type of numbers, and the
// conversion into the application's buffer.
inline SQLRETURN ConvertValue(STMT& stmt, const Node& expr, int valueType, SQLSMALLINT sourceType,
                              const void* source, std::int32_t sourceLength, SQLSMALLINT cType,
                              SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (CutToMaxLength(stmt, valueType, cType)) {
    if (sourceLength == SQL_NTS)
      sourceLength = static_cast<std::int32_t>(std::strlen(static_cast<const char*>(source)));
    if (static_cast<SQLULEN>(sourceLength) > stmt.maxLength)
      sourceLength = static_cast<std::int32_t>(stmt.maxLength);
  }
  if ((valueType == kValueNumeric || valueType == kValueInteger || valueType == kValueDouble) &&
      (cType == SQL_C_DEFAULT || cType == SQL_C_BINARY)) {
    const bool binary = cType == SQL_C_BINARY;
    if (int rc = DefaultCType(expr.sqlType, cType)) return Post(stmt, rc);
    // A number asked for as bytes is stored as its default C type, but into
    // a buffer of cbValueMax bytes: one too small for it gets nothing.
    if (binary && rgbValue != nullptr && cbValueMax < DefaultCTypeSize(cType))
      return Post(stmt, kErrOutOfRange);
  }
  // Only the integer sources read the unsigned flag.
  const int isUnsigned =
      sourceType == SQL_INTEGER || sourceType == SQL_SMALLINT ? TypeIsUnsigned(sourceType) : 0;
  std::int32_t length = 0;
  const int rc = ConvertToC(sourceType, isUnsigned, source, sourceLength, &stmt.getDataOffset, cType,
                            rgbValue, static_cast<std::int32_t>(cbValueMax), pcbValue ? &length : nullptr);
  if (pcbValue && (rc == 0 || rc == kErrTruncated)) *pcbValue = length;
  return Post(stmt, rc);
}

// Hands a kept value of the select-list expression expr to the conversion,
// as GetSelectData hands a live one.
[[gnu::cold]] SQLRETURN DeliverValue(STMT& stmt, const Node& expr, const ValueView& value, SQLSMALLINT cType,
                       SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (value.isNull) {
    if (pcbValue) *pcbValue = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  SQLSMALLINT sourceType;
  const void* source = value.data;
  std::int32_t sourceLength = value.length;
  std::int32_t asLong = 0;
  switch (value.valueType) {
    case kValueChar: sourceType = SQL_CHAR; break;
    case kValueNumeric:
      sourceType = SQL_CHAR;
      if (sourceLength == 0) source = "0", sourceLength = 1;
      break;
    case kValueInteger: {
      // A value beyond 32 bits goes as its double, so none of it is lost.
      const double whole = std::trunc(value.number);
      sourceType = SQL_INTEGER;
      if (whole > 2147483647.0 || whole < -2147483648.0) {
        source = &value.number, sourceLength = 8;
      } else {
        asLong = static_cast<std::int32_t>(whole);
        source = &asLong, sourceLength = 4;
      }
      break;
    }
    case kValueDouble: sourceType = SQL_DOUBLE, source = &value.number, sourceLength = 8; break;
    case kValueDate: sourceType = SQL_DATE; break;
    case kValueTime: sourceType = SQL_TIME; break;
    case kValueTimestamp: sourceType = SQL_TIMESTAMP; break;
    case kValueBinary: sourceType = SQL_BINARY; break;
    default:
      return Post(stmt, kErrNotSupported);
  }
  return ConvertValue(stmt, expr, value.valueType, sourceType, source, sourceLength, cType, rgbValue,
                      cbValueMax, pcbValue);
}

// Long character and binary columns are read straight from the table, in
// pieces, continuing where the last call for this column stopped.
bool ReadsDirect(const STMT& stmt, const Node& expr) {
  return expr.kind == NodeKind::ColumnRef && !stmt.tempHoldsRows && !expr.columnRef.groupColumn &&
         expr.columnRef.table &&
         (expr.valueType == kValueChar || expr.valueType == kValueBinary);
}

// A number column of the current row, read without Evaluate's dispatch.
inline bool ReadsNumber(const STMT& stmt, const Node& expr) {
  return expr.kind == NodeKind::ColumnRef && !stmt.tempHoldsRows && !expr.columnRef.groupColumn &&
         expr.columnRef.table &&
         (expr.valueType == kValueInteger || expr.valueType == kValueDouble);
}

SQLRETURN FinishDirect(STMT& stmt, int rc, std::int32_t length, std::int32_t limit, bool charC,
                       SQLLEN cbValueMax, SQLLEN* pcbValue);

SQLRETURN GetDirect(STMT& stmt, NodeIndex item, SQLSMALLINT cType, SQLPOINTER rgbValue,
                    SQLLEN cbValueMax, SQLLEN* pcbValue) {
  const Node& expr = (*stmt.tree)[item];
  const bool charValue = expr.valueType == kValueChar;
  const bool charC = cType == SQL_C_CHAR;
  const std::int16_t askType = (charValue && charC) || (!charValue && !charC) ? cType : SQL_C_CHAR;
  // Under SQL_MAX_LENGTH the table is asked for no more than the limit
  // leaves, and the value ends there without a truncation.
  std::int32_t askSize = static_cast<std::int32_t>(cbValueMax);
  std::int32_t limit = -1;
  if (stmt.maxLength > 0) {
    const auto most = static_cast<std::int64_t>(std::min<SQLULEN>(stmt.maxLength, 0x7fffffff));
    limit = static_cast<std::int32_t>(std::max<std::int64_t>(0, most - stmt.getDataOffset));
    const std::int32_t room = charC ? limit + 1 : limit;
    if (askSize > room) askSize = room;
  }
  std::int32_t length = 0;
  stmt.errorText[0] = '\0';
  ExecContext cx = MakeExecContext(stmt);
  const int rc = GetColumnData(cx, item, stmt.getDataOffset, askType, rgbValue, askSize, &length);
  return FinishDirect(stmt, rc, length, limit, charC, cbValueMax, pcbValue);
}

// The end of a direct read that gave rc and length (limit: what
// SQL_MAX_LENGTH leaves of the value, -1 for no limit): the length, the
// offset the next piece starts from, and the return.
SQLRETURN FinishDirect(STMT& stmt, int rc, std::int32_t length, std::int32_t limit, bool charC,
                       SQLLEN cbValueMax, SQLLEN* pcbValue) {
  int code = 0;
  if (rc == kIsamTruncated) {
    code = kErrTruncated;
  } else if (rc != 0) {
    return PostIsam(stmt, rc);
  }
  if (limit >= 0 && length > limit) {
    length = limit;
    code = (charC ? length >= cbValueMax : length > cbValueMax) ? kErrTruncated : 0;
  }
  if (pcbValue) *pcbValue = length;
  if (length < cbValueMax) {
    if (length > 0) stmt.getDataOffset += length;
  } else if (charC) {
    if (cbValueMax > 0) stmt.getDataOffset += static_cast<std::int32_t>(cbValueMax - 1);
  } else {
    stmt.getDataOffset += static_cast<std::int32_t>(cbValueMax);
  }
  return Post(stmt, code);
}

// The select-list expression of column icol, or kNoNode. The list is read
// in place (as SelectListItem reads it), once for every value fetched.
inline NodeIndex ColumnExpression(const ParseTree& tree, SQLUSMALLINT icol) {
  if (icol == 0 || icol > tree.selectItems.size()) return kNoNode;
  const NodeIndex listItem = tree.selectItems[icol - 1u];
  if (listItem == kNoNode) return kNoNode;
  return tree[listItem].valueListItem.item;
}

// ---- Rows kept for a static cursor -----------------------------------------
//
// The routines of static cursors are marked cold, so that the compiler keeps
// them apart from the forward-only fetch and that path stays as compact as
// it was.
//
// A row's record holds each select-list value in turn: its value type (one
// signed byte), a null flag (one byte), a 32-bit length and the bytes of the
// value view (a double for INTEGER and DOUBLE).

void AppendField(std::string& record, int valueType, bool isNull, const void* data,
                 std::int32_t length) {
  const char head[2] = {static_cast<char>(static_cast<signed char>(valueType)),
                        static_cast<char>(isNull ? 1 : 0)};
  record.append(head, 2);
  record.append(reinterpret_cast<const char*>(&length), 4);
  if (length > 0) record.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// The whole value of a long column, read from the table.
[[gnu::cold]] int CaptureDirect(STMT& stmt, NodeIndex item, std::string& record) {
  const Node& expr = (*stmt.tree)[item];
  const bool charValue = expr.valueType == kValueChar;
  const std::int16_t askType = charValue ? SQL_C_CHAR : SQL_C_BINARY;
  std::vector<char> buffer(256);
  for (;;) {
    std::int32_t length = 0;
    stmt.errorText[0] = '\0';
    ExecContext cx = MakeExecContext(stmt);
    int rc = GetColumnData(cx, item, 0, askType, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                           &length);
    if (rc != 0 && rc != kIsamTruncated) return rc;
    if (length < 0) {
      AppendField(record, expr.valueType, true, nullptr, 0);
      return 0;
    }
    const std::size_t room = charValue ? buffer.size() - 1 : buffer.size();
    if (static_cast<std::size_t>(length) <= room) {
      AppendField(record, expr.valueType, false, buffer.data(), length);
      return 0;
    }
    buffer.resize(static_cast<std::size_t>(length) + 1);
  }
}

[[gnu::cold]] int CaptureRow(STMT& stmt, std::string& record) {
  ParseTree& tree = *stmt.tree;
  record.clear();
  for (SQLUSMALLINT icol = 1;; ++icol) {
    const NodeIndex item = ColumnExpression(tree, icol);
    if (item == kNoNode) return 0;
    if (ReadsDirect(stmt, tree[item])) {
      if (int rc = CaptureDirect(stmt, item, record)) return rc;
      continue;
    }
    ExecContext cx = MakeExecContext(stmt);
    stmt.errorText[0] = '\0';
    if (int rc = Evaluate(cx, item)) return rc;
    ValueView view;
    if (int rc = ViewOfNode(tree, tree[item], view)) return rc;
    if (view.valueType == kValueInteger || view.valueType == kValueDouble)
      AppendField(record, view.valueType, view.isNull, &view.number, view.isNull ? 0 : 8);
    else
      AppendField(record, view.valueType, view.isNull, view.data, view.isNull ? 0 : view.length);
  }
}

// Column icol (from 1) of a kept record; false when the record is short.
[[gnu::cold]] bool FieldOfRecord(const std::string& record, SQLUSMALLINT icol, ValueView& view) {
  std::size_t at = 0;
  for (SQLUSMALLINT n = 1;; ++n) {
    if (at + 6 > record.size()) return false;
    std::int32_t length = 0;
    std::memcpy(&length, record.data() + at + 2, 4);
    if (n == icol) {
      view.valueType = static_cast<signed char>(record[at]);
      view.isNull = record[at + 1] != 0;
      view.data = record.data() + at + 6;
      view.length = length;
      if (!view.isNull && (view.valueType == kValueInteger || view.valueType == kValueDouble))
        std::memcpy(&view.number, view.data, 8);
      return true;
    }
    at += 6 + static_cast<std::size_t>(length);
  }
}

[[gnu::cold]] SQLRETURN GetScrollData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
  ParseTree& tree = *stmt.tree;
  const NodeIndex item = ColumnExpression(tree, icol);
  if (item == kNoNode) return Post(stmt, kErrColumnId);
  if (stmt.scroll->recordRow != stmt.scroll->row) {
    stmt.scroll->recordRow = -1;
    if (int rc = stmt.scroll->rows.Read(stmt.scroll->row, stmt.scroll->record)) return Post(stmt, rc);
    stmt.scroll->recordRow = stmt.scroll->row;
  }
  ValueView view;
  if (!FieldOfRecord(stmt.scroll->record, icol, view)) return Post(stmt, kErrInternal);
  return DeliverValue(stmt, tree[item], view, cType, rgbValue, cbValueMax, pcbValue);
}

// The fetch plan of the current result: for each select-list column its
// expression and, for a column reference of the current row whose value an
// ORDER BY record carries, the place of that value in the record. A plan
// that cannot be stored stays empty, and every column goes the long way.
[[gnu::cold]] void MakeFetchPlan(STMT& stmt) {
  const ParseTree& tree = *stmt.tree;
  const ParseTree::CarriedValues& c = tree.carried;
  stmt.fetchPlanMade = true;
  try {
    stmt.fetchPlan.clear();
    for (std::size_t i = 0; i < tree.selectItems.size(); ++i) {
      FetchColumn f;
      f.item = ColumnExpression(tree, static_cast<SQLUSMALLINT>(i + 1));
      if (f.item != kNoNode) {
        const Node& expr = tree[f.item];
        f.valueType = expr.valueType;
        f.isUnsigned = static_cast<std::int16_t>(TypeIsUnsigned(SQL_INTEGER));
        const bool kind = expr.valueType == kValueChar || expr.valueType == kValueInteger ||
                          expr.valueType == kValueDouble;
        if (kind && expr.kind == NodeKind::ColumnRef && !expr.columnRef.groupColumn &&
            expr.columnRef.table && f.item < c.at.size())
          f.carriedAt = c.at[f.item];
        if (expr.kind == NodeKind::ColumnRef && expr.valueType != kValueChar && kind &&
            expr.columnRef.distinctWidth == 8)
          f.distinctAt = expr.columnRef.distinctPosition;
        // A plain column no result record holds is read from its table at
        // the table's current row, as GetColumnData reads it then.
        if (kind && f.carriedAt == 0 && !stmt.tempHoldsRows && expr.kind == NodeKind::ColumnRef &&
            !expr.columnRef.groupColumn && expr.columnRef.table) {
          ISAMDirectColumn direct;
          if (ISAMDirectColumnOf(*expr.columnRef.table, static_cast<std::int16_t>(expr.columnRef.column),
                                 direct) &&
              direct.text == (expr.valueType == kValueChar))
            f.direct = direct;
        }
      }
      stmt.fetchPlan.push_back(f);
    }
  } catch (const std::bad_alloc&) {
    stmt.fetchPlan.clear();
  }
}

SQLRETURN GetRecordNumber(STMT& stmt, const FetchColumn& f, const unsigned char* field,
                          SQLSMALLINT cType, SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);

// SQLGetData of a value the current ORDER BY record carries at field, as
// GetSelectData would deliver it from the row; false (and nothing done) for
// a request that goes the long way.
inline bool GetCarried(STMT& stmt, const FetchColumn& f, const unsigned char* field, SQLSMALLINT cType,
                       SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue, SQLRETURN& out) {
  if (f.valueType == kValueChar) {
    if (cType != SQL_C_CHAR) return false;
    stmt.errorText[0] = '\0';
    std::int32_t length = 0;
    const int rc = CarriedText(field, stmt.getDataOffset, rgbValue, static_cast<std::int32_t>(cbValueMax),
                               &length);
    out = FinishDirect(stmt, rc, length, -1, true, cbValueMax, pcbValue);
    return true;
  }
  out = GetRecordNumber(stmt, f, field, cType, rgbValue, cbValueMax, pcbValue);
  return true;
}

// SQLGetData of a number of the column of f (isNull: it is NULL), as
// GetSelectData delivers the number from the expression.
SQLRETURN DeliverNumber(STMT& stmt, const FetchColumn& f, double number, bool isNull, SQLSMALLINT cType,
                        SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
  stmt.errorText[0] = '\0';
  if (isNull) {
    if (pcbValue) *pcbValue = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  const void* source = &number;
  std::int32_t sourceLength = 8;
  SQLSMALLINT sourceType = SQL_DOUBLE;
  std::int32_t asLong = 0;
  if (f.valueType == kValueInteger) {
    // A value beyond 32 bits goes as its double, so none of it is lost.
    const double whole = std::trunc(number);
    sourceType = SQL_INTEGER;
    if (!(whole > 2147483647.0 || whole < -2147483648.0)) {
      asLong = std::isnan(whole) ? 0 : static_cast<std::int32_t>(whole);
      source = &asLong, sourceLength = 4;
    }
  }
  if (rgbValue != nullptr) {
    // The natural C types of the two common sources, stored as the
    // conversion stores them (it checks nothing more for these).
    if (cType == SQL_C_DOUBLE && sourceType == SQL_DOUBLE) {
      std::memcpy(rgbValue, &number, 8);
      if (pcbValue) *pcbValue = 8;
      return Post(stmt, 0);
    }
    if ((cType == SQL_C_LONG || cType == SQL_C_SLONG) && sourceLength == 4 && f.isUnsigned == 0) {
      std::memcpy(rgbValue, &asLong, 4);
      if (pcbValue) *pcbValue = 4;
      return Post(stmt, 0);
    }
  }
  // The common text request, a number read whole into a buffer that holds
  // it: the text the conversion would make, written straight in.
  if (cType == SQL_C_CHAR && rgbValue != nullptr && stmt.getDataOffset == 0 &&
      (sourceType == SQL_DOUBLE || (sourceLength == 4 && f.isUnsigned == 0))) {
    char* out = static_cast<char*>(rgbValue);
    const auto room = static_cast<std::int32_t>(cbValueMax);
    // A buffer with room for the longest text of the value's kind takes it
    // at once; a smaller one only a text that fits.
    // (A double's text is made apart: the formatting uses room past the
    // text's end as scratch, and the buffer there is the application's.)
    std::size_t n = 0;
    if (room > static_cast<std::int32_t>(kShortNumberText)) {
      if (sourceType == SQL_DOUBLE) {
        char text[kShortNumberText + 8];
        n = FormatShortNumberText(number, text);
        std::memcpy(out, text, n);
      } else {
        n = static_cast<std::size_t>(std::to_chars(out, out + 12, asLong).ptr - out);
      }
    }
    if (n == 0) {
      char text[400];
      n = sourceType == SQL_DOUBLE
              ? FormatNumberText(number, text)
              : static_cast<std::size_t>(std::to_chars(text, text + 24, asLong).ptr - text);
      if (room > 0 && n < static_cast<std::size_t>(room)) std::memcpy(out, text, n);
    }
    if (room > 0 && n < static_cast<std::size_t>(room)) {
      out[n] = '\0';
      const auto length = static_cast<std::int32_t>(n);
      if (pcbValue) *pcbValue = length;
      stmt.getDataOffset += length;
      return Post(stmt, 0);
    }
  }
  return ConvertValue(stmt, (*stmt.tree)[f.item], f.valueType, sourceType, source, sourceLength, cType,
                      rgbValue, cbValueMax, pcbValue);
}

// SQLGetData of the number a result record holds at field (its double and a
// null byte).
SQLRETURN GetRecordNumber(STMT& stmt, const FetchColumn& f, const unsigned char* field,
                          SQLSMALLINT cType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                          SQLLEN* pcbValue) {
  double number;
  std::memcpy(&number, field, 8);
  return DeliverNumber(stmt, f, number, field[8] == 'N', cType, rgbValue, cbValueMax, pcbValue);
}

// SQLGetData of a plain column read straight from its table (f.direct), as
// GetSelectData would deliver it the long way; false (and nothing done) for
// a request that goes the long way: a text as another C type than
// SQL_C_CHAR, and a row the table cannot give, whose error the long way
// reports.
inline bool GetPlainColumn(STMT& stmt, const FetchColumn& f, SQLSMALLINT cType, SQLPOINTER rgbValue,
                           SQLLEN cbValueMax, SQLLEN* pcbValue, SQLRETURN& out) {
  if (f.direct.text) {
    if (cType != SQL_C_CHAR) return false;
    stmt.errorText[0] = '\0';
    std::int32_t length = 0;
    int rc = 0;
    if (!ISAMDirectText(f.direct, stmt.getDataOffset, rgbValue, static_cast<std::int32_t>(cbValueMax),
                        &length, rc))
      return false;
    out = FinishDirect(stmt, rc, length, -1, true, cbValueMax, pcbValue);
    return true;
  }
  double number = 0;
  bool isNull = false;
  if (!ISAMDirectNumber(f.direct, number, isNull)) return false;
  out = DeliverNumber(stmt, f, number, isNull, cType, rgbValue, cbValueMax, pcbValue);
  return true;
}

// SQLGetData on the current row of a live SELECT result. The conversion is
// written out here rather than going through a ValueView, so that the
// forward-only path costs no more per value than it ever did.
SQLRETURN GetSelectData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (!stmt.fetchPlanMade) MakeFetchPlan(stmt);
  if (icol >= 1 && icol <= stmt.fetchPlan.size()) {
    const FetchColumn& f = stmt.fetchPlan[icol - 1u];
    if (f.direct.rows != nullptr && stmt.maxLength == 0 && !stmt.tempHoldsRows) {
      SQLRETURN rc;
      if (GetPlainColumn(stmt, f, cType, rgbValue, cbValueMax, pcbValue, rc)) return rc;
    } else if (f.carriedAt != 0 && stmt.maxLength == 0) {
      // The record stays where it is until the next fetch moves the result
      // on, so it is found once a row.
      if (stmt.carriedRow != stmt.currentRow) {
        ExecContext cx = MakeExecContext(stmt);
        stmt.carriedRecord = CarriedRecord(cx);
        stmt.carriedRow = stmt.currentRow;
      }
      SQLRETURN rc;
      if (const unsigned char* record = stmt.carriedRecord)
        if (GetCarried(stmt, f, record + f.carriedAt - 1, cType, rgbValue, cbValueMax, pcbValue, rc))
          return rc;
    } else if (f.distinctAt != 0 && stmt.tempHoldsRows) {
      // A number of a DISTINCT record; a damaged one goes the long way, to
      // its error there.
      ExecContext cx = MakeExecContext(stmt);
      std::uint32_t length = 0;
      const unsigned char* record = ResultRecord(cx, length);
      if (record && static_cast<std::uint64_t>(f.distinctAt) - 1 + 9 <= length) {
        const unsigned char* field = record + f.distinctAt - 1;
        if (field[8] == ' ' || field[8] == 'N')
          return GetRecordNumber(stmt, f, field, cType, rgbValue, cbValueMax, pcbValue);
      }
    }
  }
  ParseTree& tree = *stmt.tree;
  const NodeIndex item = ColumnExpression(tree, icol);
  if (item == kNoNode) return Post(stmt, kErrColumnId);
  const Node& expr = tree[item];
  if (ReadsDirect(stmt, expr) && (cType == SQL_C_CHAR || cType == SQL_C_BINARY))
    return GetDirect(stmt, item, cType, rgbValue, cbValueMax, pcbValue);

  ExecContext cx = MakeExecContext(stmt);
  stmt.errorText[0] = '\0';
  if (int rc = ReadsNumber(stmt, expr) ? EvaluateNumberColumn(cx, item) : Evaluate(cx, item))
    return PostEngine(stmt, rc);
  const Node& value = tree[item];
  if (value.isNull) {
    if (pcbValue) *pcbValue = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }

  SQLSMALLINT sourceType;
  const void* source;
  std::int32_t sourceLength;
  std::int32_t asLong = 0;
  switch (value.valueType) {
    case kValueChar:
      sourceType = SQL_CHAR, source = ValueText(tree, value), sourceLength = SQL_NTS;
      break;
    case kValueNumeric: {
      const char* text = ValueText(tree, value);
      sourceType = SQL_CHAR;
      source = *text ? text : "0";
      sourceLength = *text ? SQL_NTS : 1;
      break;
    }
    case kValueInteger: {
      // A value beyond 32 bits goes as its double, so none of it is lost.
      const double whole = std::trunc(value.value.number);
      sourceType = SQL_INTEGER;
      if (whole > 2147483647.0 || whole < -2147483648.0) {
        source = &value.value.number, sourceLength = 8;
      } else {
        asLong = ToLong(tree, value);
        source = &asLong, sourceLength = 4;
      }
      break;
    }
    case kValueDouble:
      sourceType = SQL_DOUBLE, source = &value.value.number, sourceLength = 8;
      break;
    case kValueDate: sourceType = SQL_DATE, source = &value.value.date, sourceLength = 6; break;
    case kValueTime: sourceType = SQL_TIME, source = &value.value.time, sourceLength = 6; break;
    case kValueTimestamp:
      sourceType = SQL_TIMESTAMP, source = &value.value.timestamp, sourceLength = 16;
      break;
    case kValueBinary: {
      const char* block = tree.Text(value.value.offset);
      if (!block) return Post(stmt, kErrInternal);
      std::int32_t count = 0;
      std::memcpy(&count, block, sizeof count);
      sourceType = SQL_BINARY, source = block + 4, sourceLength = count;
      break;
    }
    default:
      return Post(stmt, kErrNotSupported);
  }
  return ConvertValue(stmt, expr, value.valueType, sourceType, source, sourceLength, cType, rgbValue,
                      cbValueMax, pcbValue);
}

// A SELECT result held in a result file: a DISTINCT file is stepped record
// by record; a sort, group or OR-union file through NextSortRecord, which
// applies HAVING and moves the tables back onto rows a record points at.
SQLRETURN StepResultFile(STMT& stmt) {
  if (stmt.tempHoldsRows) {
    if (stmt.currentRow + 1 >= stmt.rowCount) {
      stmt.currentRow = -2;
      return SQL_NO_DATA_FOUND;
    }
    ++stmt.currentRow;
    return SQL_SUCCESS;
  }
  ExecContext cx = MakeExecContext(stmt);
  stmt.errorText[0] = '\0';
  const int rc = NextSortRecord(cx);
  if (rc == kErrNoDataFound) return SQL_NO_DATA_FOUND;
  if (rc != 0) return PostEngine(stmt, rc);
  return SQL_SUCCESS;
}

SQLRETURN StepSelect(STMT& stmt) {
  if (stmt.dataParam != -1 || stmt.needData) return Post(stmt, kErrCursorState);
  if (stmt.tempFile != -1) return StepResultFile(stmt);
  ParseTree& tree = *stmt.tree;
  const Node& select = tree[tree.root];
  ExecContext cx = MakeExecContext(stmt);
  stmt.errorText[0] = '\0';
  int rc = NextQualifyingRow(cx, select.select.fromList, select.select.where);
  if (rc == kErrNoDataFound) {
    stmt.currentRow = -2;
    return SQL_NO_DATA_FOUND;
  }
  if (rc != 0) return PostEngine(stmt, rc);
  ++stmt.currentRow;
  return SQL_SUCCESS;
}

}  // namespace

namespace {

// A value delivered to its end (or whole, for fixed-size data) has no more
// to give until the next fetch; another column starts from its beginning.
// Returns true when SQLGetData is to answer SQL_NO_DATA_FOUND.
inline bool ValueFinished(STMT& stmt, SQLUSMALLINT icol) {
  if (icol != stmt.getDataColumn) {
    stmt.getDataColumn = icol;
    stmt.getDataOffset = 0;
    stmt.getDataDone = false;
    return false;
  }
  return stmt.getDataDone;
}

// After a delivery: the value is finished unless a text was cut.
inline void NoteDelivery(STMT& stmt, SQLRETURN rc, SQLSMALLINT cType) {
  if (rc == SQL_SUCCESS)
    stmt.getDataDone = true;
  else if (rc == SQL_SUCCESS_WITH_INFO)
    stmt.getDataDone = stmt.errorCode != kErrTruncated ||
                       (cType != SQL_C_CHAR && cType != SQL_C_BINARY && cType != SQL_C_DEFAULT);
}

[[gnu::cold]] SQLRETURN GetKeptData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                      SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (stmt.scroll->row < 0) return Post(stmt, kErrCursorState);
  if (cbValueMax < 0 && (cType == SQL_C_CHAR || cType == SQL_C_BINARY))
    return Post(stmt, kErrBufferLength);
  if (ValueFinished(stmt, icol)) return SQL_NO_DATA_FOUND;
  const SQLRETURN rc = GetScrollData(stmt, icol, cType, rgbValue, cbValueMax, pcbValue);
  NoteDelivery(stmt, rc, cType);
  return rc;
}

// A bound column of the row just fetched: always a column not yet read on
// the row, so without the checks of an application's SQLGetData.
SQLRETURN GetBound(STMT& stmt, const BoundColumn& b) {
  const SQLUSMALLINT icol = b.column;
  stmt.getDataColumn = icol;
  stmt.getDataOffset = 0;
  if (stmt.resultKind == kResultSelect && stmt.tree)
    return GetSelectData(stmt, icol, b.cType, b.value, b.valueMax, b.lengthPtr);
  if (IsCatalogResult(stmt))
    return GetCatalogData(stmt, icol, b.cType, b.value, b.valueMax, b.lengthPtr);
  return Post(stmt, kErrCursorState);
}

}  // namespace

SQLRETURN GetData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (stmt.scroll) return GetKeptData(stmt, icol, cType, rgbValue, cbValueMax, pcbValue);
  if (stmt.currentRow < 0) return Post(stmt, kErrCursorState);
  if (cbValueMax < 0 && (cType == SQL_C_CHAR || cType == SQL_C_BINARY))
    return Post(stmt, kErrBufferLength);
  if (ValueFinished(stmt, icol)) return SQL_NO_DATA_FOUND;
  SQLRETURN rc;
  if (stmt.resultKind == kResultSelect && stmt.tree)
    rc = GetSelectData(stmt, icol, cType, rgbValue, cbValueMax, pcbValue);
  else if (IsCatalogResult(stmt))
    rc = GetCatalogData(stmt, icol, cType, rgbValue, cbValueMax, pcbValue);
  else if (stmt.resultKind == kResultNone)
    return Post(stmt, kErrCursorState);
  else
    return Post(stmt, kErrNotSupported);
  NoteDelivery(stmt, rc, cType);
  return rc;
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                             SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                             SQLLEN* pcbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return GetData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
}

}  // extern "C"

namespace {

inline SQLRETURN Step(STMT& stmt) {
  if (stmt.currentRow == -2) return SQL_NO_DATA_FOUND;
  // A result's first fetch: its columns are planned again, and its records
  // found anew.
  if (stmt.currentRow == -1) {
    stmt.fetchPlanMade = false;
    stmt.carriedRow = -1;
  }
  // SQL_MAX_ROWS: the result ends after that many rows (rowsFetched starts
  // at 0 with every result: closing the cursor resets it).
  if (stmt.maxRows != 0 && static_cast<SQLULEN>(stmt.rowsFetched) >= stmt.maxRows) {
    stmt.currentRow = -2;
    return SQL_NO_DATA_FOUND;
  }
  SQLRETURN rc;
  if (stmt.resultKind == kResultSelect && stmt.tree)
    rc = StepSelect(stmt);
  else if (IsCatalogResult(stmt))
    rc = StepCatalog(stmt);
  else if (stmt.resultKind == kResultNone)
    rc = Post(stmt, kErrCursorState);
  else
    rc = Post(stmt, kErrNotSupported);
  if (rc == SQL_SUCCESS) ++stmt.rowsFetched;
  return rc;
}

}  // namespace

SQLRETURN StepResult(STMT& stmt) { return Step(stmt); }

[[gnu::cold]] int KeepRowsTo(STMT& stmt, std::int64_t wanted) {
  exec::ScrollRows& rows = stmt.scroll->rows;
  std::string record;
  while (!rows.complete && (wanted < 0 || rows.count() < wanted)) {
    SQLRETURN rc = StepResult(stmt);
    if (rc == SQL_NO_DATA_FOUND) {
      rows.complete = true;
      break;
    }
    if (rc != SQL_SUCCESS) return -1;  // posted by the step
    if (int code = CaptureRow(stmt, record)) return code;
    if (int code = rows.Append(record)) return code;
  }
  return 0;
}

bool StartsScroll(const STMT& stmt) {
  // Only a result not yet fetched from: the rows are kept from its first.
  return !stmt.scroll && stmt.cursorType == SQL_CURSOR_STATIC &&
         stmt.resultKind == kResultSelect && stmt.tree && stmt.dataParam == -1 && !stmt.needData &&
         stmt.currentRow < 0;
}

[[gnu::cold]] int StartScroll(STMT& stmt) {
  try {
    stmt.scroll = std::make_unique<ScrollCursor>();
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  if (int rc = stmt.scroll->rows.Open()) {
    stmt.scroll.reset();
    return rc;
  }
  return 0;
}

// The size of one element of a column-wise bound array of a C type.
SQLLEN ElementSize(const BoundColumn& b) {
  switch (b.cType) {
    case SQL_C_CHAR: case SQL_C_BINARY: case SQL_C_DEFAULT: return b.valueMax;
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_DOUBLE: return 8;
    case SQL_C_DATE: case SQL_C_TIME: return 6;
    case SQL_C_TIMESTAMP: return 16;
    default: return b.valueMax;
  }
}

[[gnu::cold]] SQLRETURN DeliverBound(STMT& stmt, std::size_t element) {
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.getDataDone = false;
  bool truncated = false;
  SQLRETURN rc = SQL_SUCCESS;
  // Bound columns are delivered newest binding first.
  for (const BoundColumn& b : stmt.boundColumns) {
    char* value = static_cast<char*>(b.value);
    SQLLEN* length = b.lengthPtr;
    if (element != 0) {
      if (stmt.bindType == SQL_BIND_BY_COLUMN) {
        value += element * static_cast<std::size_t>(ElementSize(b));
        if (length) length += element;
      } else {
        value += element * stmt.bindType;
        if (length)
          length = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(length) +
                                             element * stmt.bindType);
      }
    }
    rc = GetData(stmt, b.column, b.cType, value, b.valueMax, length);
    if (rc == SQL_SUCCESS_WITH_INFO)
      truncated = true;
    else if (rc != SQL_SUCCESS)
      break;
  }
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.getDataDone = false;
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  return truncated ? Post(stmt, kErrTruncated) : SQL_SUCCESS;
}

SQLRETURN FetchNext(STMT& stmt) {
  if (stmt.scroll || (stmt.cursorType == SQL_CURSOR_STATIC && StartsScroll(stmt)))
    return ScrollFetch(stmt, SQL_FETCH_NEXT, 0, 1, nullptr, nullptr);
  SQLRETURN rc = Step(stmt);
  if (rc != SQL_SUCCESS) return rc;
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.getDataDone = false;
  bool truncated = false;
  // Bound columns are delivered newest binding first.
  for (const BoundColumn& b : stmt.boundColumns) {
    rc = GetBound(stmt, b);
    if (rc == SQL_SUCCESS_WITH_INFO)
      truncated = true;
    else if (rc != SQL_SUCCESS)
      return rc;
  }
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  return truncated ? Post(stmt, kErrTruncated) : SQL_SUCCESS;
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return FetchNext(stmt);
}

}  // extern "C"
