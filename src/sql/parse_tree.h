// The parse tree of one prepared statement: a growable array of fixed-size
// nodes and a string store beside it. Nodes refer to one another by index and
// to texts by byte offset, never by address, because both areas move when
// they grow. Anyone holding a Node& or a char* across AllocNode, AllocString
// or StoreString must re-read it afterwards.
//
// The parser builds the tree; analysis, plan preparation, execution and the
// statement interface decorate it in place and keep run-time values in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "convert/text_forms.h"

struct ISAMDatabase;
struct ISAMTable;

using NodeIndex = std::uint32_t;
constexpr NodeIndex kNoNode = 0xFFFFFFFFu;  // "none"
using StringOffset = std::int32_t;
constexpr StringOffset kNoString = -1;  // "none"

enum class NodeKind : std::uint16_t {
  Header = 1,
  CreateTable = 2,
  DropTable = 3,
  Select = 4,
  Insert = 5,
  Delete = 6,
  Update = 7,
  Passthrough = 8,
  TableListItem = 9,
  ValueListItem = 10,
  ColumnListItem = 11,
  OrderItem = 12,
  GroupItem = 13,
  Assignment = 14,
  ColumnDef = 15,
  BoolOp = 16,
  Comparison = 17,
  Arith = 18,
  Aggregate = 19,
  TableRef = 20,
  ColumnRef = 21,
  StringLit = 22,
  NumberLit = 23,
  Param = 24,
  UserLit = 25,
  NullLit = 26,
  DateLit = 27,
  TimeLit = 28,
  TimestampLit = 29,
};

// The leaves whose value is the same in every row of one execution: the
// literals, USER, NULL and parameters, i.e. the kinds StringLit to
// TimestampLit.
constexpr bool IsConstantLeaf(NodeKind kind) {
  return kind >= NodeKind::StringLit && kind <= NodeKind::TimestampLit;
}

// Operator codes of Comparison (1-10), Arith (11-15) and BoolOp (16-18).
enum Operator : std::uint16_t {
  kOpEqual = 1,
  kOpNotEqual = 2,
  kOpLessEqual = 3,
  kOpLess = 4,
  kOpGreaterEqual = 5,
  kOpGreater = 6,
  kOpIn = 7,
  kOpNotIn = 8,
  kOpLike = 9,
  kOpNotLike = 10,
  kOpNegate = 11,  // unary minus
  kOpAdd = 12,
  kOpSubtract = 13,
  kOpMultiply = 14,
  kOpDivide = 15,
  kOpNot = 16,
  kOpAnd = 17,
  kOpOr = 18,
};

enum AggregateFunction : std::uint16_t {
  kAggAvg = 1,
  kAggCount = 2,
  kAggMax = 3,
  kAggMin = 4,
  kAggSum = 5,
};

// Value classes (valueType), named by their ODBC SQL type codes.
constexpr std::int16_t kValueUnknown = 0;
constexpr std::int16_t kValueChar = 1;       // SQL_CHAR: text
constexpr std::int16_t kValueNumeric = 2;    // SQL_NUMERIC: decimal text
constexpr std::int16_t kValueInteger = 4;    // SQL_INTEGER: travels as a double
constexpr std::int16_t kValueDouble = 8;     // SQL_DOUBLE
constexpr std::int16_t kValueDate = 9;       // SQL_DATE
constexpr std::int16_t kValueTime = 10;      // SQL_TIME
constexpr std::int16_t kValueTimestamp = 11; // SQL_TIMESTAMP
constexpr std::int16_t kValueBinary = -2;    // SQL_BINARY
// SQL types the parser itself reports (sqlType).
constexpr std::int16_t kSqlDecimal = 3;
constexpr std::int16_t kSqlInteger = 4;

// The scale of a value to which scale does not apply.
constexpr std::int16_t kNoScale = -1;

// ---- Kind-specific fields ---------------------------------------------------
// Fields marked "analysis" are filled by semantic analysis, "plan" by plan
// preparation; the rest by the parser. Initial values are those AllocNode sets.

