// Semantic analysis of a parsed statement.
//
// The node array may move whenever a node is added, and the string store
// whenever a string is reserved, so no Node& or text pointer is held across
// AllocNode, AllocString or StoreString.
#include "sql/analysis.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "sql/derive_type.h"
#include "sql/lexer.h"
#include "sql/sort_layout.h"

namespace {

using namespace sqltype;

// Stores the text for the %s of the message and hands the code back, so a caller can fail in one
// return statement. A null argument becomes empty text, which lets the result of tree.Text be
// passed on unchecked.
int Fail(AnalysisErrors& st, int code, const char* argument = "") {
  SetErrorArg(st.errorArg, argument ? argument : "");
  return code;
}

// Answers Header when the root index lies outside the node array. Callers compare the result with
// statement kinds, so a tree without a usable root matches none of them.
NodeKind RootKind(const ParseTree& tree) {
  return tree.root < tree.nodes.size() ? tree[tree.root].kind : NodeKind::Header;
}

bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

// The type shared by comparisons and boolean operators: a one-digit integer of SQL type BIT.
void MakeTruthValue(Node& n) {
  n.valueType = kValueInteger;
  n.sqlType = kBit;
  n.precision = 1;
  n.scale = 0;
}

// A table name must be short enough for the table layer and must name a
// file of the database directory itself: not empty, not "." or "..", no path
// separator (the table layer refuses those too, but only as "not a table").
int CheckTableName(AnalysisErrors& st, const ParseTree& tree, StringOffset name) {
  const char* text = tree.Text(name);
  if (text == nullptr) return Fail(st, kErrInternal);
  const std::size_t length = std::strlen(text);
  // Without a database there is no table layer to ask for its limit, so 12 characters is taken.
  const int max = tree.database ? ISAMMaxTableNameLength(*tree.database) : 12;
  if (length == 0 || length > static_cast<std::size_t>(max) || std::strcmp(text, ".") == 0 ||
      std::strcmp(text, "..") == 0 || std::strchr(text, '/') || std::strchr(text, '\\') ||
      std::strchr(text, platform::kPathSeparator))
    return Fail(st, kErrTableName, text);
  return 0;
}

// Reserves a run-time buffer of size bytes (at most 65535) in the store.
int Reserve(ParseTree& tree, std::uint32_t size, StringOffset& offset) {
  // A size above 65535 is refused before it reaches the allocator and reported like a failed
  // allocation. The result is an offset, not a pointer, because the store may move with the next
  // reservation.
  offset = size > 65535 ? kNoString : AllocString(tree, static_cast<std::int32_t>(size));
  return offset == kNoString ? kErrMemory : 0;
}

// The position of the ISAMColumn the ColumnRef names in the TableRef's
// table, or -1 (another qualifier, or no column of that name).
// A hash that names equal under either comparison share: the length and the
// ASCII bytes, letters without case; a byte outside ASCII, and i (which some
// locales pair with one), counts only by its place.
std::uint64_t NameHash(const char* name) {
  std::uint64_t h = 1469598103934665603ull;
  std::size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    unsigned char c = static_cast<unsigned char>(name[n]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    // Equal hashes therefore do not prove equal names: "bit" and "bat" differ, but an i and a byte
    // outside ASCII at the same place both count as 0. Whoever looks up by this hash must still
    // compare the names.
    if (c >= 0x80 || c == 'i') c = 0;
    h = (h ^ c) * 1099511628211ull;
  }
  return h ^ (n * 0x9E3779B97F4A7C15ull);
}

int FindColumn(ParseTree& tree, int cs, NodeIndex column, NodeIndex table) {
  const ColumnRefFields& c = tree[column].columnRef;
  const TableRefFields& t = tree[table].tableRef;
  if (t.table == nullptr) return -1;
  const char* name = tree.Text(c.name);
  if (name == nullptr) return -1;
  if (c.qualifier != kNoString && !SameName(tree.Text(c.qualifier), tree.Text(t.alias), cs))
    return -1;
  // A few columns are simply walked; for more, column positions by name
  // hash, made once per table so that a long select list (or a star over
  // many columns) finds each column without a walk.
  constexpr int kWalkedColumns = 16;
  if (t.table->columnCount <= kWalkedColumns) {
    for (int i = 0; i < t.table->columnCount; ++i)
      if (SameName(name, t.table->columns[i].name, cs)) return i;
    return -1;
  }
  try {
    auto& names = tree.columnNames[t.table];
    // An empty map means that this table has not been indexed yet, so the first lookup builds the
    // lists and later ones reuse them.
    if (names.empty())
      for (int i = 0; i < t.table->columnCount; ++i)
        names[NameHash(t.table->columns[i].name)].push_back(i);
    // A hit is only a list of candidates. "Name" and "NAME" share a hash, so a case-sensitive
    // search needs the comparison below to pick the right one.
    const auto found = names.find(NameHash(name));
    if (found == names.end()) return -1;
    for (int i : found->second)  // ascending: the first column of that name
      if (SameName(name, t.table->columns[i].name, cs)) return i;
    return -1;
  } catch (const std::bad_alloc&) {
    // Memory ran out, perhaps halfway through the build. A partly filled map would pass for a
    // complete one at the next lookup and hide columns, so it is dropped and this lookup falls
    // back to the plain walk.
    tree.columnNames.erase(t.table);
  }
  for (int i = 0; i < t.table->columnCount; ++i)
    if (SameName(name, t.table->columns[i].name, cs)) return i;
  return -1;
}

// Value type, precision and scale of a column by its SQL type; false for a
// type the engine does not compute in.
bool ColumnTyping(const ISAMColumn& col, Node& n) {
  // Only character, binary, decimal and BIGINT columns take their precision from the column; the
  // other types have fixed digits or display widths, such as 10 for a date. The SQL type itself is
  // not set here, that is left to ResolveColumn.
  const std::uint32_t p = static_cast<std::uint32_t>(col.precision);
  auto set = [&](std::int16_t v, std::uint32_t precision, std::int16_t scale) {
    n.valueType = v;
    n.precision = precision;
    n.scale = scale;
    return true;
  };
  switch (col.sqlType) {
    case kBit: return set(kValueInteger, 1, 0);
    case kTinyint: return set(kValueInteger, 3, 0);
    case kSmallint: return set(kValueInteger, 5, 0);
    case kInteger: return set(kValueInteger, 10, 0);
    // BIGINT is computed as a decimal number of scale 0 and not as kValueInteger, so its columns
    // also get the text buffers that numeric values need.
    case kBigint: return set(kValueNumeric, p, 0);
    case kNumeric:
    case kDecimal: return set(kValueNumeric, p, col.scale);
    case kReal: return set(kValueDouble, 7, kNoScale);
    case kFloat:
    case kDouble: return set(kValueDouble, 15, kNoScale);
    case kChar:
    case kVarchar:
    case kLongVarchar: return set(kValueChar, p, kNoScale);
    case kBinary:
    case kVarbinary:
    case kLongVarbinary: return set(kValueBinary, p, kNoScale);
    case kDate: return set(kValueDate, 10, kNoScale);
    case kTime: return set(kValueTime, 8, kNoScale);
    case kTimestamp: return set(kValueTimestamp, 23, 3);
    default: return false;
  }
}

// ---- Tables -----------------------------------------------------------------

// The open table of an earlier item of the root SELECT's FROM list whose
// name is the same text, byte for byte (names that differ only in case may
// be different files), or nullptr.
const ISAMTable* OpenedBefore(const ParseTree& tree, NodeIndex node, const char* name) {
  // Only a SELECT opens its tables read only and may share rows, so other statements get no match.
  if (RootKind(tree) != NodeKind::Select) return nullptr;
  for (NodeIndex i = tree[tree.root].select.fromList; i < tree.nodes.size();
       i = tree[i].tableListItem.next) {
    if (tree[i].kind != NodeKind::TableListItem) return nullptr;
    const NodeIndex t = tree[i].tableListItem.table;
    // Reaching the asking node ends the search: the items after it have not been opened yet.
    if (t == node || t >= tree.nodes.size()) return nullptr;
    if (tree[t].kind != NodeKind::TableRef || tree[t].tableRef.table == nullptr) continue;
    const char* other = tree.Text(tree[t].tableRef.name);
    if (other != nullptr && std::strcmp(other, name) == 0) return tree[t].tableRef.table;
  }
  return nullptr;
}

// Opens the named table and hands its ownership to the tree. A SELECT opens it read only, the
// other statements for writing. Every column lookup depends on this having run, which is why the
// statement routines analyse their tables first.
int AnalyseTableRef(AnalysisErrors& st, ParseTree& tree, NodeIndex node) {
  const StringOffset name = tree[node].tableRef.name;
  if (int rc = CheckTableName(st, tree, name)) return rc;
  if (tree.database == nullptr) return Fail(st, kErrInternal);
  const int readOnly = RootKind(tree) == NodeKind::Select ? 1 : 0;
  // A copy of the name, so that it stays valid whatever happens to the string store during the
  // calls below.
  const std::string text = tree.Text(name);
  std::unique_ptr<ISAMTable> table;
  // A table the statement names again (a join of a table with itself) is
  // read once: the later names get tables of their own over the same rows.
  const ISAMTable* same = readOnly ? OpenedBefore(tree, node, text.c_str()) : nullptr;
  // A failure to open the table again is not an error of the statement: control simply goes on to
  // the ordinary open.
  if (same != nullptr && ISAMOpenTableAgain(*same, table) == 0) {
    AttachTable(tree, node, std::move(table));
    if (tree[node].tableRef.alias == kNoString) tree[node].tableRef.alias = name;
    return 0;
  }
  const int rc = ISAMOpenTable(*tree.database, text.c_str(), readOnly, table);
  if (rc != 0) {
    table.reset();
    if (st.errorText) ISAMErrorMessage(*tree.database, st.errorText);
    // The database's last code tells the particular refusal (not a VPF
    // table, read only, ...); the call itself may answer a general code.
    const int code = tree.database->lastError != 0 ? tree.database->lastError : rc;
    return Fail(st, code);
  }
  AttachTable(tree, node, std::move(table));
  // Without an alias the table goes by its own name, so later comparisons look at the alias alone.
  if (tree[node].tableRef.alias == kNoString) tree[node].tableRef.alias = name;
  return 0;
}

// Opens the tables in list order, which lets each one find an earlier table of the same name, and
// then refuses equal aliases. A table joined with itself therefore needs an alias on at least one
// side.
int AnalyseTableList(AnalysisErrors& st, ParseTree& tree, NodeIndex list, int cs) {
  std::vector<NodeIndex> items;
  for (NodeIndex i = list; i != kNoNode; i = tree[i].tableListItem.next) {
    if (int rc = AnalyseNode(st, tree, tree[i].tableListItem.table, 0, cs)) return rc;
    items.push_back(i);
  }
  // Each table's alias against every later one; the tail of the list first.
  for (std::size_t i = items.size(); i-- > 0;) {
    // Going from the tail decides which duplicate is reported: for FROM a, b, b, a the pair of b
    // is met at i = 1, before the pair of a at i = 0.
    const NodeIndex a = tree[items[i]].tableListItem.table;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      const NodeIndex b = tree[items[j]].tableListItem.table;
      const char* aliasA = tree.Text(tree[a].tableRef.alias);
      if (SameName(aliasA, tree.Text(tree[b].tableRef.alias), cs))
        return Fail(st, kErrAliasTwice, aliasA);
    }
  }
  return 0;
}

