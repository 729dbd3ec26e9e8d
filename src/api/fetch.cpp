// SQLFetch and SQLGetData over SELECT and catalog results.
#include <cmath>
#include <cstring>

#include "api/statement_access.h"
#include "convert/convert_to_c.h"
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

SQLRETURN GetSelectData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
  ParseTree& tree = *stmt.tree;
  const NodeIndex listItem = SelectListItem(tree, icol);
  if (listItem == kNoNode) return Post(stmt, kErrColumnId);
  const NodeIndex item = tree[listItem].valueListItem.item;
  if (icol != stmt.getDataColumn) {
    stmt.getDataColumn = icol;
    stmt.getDataOffset = 0;
  }

  const Node& expr = tree[item];
  // Long character and binary columns are read straight from the table, in
  // pieces, continuing where the last call for this column stopped.
  if (expr.kind == NodeKind::ColumnRef && !stmt.tempHoldsRows && !expr.columnRef.groupColumn &&
      expr.columnRef.table) {
    bool charValue = expr.valueType == kValueChar, binValue = expr.valueType == kValueBinary;
    bool charC = cType == SQL_C_CHAR, binC = cType == SQL_C_BINARY;
    if ((charValue || binValue) && (charC || binC)) {
      std::int16_t askType = (charValue && charC) || (binValue && binC) ? cType : SQL_C_CHAR;
      std::int32_t length = 0;
      stmt.errorText[0] = '\0';
      int rc = ISAMGetData(*expr.columnRef.table, static_cast<std::int16_t>(expr.columnRef.column),
                           stmt.getDataOffset, askType, rgbValue,
                           static_cast<std::int32_t>(cbValueMax), &length);
      int code = 0;
      if (rc == kIsamTruncated) {
        code = kErrTruncated;
      } else if (rc != 0) {
        return PostIsam(stmt, rc);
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
  }

  ExecContext cx = MakeExecContext(stmt);
  stmt.errorText[0] = '\0';
  if (int rc = Evaluate(cx, item)) return PostEngine(stmt, rc);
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
  if ((value.valueType == kValueNumeric || value.valueType == kValueInteger ||
       value.valueType == kValueDouble) &&
      (cType == SQL_C_DEFAULT || cType == SQL_C_BINARY)) {
    if (int rc = DefaultCType(expr.sqlType, cType)) return Post(stmt, rc);
  }
  int isUnsigned = TypeIsUnsigned(sourceType);
  std::int32_t length = 0;
  int rc = ConvertToC(sourceType, isUnsigned, source, sourceLength, &stmt.getDataOffset, cType,
                      rgbValue, static_cast<std::int32_t>(cbValueMax), pcbValue ? &length : nullptr);
  if (pcbValue && (rc == 0 || rc == kErrTruncated)) *pcbValue = length;
  return Post(stmt, rc);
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

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                             SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                             SQLLEN* pcbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (stmt.currentRow < 0) return Post(stmt, kErrCursorState);
  if (stmt.resultKind == kResultSelect && stmt.tree)
    return GetSelectData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
  if (IsCatalogResult(stmt))
    return GetCatalogData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
  if (stmt.resultKind == kResultNone) return Post(stmt, kErrCursorState);
  return Post(stmt, kErrNotSupported);
}

}  // extern "C"

SQLRETURN FetchNext(STMT& stmt) {
  SQLHSTMT hstmt = &stmt;
  if (stmt.currentRow == -2) return SQL_NO_DATA_FOUND;
  SQLRETURN rc;
  if (stmt.resultKind == kResultSelect && stmt.tree)
    rc = StepSelect(stmt);
  else if (IsCatalogResult(stmt))
    rc = StepCatalog(stmt);
  else if (stmt.resultKind == kResultNone)
    rc = Post(stmt, kErrCursorState);
  else
    rc = Post(stmt, kErrNotSupported);
  if (rc != SQL_SUCCESS) return rc;

  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  bool truncated = false;
  // Bound columns are delivered newest binding first.
  for (const BoundColumn& b : stmt.boundColumns) {
    rc = SQLGetData(hstmt, b.column, b.cType, b.value, b.valueMax, b.lengthPtr);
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