struct CreateTableFields {
  StringOffset name;
  NodeIndex firstColumn;  // chain of ColumnDef
};
struct DropTableFields {
  StringOffset name;
};
struct SelectFields {
  std::uint32_t distinct;   // 1: DISTINCT
  NodeIndex selectList;     // chain of ValueListItem; kNoNode: "*"
  NodeIndex fromList;       // chain of TableListItem
  NodeIndex where;          // condition or kNoNode
  NodeIndex groupBy;        // chain of GroupItem
  NodeIndex having;         // condition or kNoNode
  NodeIndex orderBy;        // chain of OrderItem
  StringOffset sortSpec;            // analysis; kNoString
  std::uint32_t sortRecordLength;   // analysis
  std::uint32_t rowPositionOffset;  // analysis: row position in the sort record
  NodeIndex firstAggregate;         // analysis: chain through Aggregate.nextAggregate
  std::uint32_t sortKeyEnd;         // analysis: end of the sort key area
  StringOffset distinctSpec;        // analysis; kNoString
  std::uint32_t distinctRecordLength;  // analysis
  std::uint32_t implicitGroup;      // analysis: 1 = aggregates without GROUP BY
  std::uint32_t tableOrder;         // plan
  std::uint32_t tenWayOr;           // plan
};
struct InsertFields {
  NodeIndex table;       // TableRef
  NodeIndex columnList;  // chain of ColumnListItem; kNoNode: all (analysis fills it)
  NodeIndex valueList;   // chain of ValueListItem
};
struct DeleteFields {
  NodeIndex table;  // TableRef
  NodeIndex where;
};
struct UpdateFields {
  NodeIndex table;            // TableRef
  NodeIndex firstAssignment;  // chain of Assignment
  NodeIndex where;
};
struct TableListItemFields {
  NodeIndex table;  // TableRef
  NodeIndex next;
};
struct ValueListItemFields {
  NodeIndex item;      // expression, literal or NullLit
  StringOffset alias;  // select lists only; kNoString
  NodeIndex next;
};
struct ColumnListItemFields {
  NodeIndex column;  // ColumnRef
  NodeIndex next;
};
struct OrderItemFields {
  NodeIndex item;            // ColumnRef, or a NumberLit ordinal (analysis turns it into a ColumnRef)
  std::uint32_t descending;  // 1: DESC
  NodeIndex next;
};
struct GroupItemFields {
  NodeIndex column;  // ColumnRef
  NodeIndex next;
};
struct AssignmentFields {
  NodeIndex column;  // ColumnRef
  NodeIndex value;   // expression or NullLit
  NodeIndex next;
};
struct ColumnDefFields {
  StringOffset name;
  StringOffset typeName;
  std::uint16_t paramCount;  // 0, 1 or 2
  std::uint32_t param1;      // 0 where absent
  std::uint32_t param2;
  NodeIndex next;
  std::uint16_t typeIndex;  // analysis: entry of the type table; 65535 at creation
};
struct BoolOpFields {
  std::uint16_t op;  // kOpNot, kOpAnd, kOpOr
  NodeIndex left;
  NodeIndex right;   // kNoNode for NOT
};
struct ComparisonFields {
  std::uint16_t op;  // kOpEqual .. kOpNotLike
  NodeIndex left;
  NodeIndex right;   // expression, chain of ValueListItem for IN, NullLit for IS NULL
  std::uint16_t keyRank;      // plan
  NodeIndex nextRestriction;  // plan
};
struct ArithFields {
  std::uint16_t op;  // kOpNegate .. kOpDivide
  NodeIndex left;
  NodeIndex right;   // kNoNode for unary minus
  StringOffset scratch[4];         // analysis: decimal scratch buffers
  std::uint32_t distinctPosition;  // analysis
  std::uint32_t distinctWidth;     // analysis
};
struct AggregateFields {
  std::uint16_t function;  // AggregateFunction
  NodeIndex argument;      // kNoNode for COUNT(*)
  StringOffset valueBuffer;        // analysis
  std::uint32_t groupPosition;     // analysis
  std::uint32_t groupWidth;        // analysis
  std::uint32_t distinctPosition;  // analysis
  std::uint32_t distinctWidth;     // analysis
  NodeIndex nextAggregate;         // analysis: next aggregate of the SELECT
  double runningCount;             // execution
};
struct TableRefFields {
  StringOffset name;
  StringOffset alias;         // kNoString; analysis sets it to the name
  ISAMTable* table;           // analysis: open table, owned by the tree (see AttachTable)
  std::uint16_t restrictionCount;  // plan
  NodeIndex firstRestriction;      // plan: chain of Comparison
  std::uint16_t orderGroup;        // plan
  std::uint16_t orderColumnCount;  // plan
  NodeIndex firstOrderItem;        // plan
  // execution: the restriction whose rows the table layer gave exactly at
  // the table's last start (so the WHERE need not test it again), kNoNode.
  NodeIndex exactRestriction;
};
struct ColumnRefFields {
  StringOffset qualifier;  // kNoString; analysis sets it to the table's alias
  StringOffset name;
  ISAMTable* table;        // analysis (not owned)
  std::uint16_t column;    // analysis: column number in the table; 65535 at creation
  StringOffset valueBuffer;        // analysis
  std::uint32_t groupColumn;       // analysis: 1 = a GROUP BY column
  std::uint32_t groupPosition;     // analysis
  std::uint32_t groupWidth;        // analysis
  std::uint32_t distinctPosition;  // analysis
  std::uint32_t distinctWidth;     // analysis
};
struct StringLitFields {
  StringOffset text;
};
struct NumberLitFields {
  double value;
  StringOffset text;  // decimal digits with an optional leading '-' and '.'
  // execution: a NUMERIC literal's text read once for every row to compare
  // with (the text no longer changes after analysis). read 0 until then;
  // readCode and readValue are what ParseNumber gives for the text, nearest
  // the double nearest to it and nearestOrder -1, 0 or 1 as the shortest
  // text of that double lies below, at or above the literal (2: no such
  // double, the text is compared digit by digit).
  std::uint32_t read;
  std::int32_t readCode;
  double readValue;
  double nearest;
  std::int32_t nearestOrder;
};
struct ParamFields {
  std::uint16_t number;  // from 1, in text order
  NodeIndex next;        // next marker of the chain
  StringOffset valueBuffer;       // statement interface
  std::uint32_t dataAtExecution;  // statement interface
};
struct DateLitFields {
  DateValue date;
};
struct TimeLitFields {
  TimeValue time;
};
struct TimestampLitFields {
  TimestampValue timestamp;
};

