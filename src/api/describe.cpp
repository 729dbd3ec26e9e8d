// Result description: SQLNumResultCols, SQLDescribeCol and SQLColAttributes.
// All three go through one routine that answers every ODBC 2.x descriptor
// type; a prepared SELECT can be described before it is executed.
#include <cstring>

#include "api/statement_access.h"
#include "core/handles.h"
#include "resources/messages.h"
#include "resources/type_table.h"

namespace {

// Text or number answer of one descriptor type.
struct Attribute {
  // Tells which of the two answers below is filled in.
  bool isText = false;
  // Borrowed, not owned: for a SELECT it points into the parse tree, the type table or a literal,
  // so it must be copied out while the tree still stands.
  const char* text = "";
  SQLLEN number = 0;
};

// Settles first whether there is a select list to describe, then finds the column's expression and
// type entry, works out its sizes and picks the one answer asked for. Returns 0 or an error code
// that the caller posts.
int Describe(STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, Attribute& out) {
  // Refused before the statement's state is looked at. Lower types without a case fall to the end
  // of the last switch and give kErrNotSupported instead.
  if (type >= 1000) return kErrDescriptorType;
  ParseTree* tree = stmt.tree.get();
  bool select = false;
  // With no result open, the parse tree alone decides, which is how a prepared SELECT gets
  // described.
  if (stmt.resultKind == kResultNone) {
    if (!tree) {
      // Without a statement the column count is still answered, as 0; other descriptors need a
      // result.
      if (type == SQL_COLUMN_COUNT) return out.number = 0, 0;
      return kErrCursorState;
    }
    if (tree->root == kNoNode) return kErrInternal;
    NodeKind kind = (*tree)[tree->root].kind;
    if (kind == NodeKind::Select) {
      select = true;
    } else if (kind == NodeKind::CreateTable || kind == NodeKind::DropTable ||
               kind == NodeKind::Insert || kind == NodeKind::Delete || kind == NodeKind::Update ||
               kind == NodeKind::Passthrough) {
      // These statements have no result columns, so the count is 0 and no column number can be
      // right.
      if (type == SQL_COLUMN_COUNT) return out.number = 0, 0;
      return kErrColumnId;
    } else {
      return kErrInternal;
    }
  } else if (stmt.resultKind == kResultSelect) {
    // The code below reads the tree without checking it again, so an open SELECT result must still
    // have its tree with a SELECT at the root.
    select = tree && tree->root != kNoNode && (*tree)[tree->root].kind == NodeKind::Select;
    if (!select) return kErrInternal;
  } else if (IsCatalogResult(stmt)) {
    // Catalog results have no select list, so all their descriptors, the count included, are
    // answered there.
    return CatalogAttribute(stmt, column, type, out.isText, out.text, out.number);
  } else {
    return kErrInternal;
  }

  // The count is answered before the column is looked up, so the column number does not matter
  // here and SQLNumResultCols can pass 0.
  if (type == SQL_COLUMN_COUNT) return out.number = SelectListLength(*tree), 0;
  const NodeIndex item = SelectListItem(*tree, column);
  if (item == kNoNode) return kErrColumnId;

  const Node& listItem = (*tree)[item];
  const Node& expr = (*tree)[listItem.valueListItem.item];
  // Stays null for computed expressions and for references without a table or with an index past
  // its columns; type and nullability then come from the expression and its type entry.
  const ISAMColumn* isamColumn = nullptr;
  if (expr.kind == NodeKind::ColumnRef && expr.columnRef.table &&
      expr.columnRef.column < expr.columnRef.table->columnCount)
    isamColumn = &expr.columnRef.table->columns[expr.columnRef.column];
  const TypeInfo* entry = TypeBySqlType(isamColumn ? isamColumn->sqlType : expr.sqlType);
  if (!entry) return kErrIsam;

  const char* name = "";
  // An alias wins over the column's own name. An expression with neither gets an empty name.
  if (listItem.valueListItem.alias != kNoString)
    name = tree->Text(listItem.valueListItem.alias);
  else if (expr.kind == NodeKind::ColumnRef)
    name = tree->Text(expr.columnRef.name);

  // A flag of -1 counts as signed for the sizes, although SQL_COLUMN_UNSIGNED below reports it as
  // 1.
  bool isUnsigned = entry->unsignedAttribute == 1;
  long len = static_cast<long>(expr.precision);
  long length = 0, precision = 0, display = 0;
  // Fixed-size types have constant sizes; the others derive theirs from the expression's
  // precision.
  switch (entry->sqlType) {
    case SQL_BIT: length = 1, precision = 1, display = 1; break;
    case SQL_TINYINT: length = 1, precision = 3, display = isUnsigned ? 3 : 4; break;
    // A signed value needs one more place for the minus sign: precision 19 gives length and
    // display size 20.
    case SQL_BIGINT:
      length = isUnsigned ? len : len + 1, precision = len, display = isUnsigned ? len : len + 1;
      break;
    // Each byte is shown as two hexadecimal digits, so 10 bytes need a display size of 20.
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY:
      length = len, precision = len, display = 2 * len;
      break;
    case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_VARCHAR:
      length = len, precision = len, display = len;
      break;
    // Two places are added for the sign and the decimal point: precision 10 gives 12.
    case SQL_NUMERIC: case SQL_DECIMAL: length = len + 2, precision = len, display = len + 2; break;
    // Ten digits, and a sign when signed: -2147483648 takes 11 characters.
    case SQL_INTEGER: length = 4, precision = 10, display = isUnsigned ? 10 : 11; break;
    case SQL_SMALLINT: length = 2, precision = 5, display = isUnsigned ? 5 : 6; break;
    case SQL_FLOAT: case SQL_DOUBLE: length = 8, precision = 15, display = 22; break;
    case SQL_REAL: length = 4, precision = 7, display = 13; break;
    // The length is that of the 6-byte C date structure, while precision and display size count
    // the characters of yyyy-mm-dd.
    case SQL_DATE: length = 6, precision = 10, display = 10; break;
    case SQL_TIME: length = 6, precision = 8, display = 8; break;
    case SQL_TIMESTAMP: length = 16, precision = 23, display = 23; break;
    default:
      // A type not listed above fails only when one of its sizes is asked for; its name, type and
      // the rest are still answered.
      if (type == SQL_COLUMN_LENGTH || type == SQL_COLUMN_PRECISION ||
          type == SQL_COLUMN_DISPLAY_SIZE)
        return kErrNotSupported;
  }

  switch (type) {
    case SQL_COLUMN_NAME: case SQL_COLUMN_LABEL:
      out.isText = true, out.text = name;
      return 0;
    case SQL_COLUMN_TYPE: out.number = entry->sqlType; return 0;
    case SQL_COLUMN_LENGTH: out.number = length; return 0;
    case SQL_COLUMN_PRECISION: out.number = precision; return 0;
    case SQL_COLUMN_SCALE: out.number = expr.scale == kNoScale ? 0 : expr.scale; return 0;
    case SQL_COLUMN_DISPLAY_SIZE: out.number = display; return 0;
    case SQL_COLUMN_NULLABLE:
      // The table column's own setting comes before the general one of its type.
      out.number = isamColumn ? isamColumn->nullable : entry->nullable;
      return 0;
    case SQL_COLUMN_UNSIGNED:
      // The type table's -1 is never passed on: it becomes 1 here, but 0 for
      // SQL_COLUMN_AUTO_INCREMENT.
      out.number = entry->unsignedAttribute == -1 ? 1 : entry->unsignedAttribute;
      return 0;
    case SQL_COLUMN_MONEY: out.number = entry->money; return 0;
    case SQL_COLUMN_UPDATABLE: out.number = SQL_ATTR_READWRITE_UNKNOWN; return 0;
    case SQL_COLUMN_AUTO_INCREMENT:
      out.number = entry->autoIncrement == -1 ? 0 : entry->autoIncrement;
      return 0;
    case SQL_COLUMN_CASE_SENSITIVE: out.number = entry->caseSensitive; return 0;
    case SQL_COLUMN_SEARCHABLE: out.number = entry->searchable; return 0;
    case SQL_COLUMN_TYPE_NAME: out.isText = true, out.text = entry->typeName; return 0;
    case SQL_COLUMN_TABLE_NAME:
      out.isText = true;
      // Only a column reference that carries a qualifier has a table name to give; anything else
      // answers with empty text and still succeeds.
      out.text = expr.kind == NodeKind::ColumnRef && expr.columnRef.qualifier != kNoString
                     ? tree->Text(expr.columnRef.qualifier)
                     : "";
      return 0;
    case SQL_COLUMN_OWNER_NAME: case SQL_COLUMN_QUALIFIER_NAME:
      out.isText = true, out.text = "";
      return 0;
    default:
      return kErrNotSupported;
  }
}

}  // namespace

