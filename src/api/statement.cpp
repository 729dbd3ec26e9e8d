// Statement lifecycle: SQLPrepare, SQLExecute, SQLExecDirect, and what a
// prepared statement says of its markers: SQLNumParams and SQLDescribeParam.
#include <cstdio>
#include <cstring>

#include "api/statement_access.h"
#include "exec/execute.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "sql/plan.h"

namespace {

// Value buffer sizes of parameters by value type; 0 for values held in the
// node, -1 for a type without a rule.
int ParamBufferSize(const Node& param) {
  switch (param.valueType) {
    case kValueBinary: return 259;
    case kValueChar: return 256;
    case kValueNumeric: return static_cast<int>(param.precision) + 3;
    case kValueInteger: case kValueDouble: case kValueDate: case kValueTime: case kValueTimestamp:
      return 0;
    default: return -1;
  }
}

// Returns 0 or an error code for the caller to post. The previous statement goes first, so a
// failure leaves nothing of it to run, and prepared is set only once all steps have succeeded.
int Prepare(STMT& stmt, const char* text, SQLINTEGER textLength) {
  DiscardStatement(stmt);
  stmt.rowCount = -1;
  if (!stmt.dbc->database) return kErrCursorState;
  ISAMDatabase& db = *stmt.dbc->database;
  // SQL_NTS measures the text. A null text, or a negative length other than SQL_NTS, ends up as
  // length 0 and is still offered to the table layer and the parser as an empty statement.
  std::int32_t length = textLength == SQL_NTS ? static_cast<std::int32_t>(text ? std::strlen(text) : 0)
                                              : textLength;
  if (!text || length < 0) length = 0;

  // Offer the text to the table layer first; it claims a few fixed texts.
  char rewritten[96] = "SELECT * FROM \"";
  // The prefix is 15 characters long and the rest of the array starts as zeros, so
  // rewritten[prefix] stays '\0' unless the table layer writes a name there. Of the 96 bytes, 81
  // remain for that name, the closing quote and the terminator.
  const std::size_t prefix = std::strlen(rewritten);
  std::int16_t paramCount = 0;
  int rc = ISAMPrepare(db, text ? text : "", length, stmt.isamStatement, rewritten + prefix,
                       &paramCount);
  const char* parseText = text ? text : "";
  std::int32_t parseLength = length;
  bool passthrough = false;
  // Three outcomes go on from here. A text not claimed is parsed as given. A claimed text with a
  // name written is parsed as a query on it, so T gives SELECT * FROM "T". A claimed text with no
  // name is run by the table layer itself, and the fixed text "SQL" is parsed only to obtain a
  // tree.
  if (rc == kIsamNotSupported) {
    stmt.isamStatement.reset();
    paramCount = 0;
  } else if (rc != 0) {
    ISAMErrorMessage(db, stmt.errorText);
    return rc;
  } else if (rewritten[prefix]) {
    std::strcat(rewritten, "\"");
    parseText = rewritten;
    parseLength = static_cast<std::int32_t>(std::strlen(rewritten));
  } else {
    parseText = "SQL";
    parseLength = 3;
    passthrough = true;
  }

  rc = ParseStatement(stmt.errorArg, &db, parseText, parseLength, stmt.tree);
  if (rc != 0) {
    stmt.tree.reset();
    if (stmt.isamStatement) ISAMFreeStatement(stmt.isamStatement);
    return rc;
  }
  ParseTree& tree = *stmt.tree;
  const int caseSensitive = ISAMNamesCaseSensitive(db);
  if (!passthrough) {
    rc = AnalyseStatement(stmt.errorArg, stmt.errorText, tree, caseSensitive);
    if (rc == 0) rc = PreparePlan(tree, caseSensitive);
  } else {
    // Parameters of a statement the table layer runs itself: character
    // values, chained from the header.
    AnalysisErrors errors{stmt.errorArg, stmt.errorText};
    NodeIndex previous = kNoNode;
    // Numbers start at 1 because ExecutePrepared matches them against the param number of each
    // binding.
    for (int i = 1; i <= paramCount && rc == 0; ++i) {
      NodeIndex p = AllocNode(tree, NodeKind::Param);
      if (p == kNoNode) {
        rc = kErrMemory;
        break;
      }
      tree[p].param.number = static_cast<std::uint16_t>(i);
      if (previous == kNoNode) {
        tree.firstParam = p;
        tree.passthroughParams = 1;
      } else {
        tree[previous].param.next = p;
      }
      previous = p;
      rc = AnalyseNode(errors, tree, p, 0, caseSensitive);
      Node& node = tree[p];
      // Set after AnalyseNode, so these values stand whatever the analysis stored in the node.
      node.valueType = kValueChar;
      node.sqlType = SQL_VARCHAR;
      node.precision = 255;
      node.scale = kNoScale;
    }
  }
  // Value buffers of the parameter markers.
  for (NodeIndex p = tree.firstParam; rc == 0 && p != kNoNode; p = tree[p].param.next) {
    int size = ParamBufferSize(tree[p]);
    // Tested before the size, since an unknown type also gives size -1 and would otherwise be
    // reported as kErrNotSupported. Size 0 passes through all branches and gets no buffer.
    if (tree[p].valueType == kValueUnknown) {
      rc = passthrough ? kErrInternal : kErrParamInSelect;
    } else if (size < 0) {
      rc = kErrNotSupported;
    } else if (size > 0) {
      StringOffset buffer = AllocString(tree, size);
      if (buffer == kNoString) {
        rc = kErrMemory;
      } else {
        tree[p].param.valueBuffer = buffer;
        tree[p].value.offset = buffer;
        // An empty text, or for BINARY a block of count 0.
        std::memset(tree.Text(buffer), 0, size < 4 ? size : 4);
      }
    }
  }
  // Failures of analysis, planning and buffer allocation all meet here, so a new step above only
  // has to set rc to have the tree and the table-layer statement released.
  if (rc != 0) {
    FreeTree(tree);
    stmt.tree.reset();
    if (stmt.isamStatement) ISAMFreeStatement(stmt.isamStatement);
    return rc;
  }
  if (tree.root != kNoNode && tree[tree.root].kind == NodeKind::Select) GiveCursorName(stmt);
  stmt.prepared = 1;
  return 0;
}

}  // namespace