// The 16-byte run-time value slot of the common head.
union NodeValue {
  std::uint32_t word;
  StringOffset offset;
  double number;
  DateValue date;
  TimeValue time;
  TimestampValue timestamp;
  unsigned char bytes[16];
};
static_assert(sizeof(NodeValue) == 16);

struct Node {
  // Common head.
  NodeKind kind;
  std::int16_t valueType;  // kValue...; 0 until known
  std::int16_t sqlType;    // SQL type reported for this value
  std::uint32_t precision;
  std::int16_t scale;      // kNoScale when it does not apply
  std::uint32_t isNull;    // run-time: 1 while NULL
  NodeValue value;         // run-time value
  // Kind-specific fields; the member named after the kind is the live one.
  union {
    CreateTableFields createTable;
    DropTableFields dropTable;
    SelectFields select;
    InsertFields insert;
    DeleteFields del;
    UpdateFields update;
    TableListItemFields tableListItem;
    ValueListItemFields valueListItem;
    ColumnListItemFields columnListItem;
    OrderItemFields orderItem;
    GroupItemFields groupItem;
    AssignmentFields assignment;
    ColumnDefFields columnDef;
    BoolOpFields boolOp;
    ComparisonFields comparison;
    ArithFields arith;
    AggregateFields aggregate;
    TableRefFields tableRef;
    ColumnRefFields columnRef;
    StringLitFields stringLit;
    NumberLitFields numberLit;
    ParamFields param;
    DateLitFields dateLit;
    TimeLitFields timeLit;
    TimestampLitFields timestampLit;
  };
};
static_assert(std::is_trivially_copyable_v<Node>);