// ---- Columns ----------------------------------------------------------------

// The GROUP BY column of the root SELECT that the bound ColumnRef names.
NodeIndex GroupingColumn(const ParseTree& tree, NodeIndex column, int cs) {
  // Compares qualifier and name, so both columns must already have been through ResolveColumn,
  // which fills in a missing qualifier. Returns the ColumnRef inside the GROUP BY item, not the
  // item, because that node carries the position in the group record.
  const ColumnRefFields& c = tree[column].columnRef;
  for (NodeIndex g = tree[tree.root].select.groupBy; g != kNoNode; g = tree[g].groupItem.next) {
    const NodeIndex gc = tree[g].groupItem.column;
    const ColumnRefFields& k = tree[gc].columnRef;
    if (SameName(tree.Text(c.qualifier), tree.Text(k.qualifier), cs) &&
        SameName(tree.Text(c.name), tree.Text(k.name), cs))
      return gc;
  }
  return kNoNode;
}

// Works in three steps: find the FROM table that has the column and bind to it, then in a grouped
// query take over the place of the matching GROUP BY column, and last reserve the buffer for the
// value at run time.
int AnalyseColumnRef(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int grouped, int cs) {
  const char* name = tree.Text(tree[node].columnRef.name);
  if (name == nullptr) return Fail(st, kErrInternal);
  const NodeKind root = RootKind(tree);
  if (root == NodeKind::Select) {
    const bool qualified = tree[node].columnRef.qualifier != kNoString;
    const ISAMTable* bound = tree[node].columnRef.table;  // set for the columns of a `*`
    NodeIndex first = kNoNode;
    for (NodeIndex i = tree[tree.root].select.fromList; i != kNoNode;
         i = tree[i].tableListItem.next) {
      const NodeIndex table = tree[i].tableListItem.table;
      // A column made from a star already knows its table, so the entry is found by pointer and no
      // name is searched. Otherwise SELECT * over two tables that both have an "id" would be
      // refused as ambiguous.
      if (bound != nullptr) {
        if (tree[table].tableRef.table != bound) continue;
        first = table;
        break;
      }
      if (FindColumn(tree, cs, node, table) < 0) continue;
      if (first == kNoNode) {
        first = table;
        // Aliases were checked to be distinct, so a qualified name can stop at its first match. An
        // unqualified one must go through the remaining tables to find out whether a second one
        // has the column too.
        if (qualified) break;
      } else {
        return Fail(st, kErrColumnAmbiguous, name);
      }
    }
    if (first == kNoNode) return Fail(st, kErrColumnNotFound, name);
    if (int rc = ResolveColumn(st, tree, cs, node, first)) return rc;
  } else if (root == NodeKind::Insert || root == NodeKind::Delete || root == NodeKind::Update) {
    const Node& r = tree[tree.root];
    const NodeIndex table = root == NodeKind::Insert   ? r.insert.table
                            : root == NodeKind::Delete ? r.del.table
                                                       : r.update.table;
    // These statements work on one table, so no ambiguity can arise and the column is bound to it
    // directly.
    if (int rc = ResolveColumn(st, tree, cs, node, table)) return rc;
  } else {
    return Fail(st, kErrInternal);
  }

  if (grouped && root == NodeKind::Select) {
    // With grouped set, a plain column must be one of the GROUP BY columns. An implicit group has
    // none, so SELECT name, COUNT(*) FROM t fails here on name. Arguments of aggregates are not
    // affected, as they are analysed with grouped 0.
    const NodeIndex g =
        tree[tree.root].select.implicitGroup ? kNoNode : GroupingColumn(tree, node, cs);
    if (g == kNoNode) return Fail(st, kErrColumnNotFound, tree.Text(tree[node].columnRef.name));
    ColumnRefFields& c = tree[node].columnRef;
    c.groupPosition = tree[g].columnRef.groupPosition;
    c.groupWidth = tree[g].columnRef.groupWidth;
    c.groupColumn = 1;
  }

  const Node& n = tree[node];
  // A node that is analysed a second time keeps the buffer it has.
  if (n.columnRef.valueBuffer != kNoString) return 0;
  // The low 16 bits of the precision plus room that depends on the type: CHAR(20) takes 21 bytes,
  // a number of 15 digits 18, and VARBINARY(255) 259. Value types left at size 0 get no buffer.
  const std::uint32_t p16 = n.precision & 0xFFFFu;
  std::uint32_t size = 0;
  if (n.valueType == kValueChar) size = p16 + 1;
  else if (n.valueType == kValueNumeric) size = p16 + 3;
  else if (n.valueType == kValueBinary) size = p16 + 4;
  if (size == 0) return 0;
  StringOffset buffer;
  if (int rc = Reserve(tree, size, buffer)) return Fail(st, rc);
  tree[node].columnRef.valueBuffer = buffer;
  return 0;
}