// Sends the answer of Describe to the text buffer or to the number, whichever fits the descriptor.
// On failure or a text answer, *number keeps its old value, so callers set it beforehand.
SQLRETURN ColumnAttribute(STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                          SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number) {
  ClearError(stmt);
  Attribute a;
  if (int rc = Describe(stmt, column, type, a)) return Post(stmt, rc);
  if (a.isText) return Post(stmt, CopyOut(static_cast<char*>(text), textMax, textLength, a.text));
  if (number) *number = a.number;
  return SQL_SUCCESS;
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                                   SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                                   SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                                   SQLLEN* pfDesc) {
  const CallGuard guard = HoldStatement(hstmt);
  return ColumnAttribute(*static_cast<STMT*>(hstmt), icol, fDescType, rgbDesc, cbDescMax, pcbDesc,
                         pfDesc);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                                 SQLCHAR* szColName, SQLSMALLINT cbColNameMax,
                                                 SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                                 SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                                                 SQLSMALLINT* pfNullable) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // Stays the result when no output is asked for; the column number is then not checked at all.
  SQLRETURN rc = SQL_SUCCESS;
  SQLLEN value = 0;
  auto ok = [](SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; };
  // Each output wanted is a separate lookup, and the first failure ends the call with the earlier
  // outputs already written.
  if (pfSqlType) {
    if (!ok(rc = ColumnAttribute(stmt, icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value))) return rc;
    *pfSqlType = static_cast<SQLSMALLINT>(value);
  }
  // The value passes through 32 unsigned bits on its way to SQLULEN, so a negative one is not
  // sign-extended: -1 would arrive as 4294967295.
  if (pcbColDef) {
    if (!ok(rc = ColumnAttribute(stmt, icol, SQL_COLUMN_PRECISION, nullptr, 0, nullptr, &value)))
      return rc;
    *pcbColDef = static_cast<SQLULEN>(static_cast<SQLUINTEGER>(value));
  }
  if (pibScale) {
    if (!ok(rc = ColumnAttribute(stmt, icol, SQL_COLUMN_SCALE, nullptr, 0, nullptr, &value))) return rc;
    *pibScale = static_cast<SQLSMALLINT>(value);
  }
  if (pfNullable) {
    if (!ok(rc = ColumnAttribute(stmt, icol, SQL_COLUMN_NULLABLE, nullptr, 0, nullptr, &value)))
      return rc;
    *pfNullable = static_cast<SQLSMALLINT>(value);
  }
  // The name comes last because each ColumnAttribute call clears the statement's error first; a
  // later lookup would wipe out a warning from copying the name.
  if (szColName || pcbColName)
    return ColumnAttribute(stmt, icol, SQL_COLUMN_NAME, szColName, cbColNameMax, pcbColName, nullptr);
  return rc;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
  const CallGuard guard = HoldStatement(hstmt);
  if (!pccol) return SQL_SUCCESS;
  // Still 0 if the lookup fails, and it is stored in *pccol even then, along with the error
  // return.
  SQLLEN count = 0;
  SQLRETURN rc =
      ColumnAttribute(*static_cast<STMT*>(hstmt), 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count);
  *pccol = static_cast<SQLSMALLINT>(count);
  return rc;
}

}  // extern "C"