// Growth steps.
constexpr std::uint32_t kNodeStep = 16;
constexpr std::int32_t kStringStep = 128;

// The tree. Node 0 is the header (kind Header); its bookkeeping lives in the
// members below rather than in the node itself.
struct ParseTree {
  ISAMDatabase* database = nullptr;  // of the statement's connection
  std::vector<Node> nodes;           // capacity grows kNodeStep records at a time
  std::vector<char> strings;         // size() is the store's capacity; grows kStringStep bytes at a time
  std::int32_t lastByte = -1;        // offset of the last byte in use; -1 empty
  NodeIndex root = kNoNode;          // the statement node
  NodeIndex firstParam = kNoNode;    // first parameter marker in text order
  std::uint32_t passthroughParams = 0;  // 1: markers made for a statement the table layer took over
  // The root SELECT's ValueListItem nodes in list order, filled by analysis
  // once the list is final, so that describing and fetching find an item by
  // its number without walking the chain.
  std::vector<NodeIndex> selectItems;
  // Set by execution: the WHERE cannot fail on any row, so restrictions may
  // be answered by leaving rows out.
  bool restrictionsSafe = false;
  // Set by execution with restrictionsSafe: per FROM item before the last,
  // the WHERE's AND terms that name no later table, tested as soon as that
  // table stands on a row.
  std::vector<std::pair<NodeIndex, std::vector<NodeIndex>>> earlyTests;
  // Set by execution with earlyTests: the rest of the AND terms of the
  // condition lastTestsOf (kNoNode: none), which decide a combination whose
  // earlier tables passed their early tests; lastTestsTable is the TableRef
  // of the last FROM item.
  std::vector<NodeIndex> lastTests;
  NodeIndex lastTestsOf = kNoNode;
  NodeIndex lastTestsTable = kNoNode;
  // Set by execution with lastTests: the form in which execution tests
  // them row by row, made once per execution (its own type).
  struct TermTests {
    virtual ~TermTests() = default;
  };
  std::unique_ptr<TermTests> lastTestsForm;
  // Set by execution with restrictionsSafe: how the restrictions whose value
  // is a column of an earlier table read that value when their table starts
  // (again for each row of the tables before it), made once per execution.
  std::unique_ptr<TermTests> restrictionReads;
  // Set by execution with lastTests for a FROM list of two tables: how the
  // scan steps them row by row (its own type); none for every other
  // statement.
  std::unique_ptr<TermTests> joinStep;
  // Set by execution: a block of the result file's records read at once, so
  // that reading a record's values costs no system call of its own. Records
  // first .. first + count - 1 of the file file (records of length bytes);
  // emptied whenever a result file is made or dropped.
  // A result file whose records were never written to it (an ORDER BY
  // sort handing its records in order as they are read) has a source: the
  // records are read from it block by block, in order, from record 0, and
  // sourced counts those handed so far.
  struct RecordSource {
    virtual ~RecordSource() = default;
    // Up to most records of length bytes into out; got how many, 0 at the
    // end. 0, or a failure code after which no record comes.
    virtual int Read(unsigned char* out, std::size_t most, std::size_t& got) = 0;
  };
  struct ResultBlock {
    std::vector<unsigned char> bytes;
    std::int64_t first = 0;
    std::int32_t count = 0;
    int file = -1;
    std::uint32_t length = 0;
    std::unique_ptr<RecordSource> source;  // the source of file sourceFile
    int sourceFile = -1;
    std::int64_t sourced = 0;
  } resultBlock;
  // Set by execution: the values an ORDER BY sort file carries after its
  // keys and row positions, so that fetching reads them in file order rather
  // than from the tables' rows. Records of the file file are recordLength
  // bytes; the byte at flag (1-based) is 'C' when the record carries its
  // values and 'R' when they are read from the tables again (one did not
  // fit). at holds per node the 1-based position of the field carrying
  // that column, 0 for none. Emptied whenever a result file is made or
  // dropped.
  struct CarriedValues {
    int file = -1;
    std::uint32_t recordLength = 0;
    std::uint32_t flag = 0;
    std::vector<std::uint32_t> at;
  } carried;
  // Analysis's lookup of column names: per open table, column positions in
  // table order by a hash of the name.
  std::unordered_map<const ISAMTable*, std::unordered_map<std::uint64_t, std::vector<int>>> columnNames;