// ---- Expressions --------------------------------------------------------------

// The text of a literal that gained a leading '-', put back into normal
// decimal form: no leading zeros, at most `scale` fraction digits, and no
// sign on a zero. The result is never longer than the text.
void NormaliseNegated(char* text, int scale) {
  // Expects the '-' at text[0] and works on what follows. With scale 2, "-007.250" is split into
  // "7" and "250", the fraction is cut to "25" and the result is "-7.25". All leading zeros go, so
  // "-0.5" with scale 1 becomes "-.5".
  const char* s = text + 1;
  while (*s == '0') ++s;
  const char* point = std::strchr(s, '.');
  std::string integer(s, point ? static_cast<std::size_t>(point - s) : std::strlen(s));
  std::string fraction = point ? std::string(point + 1) : std::string();
  if (scale <= 0) fraction.clear();
  else if (fraction.size() > static_cast<std::size_t>(scale)) fraction.resize(static_cast<std::size_t>(scale));
  // Decided after the fraction was cut: "-0.004" with scale 2 is left with "00", counts as zero
  // and loses its sign, giving ".00".
  bool zero = integer.empty();
  for (char c : fraction) zero = zero && c == '0';
  std::string out = zero ? "" : "-";
  out += integer;
  if (point && scale > 0) out += "." + fraction;
  std::memcpy(text, out.c_str(), out.size() + 1);
}

// Unary minus over a number literal: the node becomes the negated literal.
void FoldNegation(ParseTree& tree, NodeIndex node, NodeIndex literal) {
  // The literal is copied over the operator node, so the parent's index stays valid and the result
  // keeps the type, precision and scale of the literal instead of those just derived. The text is
  // edited in place, since both nodes refer to the same string.
  Node copy = tree[literal];
  // A zero is kept as plain 0.0, because negating it would give a negative zero.
  copy.numberLit.value = copy.numberLit.value == 0.0 ? 0.0 : -copy.numberLit.value;
  if (char* text = tree.Text(copy.numberLit.text)) {
    const std::size_t length = std::strlen(text);
    if (text[0] == '-') {
      // The literal was already negative, as in a double negation: the outer minus removes the
      // sign and "-5" becomes "5". Moving length bytes takes the terminator along.
      std::memmove(text, text + 1, length);
    } else {
      // The parser stored the text with a spare byte for this sign.
      std::memmove(text + 1, text, length + 1);
      text[0] = '-';
      NormaliseNegated(text, copy.scale);
    }
  }
  tree[node] = copy;
}

// Expects both operands to be typed already. Derives the result type, refuses operands that cannot
// be computed with, folds a negated literal, and for decimal results reserves the scratch buffers
// the operator needs. The fields are copied at the start because reserving may move storage.
int TypeArith(AnalysisErrors& st, ParseTree& tree, NodeIndex node) {
  const ArithFields a = tree[node].arith;
  Node& n = tree[node];
  if (int rc = DeriveType(st.errorArg, tree, a.left, a.right, a.op, &n.valueType, &n.sqlType,
                          &n.precision, &n.scale))
    return rc;
  // A date is allowed as the result of arithmetic; text, binary, time and timestamp are refused
  // with the operator's name as the argument of the message.
  switch (tree[node].valueType) {
    case kValueChar:
    case kValueBinary:
    case kValueTime:
    case kValueTimestamp:
      OperatorName(st.errorArg, a.op);
      return kErrInvalidOperand;
    case kValueNumeric:
    case kValueInteger:
    case kValueDouble:
    case kValueDate:
      break;
    default:
      return Fail(st, kErrNotSupported);
  }
  if (a.op == kOpNegate && tree[a.left].kind == NodeKind::NumberLit) {
    FoldNegation(tree, node, a.left);
    return 0;
  }
  if (tree[node].valueType != kValueNumeric) return 0;
  // Multiplication needs two work buffers, division four and the other operators one. A division
  // with 15 digits of precision thus reserves four buffers of 18 bytes.
  const int count = a.op == kOpMultiply ? 2 : a.op == kOpDivide ? 4 : 1;
  const std::uint32_t size = (tree[node].precision & 0xFFFFu) + 3;
  for (int i = 0; i < count; ++i) {
    StringOffset buffer;
    if (int rc = Reserve(tree, size, buffer)) return Fail(st, rc);
    tree[node].arith.scratch[i] = buffer;
  }
  return 0;
}