// FreeTree needs the tree object, so it runs before the reset. The -1 values say that no parameter
// is being sent, the same state ExecutePrepared sets up before it looks at the bindings.
void DiscardStatement(STMT& stmt) {
  CloseScroll(stmt);
  if (stmt.tree) {
    FreeTree(*stmt.tree);
    stmt.tree.reset();
  }
  if (stmt.isamStatement) ISAMFreeStatement(stmt.isamStatement);
  stmt.prepared = 0;
  stmt.needData = 0;
  stmt.dataParam = -1;
  stmt.dataLength = -1;
  CloseTempFile(stmt);
}

// An error from the execution takes precedence; a parameter cut beforehand is reported only when
// the statement itself ran without one.
SQLRETURN RunStatement(STMT& stmt, bool truncated) {
  ExecContext cx = MakeExecContext(stmt);
  stmt.errorText[0] = '\0';
  int rc = ExecuteStatement(cx);
  if (rc == kErrTruncated) return Post(stmt, rc);
  if (rc != 0) return PostEngine(stmt, rc);
  if (truncated) return Post(stmt, kErrTruncated);
  return SQL_SUCCESS;
}

// Runs in two phases: every marker first gets its value or is flagged as awaiting data, and the
// statement is executed only if none is waiting. An open result or an unfinished data exchange is
// refused, because the values live in the tree still in use.
SQLRETURN ExecutePrepared(STMT& stmt) {
  if (stmt.resultKind != kResultNone || stmt.needData || !stmt.tree) return Post(stmt, kErrCursorState);
  ParseTree& tree = *stmt.tree;
  if (tree.nodes.empty() || tree[0].kind != NodeKind::Header) return Post(stmt, kErrInternal);
  stmt.needData = 0;
  stmt.rowCount = -1;
  stmt.dataParam = -1;
  stmt.dataLength = -1;
  bool truncated = false;
  for (NodeIndex p = tree.firstParam; p != kNoNode; p = tree[p].param.next) {
    const BoundParam* binding = nullptr;
    // The search does not stop at a match, so if a number were bound twice the later entry would
    // win.
    for (const BoundParam& b : stmt.boundParams)
      if (b.param == tree[p].param.number) binding = &b;
    if (!binding) {
      // An earlier marker may already have set needData; left at 1, it would make the next
      // SQLPrepare or SQLExecute fail with kErrCursorState.
      stmt.needData = 0;
      return Post(stmt, kErrParamMissing);
    }
    // Without a length pointer the value is taken as null-terminated.
    SQLLEN length = binding->lengthPtr ? *binding->lengthPtr : SQL_NTS;
    // ODBC encodes an announced length as -100 minus the length, so SQL_LEN_DATA_AT_EXEC(500)
    // arrives as -600 and passes the second test. SQL_NULL_DATA (-1) and SQL_NTS (-3) match
    // neither and go on to SetParamValue.
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
      tree[p].param.dataAtExecution = 1;
      stmt.needData = 1;
      stmt.dataLength = 0;
      continue;
    }
    // The length is read afresh at each execution, so a flag left by an earlier run has to be
    // cleared.
    tree[p].param.dataAtExecution = 0;
    int rc = SetParamValue(stmt, p, nullptr, binding->cType, binding->value, length);
    if (rc == kErrTruncated) {
      truncated = true;
    } else if (rc != 0) {
      stmt.needData = 0;
      return PostEngine(stmt, rc);
    }
  }
  // needData stays 1 on this return, which blocks a new prepare or execute in the meantime.
  if (stmt.needData) return SQL_NEED_DATA;
  return RunStatement(stmt, truncated);
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (stmt.resultKind != kResultNone || stmt.needData) return Post(stmt, kErrCursorState);
  // Cleared only after the state check, so a text left by an earlier engine error cannot accompany
  // one from this prepare.
  stmt.errorText[0] = '\0';
  int rc = Prepare(stmt, reinterpret_cast<const char*>(szSqlStr), cbSqlStr);
  return rc ? PostEngine(stmt, rc) : SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return ExecutePrepared(stmt);
}