  // A tree with only its header and room for kNodeStep nodes.
  explicit ParseTree(ISAMDatabase* db = nullptr);
  // Closes whatever tables are still open.
  ~ParseTree();
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;

  std::uint32_t nodeCapacity() const { return static_cast<std::uint32_t>(nodes.capacity()); }
  std::uint32_t lastNode() const {
    return nodes.empty() ? 0 : static_cast<std::uint32_t>(nodes.size() - 1);
  }
  std::int32_t stringCapacity() const { return static_cast<std::int32_t>(strings.size()); }
  Node& operator[](NodeIndex i) { return nodes[i]; }
  const Node& operator[](NodeIndex i) const { return nodes[i]; }
  // The text at an offset; null for kNoString.
  char* Text(StringOffset offset) { return offset < 0 ? nullptr : strings.data() + offset; }
  const char* Text(StringOffset offset) const {
    return offset < 0 ? nullptr : strings.data() + offset;
  }
};

// Sets a node to its state at creation: common head (valueType 0, sqlType 0,
// precision 0, scale -1, isNull 1, value zero) and the kind's fields zeroed,
// with every "none" field (chains, strings, 65535 numbers) at its none value.
void InitNode(Node& node, NodeKind kind);

// Appends a node of the kind (initialised as by InitNode) and returns its
// index, or kNoNode when the array cannot grow (the caller reports 1001).
NodeIndex AllocNode(ParseTree& tree, NodeKind kind);
// Reserves size bytes (1 to 65535) of the string store, not cleared; returns
// the offset of the first or kNoString.
StringOffset AllocString(ParseTree& tree, std::int32_t size);
// Copies a NUL-terminated text with its terminator into the store.
StringOffset StoreString(ParseTree& tree, const char* text);

// Records the root SELECT's select list in selectItems; false when it cannot
// grow (the caller reports 1001).
bool IndexSelectList(ParseTree& tree);
// The ValueListItem at position (from 1) of the root SELECT's list, kNoNode
// when there is none; and the length of that list.
NodeIndex SelectListItem(const ParseTree& tree, std::uint32_t position);
std::uint32_t SelectListLength(const ParseTree& tree);

// Hands an open table to a TableRef; the tree closes it in ReleaseTables. A
// table already held there is closed first.
void AttachTable(ParseTree& tree, NodeIndex tableRef, std::unique_ptr<ISAMTable> table);
// Closes (ISAMCloseTable) and clears the open table of every TableRef under
// the node: the header walks the root statement, and the parameter chain too
// when passthroughParams is set.
void ReleaseTables(ParseTree& tree, NodeIndex node);
// Releases the tables, then the string store and the node array. The tree is
// empty afterwards (no header); freeing it again does nothing.
void FreeTree(ParseTree& tree);

// A compact one-line text of the tree under a node (root by default) for
// tests and debugging, e.g. "SELECT a, b AS x FROM t p WHERE (= p.a int:1)".
// badReferences, when given, receives the number of node references that
// point outside the array (shown as "<bad N>").
std::string DumpTree(const ParseTree& tree, NodeIndex node = kNoNode, int* badReferences = nullptr);