// Arithmetic groups to the left, so a long expression is a deep left spine:
// it is walked by iteration, innermost operator first.
int AnalyseArith(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int grouped, int cs) {
  // For a + b - c the spine holds '-' and then '+', and n ends at a. Going backwards, '+' is typed
  // from a and b first, and '-' then finds its left operand typed. Recursion is used only for the
  // leftmost operand and the right ones, so the length of a chain does not deepen the stack.
  std::vector<NodeIndex> spine;
  NodeIndex n = node;
  while (Valid(tree, n) && tree[n].kind == NodeKind::Arith) {
    spine.push_back(n);
    n = tree[n].arith.left;
  }
  if (int rc = AnalyseNode(st, tree, n, grouped, cs)) return rc;
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    // An absent right operand (kNoNode) is accepted by AnalyseNode and adds nothing.
    if (int rc = AnalyseNode(st, tree, tree[*it].arith.right, grouped, cs)) return rc;
    if (int rc = TypeArith(st, tree, *it)) return rc;
  }
  return 0;
}

// Adds the node to the end of the root SELECT's chain of aggregates. A node already in the chain
// is left alone, since linking it again could close the chain into a loop. The link pointer
// reaches into the node array, which is allowed only because nothing is allocated meanwhile.
void AppendAggregate(ParseTree& tree, NodeIndex node) {
  NodeIndex* link = &tree[tree.root].select.firstAggregate;
  while (*link != kNoNode) {
    if (*link == node) return;
    link = &tree[*link].aggregate.nextAggregate;
  }
  *link = node;
}

// Types an aggregate, works out its width in the group record and enters it in the statement's
// chain. It must be called with grouped set, so an aggregate in a WHERE clause is refused as out
// of context.
int AnalyseAggregate(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int grouped, int cs) {
  const std::uint16_t function = tree[node].aggregate.function;
  if (!grouped || RootKind(tree) != NodeKind::Select) {
    AggregateName(st, function);
    return kErrAggregateContext;
  }
  const NodeIndex argument = tree[node].aggregate.argument;
  // The argument is computed from the rows of the table and not from the group, hence grouped 0.
  // This also refuses an aggregate inside another, such as SUM(MAX(x)).
  if (int rc = AnalyseNode(st, tree, argument, 0, cs)) return rc;

  Node& n = tree[node];
  if (function == kAggCount) {
    n.valueType = kValueInteger;
    n.sqlType = kInteger;
    n.precision = 10;
    n.scale = 0;
  } else if (function >= kAggAvg && function <= kAggSum) {
    if (!Valid(tree, argument)) return Fail(st, kErrInternal);
    const Node& arg = tree[argument];
    const std::int16_t v = arg.valueType;
    if (v == kValueUnknown) return Fail(st, kErrNotSupported);
    const bool numeric = v == kValueNumeric || v == kValueInteger || v == kValueDouble;
    // MAX and MIN only have to compare, so text, dates and times are accepted and only binary is
    // refused. AVG and SUM need a number.
    const bool refused = function == kAggMax || function == kAggMin ? v == kValueBinary : !numeric;
    if (refused) {
      AggregateName(st, function);
      return kErrInvalidOperand;
    }
    // An average is a double whatever the argument, while MAX, MIN and SUM keep the argument's
    // type, precision and scale.
    if (function == kAggAvg) {
      n.valueType = kValueDouble;
      n.sqlType = kDouble;
      n.precision = 15;
      n.scale = kNoScale;
    } else {
      n.valueType = arg.valueType;
      n.sqlType = arg.sqlType;
      n.precision = arg.precision;
      n.scale = arg.scale;
    }
  } else {
    return Fail(st, kErrInternal);
  }

  // The width is the space of the value in the group record; the buffer, needed only for text and
  // decimal values, has one byte more. CHAR(20) gives 20 and 21, a DECIMAL of 15 digits 17 and 18,
  // and a BIGINT of 20 digits 21 and 22.
  std::uint32_t width = 0, buffer = 0;
  switch (n.valueType) {
    case kValueChar:
      width = n.precision;
      buffer = (n.precision & 0xFFFFu) + 1;
      break;
    case kValueNumeric:
      width = n.precision + (n.sqlType == kBigint ? 1 : 2);
      buffer = width + 1;
      break;
    case kValueInteger:
    case kValueDouble:
    case kValueTime:
      width = 8;
      break;
    case kValueDate:
      width = 10;
      break;
    case kValueTimestamp:
      width = 23;
      break;
    default:
      return Fail(st, kErrNotSupported);
  }
  n.aggregate.groupWidth = width;
  if (buffer != 0) {
    StringOffset offset;
    if (int rc = Reserve(tree, buffer, offset)) return Fail(st, rc);
    tree[node].aggregate.valueBuffer = offset;
  }
  AppendAggregate(tree, node);
  return 0;
}

// What an IN list may hold: a literal, a parameter or the user name. NULL is not among them, so x
// IN (NULL) ends in kErrInValue.
bool IsSimpleValue(NodeKind k) {
  return k == NodeKind::StringLit || k == NodeKind::NumberLit || k == NodeKind::Param ||
         k == NodeKind::UserLit || k == NodeKind::DateLit || k == NodeKind::TimeLit ||
         k == NodeKind::TimestampLit;
}

// Checks that both sides can be compared and then types the node as a truth value. For IN and NOT
// IN the right side is a list, and each item is checked against the left side by itself.
int AnalyseComparison(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int grouped, int cs) {
  const ComparisonFields c = tree[node].comparison;
  if (int rc = AnalyseNode(st, tree, c.left, grouped, cs)) return rc;
  if (int rc = AnalyseNode(st, tree, c.right, grouped, cs)) return rc;
  if (c.op == kOpIn || c.op == kOpNotIn) {
    for (NodeIndex i = c.right; i != kNoNode; i = tree[i].valueListItem.next) {
      if (tree[i].kind != NodeKind::ValueListItem) return Fail(st, kErrInternal);
      const NodeIndex value = tree[i].valueListItem.item;
      if (!Valid(tree, value) || !IsSimpleValue(tree[value].kind)) return Fail(st, kErrInValue);
      // The null outputs ask only whether the two types go together; the derived type is not kept.
      if (int rc = DeriveType(st.errorArg, tree, c.left, value, c.op, nullptr, nullptr, nullptr,
                              nullptr))
        return rc;
    }
  } else {
    // The node's own type fields serve for a moment as the place for the common type of the
    // operands. The checks below read it there, and MakeTruthValue then overwrites it.
    Node& n = tree[node];
    if (int rc = DeriveType(st.errorArg, tree, c.left, c.right, c.op, &n.valueType, &n.sqlType,
                            &n.precision, &n.scale))
      return rc;
    const Node& r = tree[node];
    const bool like = c.op == kOpLike || c.op == kOpNotLike;
    // LIKE works on text only. Binary values can be tested only for equality or inequality, and
    // only up to a precision of 255.
    const bool refused =
        (like && r.valueType != kValueChar) ||
        (r.valueType == kValueBinary &&
         ((c.op != kOpEqual && c.op != kOpNotEqual) || r.precision > 255));
    if (refused) {
      OperatorName(st.errorArg, c.op);
      return kErrInvalidOperand;
    }
  }
  MakeTruthValue(tree[node]);
  return 0;
}