// Prepares and executes in one call, keeping the tree only while a SELECT result is open or
// parameter data is awaited. SQLPrepare takes the statement guard again while this one is held, so
// HoldStatement must allow nesting on one thread.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr,
                                                SQLINTEGER cbSqlStr) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  SQLRETURN rc = SQLPrepare(hstmt, szSqlStr, cbSqlStr);
  if (rc != SQL_SUCCESS) return rc;
  rc = ExecutePrepared(stmt);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NEED_DATA) {
    DiscardStatement(stmt);
    stmt.rowCount = -1;
    return rc;
  }
  if (stmt.resultKind != kResultSelect && rc != SQL_NEED_DATA) {
    // The row count is carried over the discard, so it outlives the tree of a statement without a
    // result set.
    std::int32_t rows = stmt.rowCount;
    DiscardStatement(stmt);
    stmt.rowCount = rows;
    return rc;
  }
  stmt.prepared = 0;  // SQL_CLOSE frees the tree
  return rc;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // Needs a tree, so after SQLExecDirect has run a statement without a SELECT result this posts
  // kErrCursorState.
  if (!stmt.tree) return Post(stmt, kErrCursorState);
  // The markers are chained in text order; a statement the table layer took
  // over has its own markers chained the same way.
  SQLSMALLINT count = 0;
  for (NodeIndex p = stmt.tree->firstParam; p != kNoNode; p = (*stmt.tree)[p].param.next) ++count;
  if (pcpar) *pcpar = count;
  return SQL_SUCCESS;
}

// A marker's description is what analysis gave it from the other side of its
// operator. Any marker may be given SQL_NULL_DATA, so each is nullable.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                                   SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                                   SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (!stmt.tree) return Post(stmt, kErrCursorState);
  NodeIndex marker = kNoNode;
  SQLUSMALLINT n = 0;
  // Markers are counted from 1 along the chain; with two markers, ipar 3 matches none and ends in
  // kErrColumnId.
  for (NodeIndex p = stmt.tree->firstParam; p != kNoNode; p = (*stmt.tree)[p].param.next)
    if (++n == ipar) marker = p;
  if (ipar == 0 || marker == kNoNode) return Post(stmt, kErrColumnId);
  const Node& param = (*stmt.tree)[marker];
  if (param.valueType == 0 || param.sqlType == 0) return Post(stmt, kErrParamType);
  if (pfSqlType) *pfSqlType = param.sqlType;
  if (pcbColDef) *pcbColDef = param.precision;
  // The internal "no scale" mark is not handed out. A marker of a statement the table layer runs
  // is thus described as SQL_VARCHAR, 255, scale 0.
  if (pibScale) *pibScale = param.scale == kNoScale ? 0 : param.scale;
  if (pfNullable) *pfNullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

}  // extern "C"