// A chain of boolean operators leans to the right; it is walked by iteration.
int AnalyseBoolOp(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int grouped, int cs) {
  // Each round analyses the left operand and moves on to the right one while that is a BoolOp too.
  // For a AND (b AND c) the order is a, b, c, and the last right operand, which is no BoolOp,
  // supplies the final result code.
  NodeIndex n = node;
  for (;;) {
    if (int rc = AnalyseNode(st, tree, tree[n].boolOp.left, grouped, cs)) return rc;
    MakeTruthValue(tree[n]);
    const NodeIndex right = tree[n].boolOp.right;
    if (Valid(tree, right) && tree[right].kind == NodeKind::BoolOp) {
      n = right;
      continue;
    }
    return AnalyseNode(st, tree, right, grouped, cs);
  }
}

// Gives literals and parameters their type without looking at their surroundings. NULL and
// parameters stay of unknown type with precision 0.
int TypeLeaf(ParseTree& tree, NodeIndex node) {
  Node& n = tree[node];
  auto set = [&](std::int16_t v, std::int16_t sql, std::uint32_t p, std::int16_t s) {
    n.valueType = v;
    n.sqlType = sql;
    n.precision = p;
    n.scale = s;
    return 0;
  };
  switch (n.kind) {
    case NodeKind::StringLit: {
      const char* text = tree.Text(n.stringLit.text);
      // The precision of a string literal is its length in bytes, so 'abc' becomes a VARCHAR of 3.
      return set(kValueChar, kVarchar,
                 static_cast<std::uint32_t>(text ? std::strlen(text) : 0), kNoScale);
    }
    case NodeKind::NumberLit:
      // A type that the literal already carries is kept; only an untyped number becomes a double.
      if (n.valueType == kValueUnknown) set(kValueDouble, kDouble, 15, kNoScale);
      return 0;
    case NodeKind::Param:
    case NodeKind::NullLit:
      return set(kValueUnknown, 0, 0, kNoScale);
    case NodeKind::UserLit: {
      const char* user = tree.database ? ISAMUserName(*tree.database) : "";
      return set(kValueChar, kVarchar, static_cast<std::uint32_t>(std::strlen(user)), kNoScale);
    }
    case NodeKind::DateLit:
      // An SQL type already present on the node wins over the default, here and for times and
      // timestamps.
      return set(kValueDate, n.sqlType ? n.sqlType : kDate, 10, kNoScale);
    case NodeKind::TimeLit:
      return set(kValueTime, n.sqlType ? n.sqlType : kTime, 8, kNoScale);
    case NodeKind::TimestampLit:
      return set(kValueTimestamp, n.sqlType ? n.sqlType : kTimestamp, 23, 3);
    default:
      return kErrInternal;
  }
}

// ---- Statements ---------------------------------------------------------------

// An ORDER BY ordinal becomes a fresh ColumnRef naming the select item at
// that position.
int ResolveOrdinal(AnalysisErrors& st, ParseTree& tree, NodeIndex node) {
  const double value = tree[node].numberLit.value;
  NodeIndex item = kNoNode;
  // The range is tested before the conversion, because converting a double that does not fit into
  // 32 bits is undefined. A fraction is cut off, so 2.7 selects position 2.
  if (value >= 1.0 && value < 4294967296.0) {
    std::uint32_t position = static_cast<std::uint32_t>(value);
    NodeIndex i = tree[tree.root].select.selectList;
    // For ORDER BY 2 the loop steps once and stops at the second item. When the list ends first,
    // item stays kNoNode and the ordinal is refused as too large.
    for (; i != kNoNode && position > 1; --position) i = tree[i].valueListItem.next;
    if (i != kNoNode) item = tree[i].valueListItem.item;
  }
  if (item == kNoNode) return Fail(st, kErrOrderOrdinal);
  if (tree[item].kind != NodeKind::ColumnRef) return Fail(st, kErrOrderExpression);
  const ColumnRefFields source = tree[item].columnRef;
  // The literal is turned into a ColumnRef in place, so the order item that points to it needs no
  // change. Only the names are copied; the caller must analyse the node again to bind it.
  InitNode(tree[node], NodeKind::ColumnRef);
  tree[node].columnRef.qualifier = source.qualifier;
  tree[node].columnRef.name = source.name;
  return 0;
}

int AnalyseOrderList(AnalysisErrors& st, ParseTree& tree, NodeIndex list, int grouped, int cs) {
  for (NodeIndex i = list; i != kNoNode; i = tree[i].orderItem.next) {
    const NodeIndex item = tree[i].orderItem.item;
    // Analysis comes before the test for a number because it can produce one: ORDER BY -1 starts
    // as an Arith, is folded into a literal and is then refused as an ordinal.
    if (int rc = AnalyseNode(st, tree, item, grouped, cs)) return rc;
    if (Valid(tree, item) && tree[item].kind == NodeKind::NumberLit) {
      if (RootKind(tree) != NodeKind::Select) return Fail(st, kErrInternal);
      if (int rc = ResolveOrdinal(st, tree, item)) return rc;
      // Binds the new ColumnRef. In a grouped query this is also where an ordinal pointing at a
      // column outside the GROUP BY list is refused.
      if (int rc = AnalyseNode(st, tree, item, grouped, cs)) return rc;
    }
  }
  return 0;
}

// Binds every column first and then looks for repeated names. The name alone is compared, as the
// list belongs to a single table.
int AnalyseColumnList(AnalysisErrors& st, ParseTree& tree, NodeIndex list, int cs) {
  std::vector<NodeIndex> columns;
  for (NodeIndex i = list; i != kNoNode; i = tree[i].columnListItem.next) {
    const NodeIndex column = tree[i].columnListItem.column;
    if (int rc = AnalyseNode(st, tree, column, 0, cs)) return rc;
    columns.push_back(column);
  }
  // Every pair, not only the first column against the rest.
  for (std::size_t a = 0; a < columns.size(); ++a)
    for (std::size_t b = a + 1; b < columns.size(); ++b) {
      const char* name = tree.Text(tree[columns[a]].columnRef.name);
      if (SameName(name, tree.Text(tree[columns[b]].columnRef.name), cs))
        return Fail(st, kErrColumnTwice, name);
    }
  return 0;
}

// Counts the parts separated by commas: "precision, scale" gives 2, "max length" 1 and a null text
// 0.
int CountTypeParameters(const TypeInfo& type) {
  if (type.createParams == nullptr) return 0;
  int count = 1;
  for (const char* c = type.createParams; *c; ++c) count += *c == ',';
  return count;
}

// Checks the column definitions of a CREATE TABLE against the type table of the database and
// stores the index of the type found in each definition.
int AnalyseColumnDefs(AnalysisErrors& st, ParseTree& tree, NodeIndex first) {
  const ISAMDatabase* db = tree.database;
  if (db == nullptr) return Fail(st, kErrInternal);
  const int maxName = ISAMMaxColumnNameLength(*db);
  for (NodeIndex i = first; i != kNoNode; i = tree[i].columnDef.next) {
    ColumnDefFields& d = tree[i].columnDef;
    const char* name = tree.Text(d.name);
    const char* typeName = tree.Text(d.typeName);
    if (name == nullptr || typeName == nullptr) return Fail(st, kErrInternal);
    if (std::strlen(name) > static_cast<std::size_t>(maxName))
      return Fail(st, kErrColumnName, name);
    int found = -1;
    for (int t = 0; t < db->typeCount && db->typeTable; ++t) {
      // Types that are not listed cannot be used to create a column, even when the name matches.
      if (db->typeTable[t].listed == 0) continue;
      if (platform::EqualNoCase(typeName, db->typeTable[t].typeName)) {
        found = t;
        break;
      }
    }
    if (found < 0) return Fail(st, kErrNoSuchType, typeName);
    d.typeIndex = static_cast<std::uint16_t>(found);
    // The number must match exactly. A type created with "precision, scale" accepts (10, 2) but
    // neither (10) nor no parameters at all.
    if (d.paramCount != CountTypeParameters(db->typeTable[found]))
      return Fail(st, kErrTypeParams, typeName);
  }
  return 0;
}

// The column list of an INSERT that names none: every column of the table.
int BuildInsertColumns(AnalysisErrors& st, ParseTree& tree, NodeIndex insert) {
  // Needs the table to be open already. The new items are linked into the statement as they are
  // made, in column order, so the values of the INSERT are matched to the columns by position.
  const NodeIndex tableRef = tree[insert].insert.table;
  const ISAMTable* table = tree[tableRef].tableRef.table;
  if (table == nullptr) return Fail(st, kErrInternal);
  NodeIndex last = kNoNode;
  for (int i = 0; i < table->columnCount; ++i) {
    const StringOffset name = StoreString(tree, table->columns[i].name);
    // Each step runs only if the one before it succeeded, so a single test of item covers all
    // three allocations. References into the node array are taken only after them.
    const NodeIndex column = name == kNoString ? kNoNode : AllocNode(tree, NodeKind::ColumnRef);
    const NodeIndex item = column == kNoNode ? kNoNode : AllocNode(tree, NodeKind::ColumnListItem);
    if (item == kNoNode) return Fail(st, kErrMemory);
    ColumnRefFields& c = tree[column].columnRef;
    c.qualifier = tree[tableRef].tableRef.alias;
    c.name = name;
    // With table and position set, ResolveColumn accepts the binding as it is and does not search
    // by name.
    c.table = tree[tableRef].tableRef.table;
    c.column = static_cast<std::uint16_t>(i);
    tree[item].columnListItem.column = column;
    if (last == kNoNode) tree[insert].insert.columnList = item;
    else tree[last].columnListItem.next = item;
    last = item;
  }
  return 0;
}

// The table comes first, since the columns can be bound only once it is open. The column list is
// filled in when absent, and then columns and values are paired by position and tested for
// assignment.
int AnalyseInsert(AnalysisErrors& st, ParseTree& tree, NodeIndex node, int cs) {
  if (int rc = AnalyseNode(st, tree, tree[node].insert.table, 0, cs)) return rc;
  if (tree[node].insert.columnList == kNoNode)
    if (int rc = BuildInsertColumns(st, tree, node)) return rc;
  if (int rc = AnalyseNode(st, tree, tree[node].insert.columnList, 0, cs)) return rc;
  if (int rc = AnalyseNode(st, tree, tree[node].insert.valueList, 0, cs)) return rc;
  std::vector<NodeIndex> columns, values;
  for (NodeIndex i = tree[node].insert.columnList; i != kNoNode; i = tree[i].columnListItem.next)
    columns.push_back(tree[i].columnListItem.column);
  for (NodeIndex i = tree[node].insert.valueList; i != kNoNode; i = tree[i].valueListItem.next)
    values.push_back(tree[i].valueListItem.item);
  if (columns.size() != values.size()) return Fail(st, kErrInsertCount);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Tested after the values were analysed: -5 has become a number literal by then and is
    // accepted, while 1 + 2 is still an Arith and is refused.
    const NodeKind k = Valid(tree, values[i]) ? tree[values[i]].kind : NodeKind::Header;
    if (k == NodeKind::Arith || k == NodeKind::Aggregate || k == NodeKind::ColumnRef)
      return Fail(st, kErrInsertValue);
    if (int rc = DeriveType(st.errorArg, tree, columns[i], values[i], kOpAssign, nullptr, nullptr,
                            nullptr, nullptr))
      return rc;
  }
  return 0;
}

// Unlike in an INSERT, a value here may be an expression over the table's own columns. Aggregates
// are refused, because the values are analysed with grouped 0.
int AnalyseAssignments(AnalysisErrors& st, ParseTree& tree, NodeIndex first, int cs) {
  for (NodeIndex i = first; i != kNoNode; i = tree[i].assignment.next) {
    const AssignmentFields a = tree[i].assignment;
    if (int rc = AnalyseNode(st, tree, a.column, 0, cs)) return rc;
    if (int rc = AnalyseNode(st, tree, a.value, 0, cs)) return rc;
    if (int rc = DeriveType(st.errorArg, tree, a.column, a.value, kOpAssign, nullptr, nullptr,
                            nullptr, nullptr))
      return rc;
  }
  return 0;
}

// One new `*` item per column of every FROM table, in order, each bound to
// its column by position: several columns of a table may share a name.
int ExpandStar(AnalysisErrors& st, ParseTree& tree, NodeIndex select) {
  NodeIndex last = kNoNode;
  for (NodeIndex t = tree[select].select.fromList; t != kNoNode; t = tree[t].tableListItem.next) {
    const NodeIndex tableRef = tree[t].tableListItem.table;
    const ISAMTable* table = tree[tableRef].tableRef.table;
    if (table == nullptr) return Fail(st, kErrInternal);
    for (int i = 0; i < table->columnCount; ++i) {
      const StringOffset name = StoreString(tree, table->columns[i].name);
      const NodeIndex column = name == kNoString ? kNoNode : AllocNode(tree, NodeKind::ColumnRef);
      const NodeIndex item = column == kNoNode ? kNoNode : AllocNode(tree, NodeKind::ValueListItem);
      if (item == kNoNode) return Fail(st, kErrMemory);
      tree[column].columnRef.qualifier = tree[tableRef].tableRef.alias;
      tree[column].columnRef.name = name;
      // The table pointer leads AnalyseColumnRef to the right FROM entry, and the position below
      // spares ResolveColumn the search by name. Names alone could not tell two equally named
      // columns of a table apart.
      tree[column].columnRef.table = tree[tableRef].tableRef.table;
      tree[column].columnRef.column = static_cast<std::uint16_t>(i);
      tree[item].valueListItem.item = column;
      if (last == kNoNode) tree[select].select.selectList = item;
      else tree[last].valueListItem.next = item;
      last = item;
    }
  }
  return 0;
}

// Every GROUP BY column that no ORDER BY column names is sorted on after the
// ORDER BY columns, ascending, in GROUP BY order.
int AppendGroupColumnsToOrder(AnalysisErrors& st, ParseTree& tree, NodeIndex select, int cs) {
  // For GROUP BY a, b ORDER BY b DESC the sort becomes b DESC, a. The columns already in the ORDER
  // BY must have been analysed, since the match needs their qualifiers filled in.
  for (NodeIndex g = tree[select].select.groupBy; g != kNoNode; g = tree[g].groupItem.next) {
    // A copy, because the allocations below may move the node array.
    const ColumnRefFields group = tree[tree[g].groupItem.column].columnRef;
    // The end of the list is looked up anew for each column, so the walk also sees columns
    // appended in earlier rounds, and a column repeated in GROUP BY is added only once.
    NodeIndex last = kNoNode;
    bool named = false;
    for (NodeIndex o = tree[select].select.orderBy; o != kNoNode; o = tree[o].orderItem.next) {
      last = o;
      const Node& item = tree[tree[o].orderItem.item];
      if (item.kind == NodeKind::ColumnRef &&
          SameName(tree.Text(item.columnRef.qualifier), tree.Text(group.qualifier), cs) &&
          SameName(tree.Text(item.columnRef.name), tree.Text(group.name), cs))
        named = true;
    }
    if (named) continue;
    const NodeIndex column = AllocNode(tree, NodeKind::ColumnRef);
    const NodeIndex order = column == kNoNode ? kNoNode : AllocNode(tree, NodeKind::OrderItem);
    if (order == kNoNode) return Fail(st, kErrMemory);
    tree[column].columnRef.qualifier = group.qualifier;
    tree[column].columnRef.name = group.name;
    tree[order].orderItem.item = column;
    if (last == kNoNode) tree[select].select.orderBy = order;
    else tree[last].orderItem.next = order;
    // Analysed as grouped, so that the new column gets its position in the group record.
    if (int rc = AnalyseNode(st, tree, column, 1, cs)) return rc;
  }
  return 0;
}

}  // namespace

bool SameName(const char* a, const char* b, int caseSensitive) {
  // Two missing names count as the same, a missing and a present one do not.
  if (a == nullptr || b == nullptr) return a == b;
  return caseSensitive ? std::strcmp(a, b) == 0 : platform::EqualNoCase(a, b);
}

void AggregateName(AnalysisErrors& statement, int function) {
  // Indexed by the function code, so the order must follow the codes from 1 for AVG to 5 for SUM.
  // An unknown code gives empty text.
  static const char* const kNames[] = {"", "AVG", "COUNT", "MAX", "MIN", "SUM"};
  SetErrorArg(statement.errorArg, function >= 1 && function <= 5 ? kNames[function] : "");
}

// Looks through lists and arithmetic only; another kind of node ends the walk with 0. The left
// operand and the next list item are followed in the loop and only the other branch by recursion,
// so neither a long select list nor a long sum deepens the stack.
int ContainsAggregate(const ParseTree& tree, NodeIndex node) {
  while (Valid(tree, node)) {
    const Node& n = tree[node];
    switch (n.kind) {
      case NodeKind::Aggregate:
        return 1;
      case NodeKind::Arith:
        if (ContainsAggregate(tree, n.arith.right)) return 1;
        node = n.arith.left;
        break;
      case NodeKind::ValueListItem:
        if (ContainsAggregate(tree, n.valueListItem.item)) return 1;
        node = n.valueListItem.next;
        break;
      default:
        return 0;
    }
  }
  return 0;
}

// Binds a ColumnRef to a column of the given table and copies the column's type to the node. Fails
// when the table has no such column or the engine does not compute in its type.
int ResolveColumn(AnalysisErrors& statement, ParseTree& tree, int caseSensitive,
                  NodeIndex column, NodeIndex table) {
  const ColumnRefFields& bound = tree[column].columnRef;
  const ISAMTable* boundTable = tree[table].tableRef.table;
  // An existing binding is used only if it is to this very table and its position lies within the
  // columns; otherwise the name is looked up.
  const int index = bound.table != nullptr && bound.table == boundTable && bound.column < boundTable->columnCount
                        ? bound.column
                        : FindColumn(tree, caseSensitive, column, table);
  if (index < 0) return Fail(statement, kErrColumnNotFound, tree.Text(tree[column].columnRef.name));
  ISAMTable* t = tree[table].tableRef.table;
  Node& n = tree[column];
  n.sqlType = t->columns[index].sqlType;
  if (!ColumnTyping(t->columns[index], n)) return Fail(statement, kErrNotSupported);
  n.columnRef.table = t;
  n.columnRef.column = static_cast<std::uint16_t>(index);
  // A column written without a qualifier takes the alias of its table. Later matches between
  // select list, GROUP BY and ORDER BY compare qualifiers and depend on this.
  if (n.columnRef.qualifier == kNoString) n.columnRef.qualifier = tree[table].tableRef.alias;
  return 0;
}

// The order of the steps matters. Tables are opened before any column is bound, the GROUP BY
// columns are placed before grouped expressions refer to them, and the sort records are laid out
// last, when the ORDER BY list and the chain of aggregates are complete.
int AnalyseSelect(AnalysisErrors& statement, ParseTree& tree, NodeIndex select,
                  int caseSensitive) {
  AnalysisErrors& st = statement;
  const int cs = caseSensitive;
  if (int rc = AnalyseNode(st, tree, tree[select].select.fromList, 0, cs)) return rc;
  if (int rc = AnalyseNode(st, tree, tree[select].select.groupBy, 0, cs)) return rc;

  SortLayout layout;
  int grouped = 0;
  if (tree[select].select.groupBy != kNoNode) {
    if (tree[select].select.selectList == kNoNode) return Fail(st, kErrStarWithGroup);
    // Has to come before anything is analysed as grouped, because such columns copy groupPosition
    // and groupWidth from the GROUP BY columns.
    if (int rc = LayoutGroupRecord(st.errorArg, tree, select, layout)) return rc;
    grouped = 1;
  } else if (ContainsAggregate(tree, tree[select].select.selectList)) {
    // An aggregate in the select list without a GROUP BY makes the whole result one group, so
    // SELECT COUNT(*) FROM t HAVING COUNT(*) > 5 is accepted. HAVING with neither of the two is
    // refused below.
    tree[select].select.implicitGroup = 1;
    grouped = 1;
  } else if (tree[select].select.having != kNoNode) {
    return Fail(st, kErrHavingWithoutGroup);
  }

  // The star is expanded before the ORDER BY list is analysed, so that SELECT * with ORDER BY 2
  // finds a second item to refer to.
  if (tree[select].select.selectList == kNoNode)
    if (int rc = ExpandStar(st, tree, select)) return rc;
  if (int rc = AnalyseOrderList(st, tree, tree[select].select.orderBy, grouped, cs)) return rc;
  if (tree[select].select.groupBy != kNoNode)
    if (int rc = AppendGroupColumnsToOrder(st, tree, select, cs)) return rc;
  if (int rc = AnalyseNode(st, tree, tree[select].select.selectList, grouped, cs)) return rc;
  if (select == tree.root && !IndexSelectList(tree)) return Fail(st, kErrMemory);
  // WHERE picks rows before they are grouped, hence grouped 0: it may use every column of the
  // tables but no aggregate. HAVING works on the groups and is analysed with the same flag as the
  // select list.
  if (int rc = AnalyseNode(st, tree, tree[select].select.where, 0, cs)) return rc;
  if (int rc = AnalyseNode(st, tree, tree[select].select.having, grouped, cs)) return rc;
  return LayoutSortRecords(st.errorArg, tree, select, layout);
}

// Dispatches on the kind of node and is called again by the routines above for their parts. An
// absent node counts as success, so callers pass optional clauses without a test. Given the first
// item of a list, it handles the whole chain. The first failure is returned at once and ends the
// analysis, leaving the tree partly typed.
int AnalyseNode(AnalysisErrors& statement, ParseTree& tree, NodeIndex node, int grouped,
                int caseSensitive) {
  AnalysisErrors& st = statement;
  const int cs = caseSensitive;
  if (node == kNoNode) return 0;
  if (!Valid(tree, node)) return Fail(st, kErrInternal);
  switch (tree[node].kind) {
    case NodeKind::Header:
      // The header stands for the statement as a whole and passes on to the root node.
      return AnalyseNode(st, tree, tree.root, 0, cs);
    case NodeKind::CreateTable:
      if (int rc = CheckTableName(st, tree, tree[node].createTable.name)) return rc;
      return AnalyseNode(st, tree, tree[node].createTable.firstColumn, 0, cs);
    case NodeKind::DropTable:
      return CheckTableName(st, tree, tree[node].dropTable.name);
    case NodeKind::Select:
      return AnalyseSelect(st, tree, node, cs);
    case NodeKind::Insert:
      return AnalyseInsert(st, tree, node, cs);
    case NodeKind::Delete:
      if (int rc = AnalyseNode(st, tree, tree[node].del.table, 0, cs)) return rc;
      return AnalyseNode(st, tree, tree[node].del.where, 0, cs);
    case NodeKind::Update:
      if (int rc = AnalyseNode(st, tree, tree[node].update.table, 0, cs)) return rc;
      if (int rc = AnalyseNode(st, tree, tree[node].update.firstAssignment, 0, cs)) return rc;
      return AnalyseNode(st, tree, tree[node].update.where, 0, cs);
    case NodeKind::Passthrough:
      return Fail(st, kErrExpectedToken, "CREATE, DROP, SELECT, INSERT, UPDATE, or DELETE");
    case NodeKind::TableListItem:
      return AnalyseTableList(st, tree, node, cs);
    case NodeKind::ValueListItem:
      for (NodeIndex i = node; i != kNoNode; i = tree[i].valueListItem.next)
        if (int rc = AnalyseNode(st, tree, tree[i].valueListItem.item, grouped, cs)) return rc;
      return 0;
    case NodeKind::ColumnListItem:
      return AnalyseColumnList(st, tree, node, cs);
    case NodeKind::OrderItem:
      return AnalyseOrderList(st, tree, node, grouped, cs);
    case NodeKind::GroupItem:
      for (NodeIndex i = node; i != kNoNode; i = tree[i].groupItem.next)
        if (int rc = AnalyseNode(st, tree, tree[i].groupItem.column, 0, cs)) return rc;
      return 0;
    case NodeKind::Assignment:
      return AnalyseAssignments(st, tree, node, cs);
    case NodeKind::ColumnDef:
      return AnalyseColumnDefs(st, tree, node);
    case NodeKind::BoolOp:
      return AnalyseBoolOp(st, tree, node, grouped, cs);
    case NodeKind::Comparison:
      return AnalyseComparison(st, tree, node, grouped, cs);
    case NodeKind::Arith:
      return AnalyseArith(st, tree, node, grouped, cs);
    case NodeKind::Aggregate:
      return AnalyseAggregate(st, tree, node, grouped, cs);
    case NodeKind::TableRef:
      return AnalyseTableRef(st, tree, node);
    case NodeKind::ColumnRef:
      return AnalyseColumnRef(st, tree, node, grouped, cs);
    case NodeKind::StringLit:
    case NodeKind::NumberLit:
    case NodeKind::Param:
    case NodeKind::UserLit:
    case NodeKind::NullLit:
    case NodeKind::DateLit:
    case NodeKind::TimeLit:
    case NodeKind::TimestampLit:
      return TypeLeaf(tree, node);
  }
  // Reached only by a kind without a case above. The switch has no default, which lets a compiler
  // warn about a kind that was added but not handled.
  return Fail(st, kErrInternal);
}

// Starts at node 0 and returns 0 or the first error code. The argument text is emptied first so
// that nothing of an earlier statement remains in it. The error text is filled only when a table
// cannot be opened, and not at all if the caller passes null for it.
int AnalyseStatement(char* errorArg, char* errorText, ParseTree& tree, int caseSensitive) {
  AnalysisErrors statement{errorArg, errorText};
  if (errorArg) errorArg[0] = '\0';
  return AnalyseNode(statement, tree, 0, 0, caseSensitive);
}
