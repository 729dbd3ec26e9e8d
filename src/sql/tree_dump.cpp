// One-line text of a parse tree, for tests and debugging. Statements read
// like SQL; expressions and conditions are prefix forms in parentheses:
// (= a int:1), (AND x y), (neg a), (IN a [int:1, 'x']); number literals
// show their typing: int:5, dec(10,2):12.50, dbl:1.5 (untyped).
#include <cstdio>
#include <string>

#include "sql/parse_tree.h"

namespace {

// The operator code is the index into the table, so the order of the names must follow the kOp
// values. Codes from 19 up give "?" instead of reading past the end.
const char* OperatorText(std::uint16_t op) {
  static constexpr const char* kNames[] = {"?",  "=",   "<>",  "<=",  "<",      ">=",    ">",
                                           "IN", "NOT IN", "LIKE", "NOT LIKE", "neg", "+",
                                           "-",  "*",   "/",   "NOT", "AND",    "OR"};
  return op < sizeof kNames / sizeof kNames[0] ? kNames[op] : "?";
}

// Indexed by the function code in the same way: 2 gives COUNT, and 6 or more gives "?".
const char* AggregateText(std::uint16_t function) {
  static constexpr const char* kNames[] = {"?", "AVG", "COUNT", "MAX", "MIN", "SUM"};
  return function < sizeof kNames / sizeof kNames[0] ? kNames[function] : "?";
}

// Walks the tree by recursion and appends to one output string. Node prints a single node and
// calls itself for the children; Chain prints linked lists. The tree is held by reference and must
// outlive the dumper. Inside the class the node type is written ::Node, because the method Node
// hides it.
class Dumper {
 public:
  explicit Dumper(const ParseTree& tree) : t_(tree) {}

  void Node(NodeIndex index);
  std::string out;
  // Goes up once for each out-of-range index that Node meets; an absent node (kNoNode) is not
  // counted.
  int badReferences = 0;

 private:
  void Str(StringOffset offset) {
    const char* text = t_.Text(offset);
    out += text != nullptr ? text : "<none>";
  }
  void Num(unsigned long value) { out += std::to_string(value); }
  // A chain through the given next field, items separated by ", ".
  template <typename Next>
  void Chain(NodeIndex first, Next next) {
    // Stops at the first index that is not in the node array, the end mark included, so the end
    // needs no test of its own.
    for (NodeIndex i = first; i < t_.nodes.size(); i = next(t_[i])) {
      if (i != first) out += ", ";
      Node(i);
    }
  }
  // Select lists, INSERT values and the right side of IN are all chains of value list items and
  // share this walk.
  void Values(NodeIndex first) {
    Chain(first, [](const ::Node& n) { return n.valueListItem.next; });
  }

  const ParseTree& t_;
};

void Dumper::Node(NodeIndex index) {
  // Has to come before the range test, which would otherwise count an absent child as a bad
  // reference.
  if (index == kNoNode) {
    out += "-";
    return;
  }
  if (index >= t_.nodes.size()) {
    out += "<bad " + std::to_string(index) + ">";
    ++badReferences;
    return;
  }
  const ::Node& n = t_[index];
  char buffer[96];
  switch (n.kind) {
    case NodeKind::Header:
      // The header stands for the whole tree, so dumping it prints the statement at the root.
      Node(t_.root);
      break;
    case NodeKind::CreateTable:
      out += "CREATE TABLE ";
      Str(n.createTable.name);
      out += " (";
      Chain(n.createTable.firstColumn, [](const ::Node& c) { return c.columnDef.next; });
      out += ")";
      break;
    case NodeKind::ColumnDef:
      Str(n.columnDef.name);
      out += " ";
      Str(n.columnDef.typeName);
      // No parameter prints the bare type name, one prints as "(10)" and two as "(10,2)".
      if (n.columnDef.paramCount > 0) {
        out += "(";
        Num(n.columnDef.param1);
        if (n.columnDef.paramCount > 1) {
          out += ",";
          Num(n.columnDef.param2);
        }
        out += ")";
      }
      break;
    case NodeKind::DropTable:
      out += "DROP TABLE ";
      Str(n.dropTable.name);
      break;
    case NodeKind::Select: {
      const SelectFields& s = n.select;
      out += s.distinct ? "SELECT DISTINCT " : "SELECT ";
      // An empty select list means all columns; calling Values on it would print nothing after
      // SELECT.
      if (s.selectList == kNoNode)
        out += "*";
      else
        Values(s.selectList);
      out += " FROM ";
      Chain(s.fromList, [](const ::Node& c) { return c.tableListItem.next; });
      // Optional clauses are tested here because Node would print "-" for an absent one.
      if (s.where != kNoNode) {
        out += " WHERE ";
        Node(s.where);
      }
      if (s.groupBy != kNoNode) {
        out += " GROUP BY ";
        Chain(s.groupBy, [](const ::Node& c) { return c.groupItem.next; });
      }
      if (s.having != kNoNode) {
        out += " HAVING ";
        Node(s.having);
      }
      if (s.orderBy != kNoNode) {
        out += " ORDER BY ";
        Chain(s.orderBy, [](const ::Node& c) { return c.orderItem.next; });
      }
      break;
    }
    case NodeKind::Insert:
      out += "INSERT INTO ";
      Node(n.insert.table);
      if (n.insert.columnList != kNoNode) {
        out += " (";
        Chain(n.insert.columnList, [](const ::Node& c) { return c.columnListItem.next; });
        out += ")";
      }
      out += " VALUES (";
      Values(n.insert.valueList);
      out += ")";
      break;
    case NodeKind::Delete:
      out += "DELETE FROM ";
      Node(n.del.table);
      if (n.del.where != kNoNode) {
        out += " WHERE ";
        Node(n.del.where);
      }
      break;
    case NodeKind::Update:
      out += "UPDATE ";
      Node(n.update.table);
      out += " SET ";
      Chain(n.update.firstAssignment, [](const ::Node& c) { return c.assignment.next; });
      if (n.update.where != kNoNode) {
        out += " WHERE ";
        Node(n.update.where);
      }
      break;
    case NodeKind::Passthrough:
      out += "SQL";
      break;
    case NodeKind::TableListItem:
      Node(n.tableListItem.table);
      break;
    case NodeKind::ValueListItem:
      Node(n.valueListItem.item);
      // The alias belongs to the list item and not to the expression under it, so it is printed
      // here.
      if (n.valueListItem.alias != kNoString) {
        out += " AS ";
        Str(n.valueListItem.alias);
      }
      break;
    case NodeKind::ColumnListItem:
      Node(n.columnListItem.column);
      break;
    case NodeKind::OrderItem:
      Node(n.orderItem.item);
      // The direction is written for ascending keys too, so a plain ORDER BY a reads "a ASC".
      out += n.orderItem.descending ? " DESC" : " ASC";
      break;
    case NodeKind::GroupItem:
      Node(n.groupItem.column);
      break;
    case NodeKind::Assignment:
      Node(n.assignment.column);
      out += " = ";
      Node(n.assignment.value);
      break;
    case NodeKind::BoolOp:
    case NodeKind::Comparison:
    case NodeKind::Arith: {
      // The three share the layout op, left, right.
      const std::uint16_t op = n.kind == NodeKind::BoolOp       ? n.boolOp.op
                               : n.kind == NodeKind::Comparison ? n.comparison.op
                                                                : n.arith.op;
      const NodeIndex left = n.kind == NodeKind::BoolOp       ? n.boolOp.left
                             : n.kind == NodeKind::Comparison ? n.comparison.left
                                                              : n.arith.left;
      const NodeIndex right = n.kind == NodeKind::BoolOp       ? n.boolOp.right
                              : n.kind == NodeKind::Comparison ? n.comparison.right
                                                               : n.arith.right;
      out += "(";
      out += OperatorText(op);
      out += " ";
      Node(left);
      // A one-sided operator such as NOT or neg has no right operand and closes after the left
      // one, as in (neg a).
      if (right != kNoNode) {
        out += " ";
        // The right side of IN is a chain of items. Node would print only the first of them, so
        // the list goes through Values.
        if (op == kOpIn || op == kOpNotIn) {
          out += "[";
          Values(right);
          out += "]";
        } else {
          Node(right);
        }
      }
      out += ")";
      break;
    }
    case NodeKind::Aggregate:
      out += AggregateText(n.aggregate.function);
      out += "(";
      // An aggregate without an argument is the COUNT(*) form.
      if (n.aggregate.argument == kNoNode)
        out += "*";
      else
        Node(n.aggregate.argument);
      out += ")";
      break;
    case NodeKind::TableRef:
      Str(n.tableRef.name);
      if (n.tableRef.alias != kNoString) {
        out += " ";
        Str(n.tableRef.alias);
      }
      break;
    case NodeKind::ColumnRef:
      if (n.columnRef.qualifier != kNoString) {
        Str(n.columnRef.qualifier);
        out += ".";
      }
      Str(n.columnRef.name);
      break;
    case NodeKind::StringLit:
      out += "'";
      Str(n.stringLit.text);
      out += "'";
      break;
    case NodeKind::NumberLit:
      // The value type picks the prefix; a type other than integer or numeric falls to "dbl:", an
      // unset one too. The digits come from the stored text, so 12.50 keeps its last zero.
      if (n.valueType == kValueInteger) {
        out += "int:";
      } else if (n.valueType == kValueNumeric) {
        std::snprintf(buffer, sizeof buffer, "dec(%u,%d):", n.precision, n.scale);
        out += buffer;
      } else {
        out += "dbl:";
      }
      Str(n.numberLit.text);
      break;
    case NodeKind::Param:
      out += "?";
      // The number is printed behind the mark, which keeps parameters apart: ?1, ?2.
      Num(n.param.number);
      break;
    case NodeKind::UserLit:
      out += "USER";
      break;
    case NodeKind::NullLit:
      out += "NULL";
      break;
    case NodeKind::DateLit:
      // Fields are padded with zeros, so year 2024, month 2, day 9 reads {d 2024-02-09}.
      std::snprintf(buffer, sizeof buffer, "{d %04d-%02u-%02u}", n.dateLit.date.year,
                    n.dateLit.date.month, n.dateLit.date.day);
      out += buffer;
      break;
    case NodeKind::TimeLit:
      std::snprintf(buffer, sizeof buffer, "{t %02u:%02u:%02u}", n.timeLit.time.hour,
                    n.timeLit.time.minute, n.timeLit.time.second);
      out += buffer;
      break;
    case NodeKind::TimestampLit: {
      const TimestampValue& v = n.timestampLit.timestamp;
      // The fraction counts billionths of a second and needs all nine digits: 5 prints as
      // .000000005, where an unpadded 5 would read as half a second.
      std::snprintf(buffer, sizeof buffer, "{ts %04d-%02u-%02u %02u:%02u:%02u.%09u}", v.year,
                    v.month, v.day, v.hour, v.minute, v.second, v.fraction);
      out += buffer;
      break;
    }
  }
}

}  // namespace

// Dumps the given node, or the whole tree through the header at index 0 when node is kNoNode. The
// count pointer may be null; it is zeroed first, so a tree without nodes returns "<freed>" with a
// count of 0.
std::string DumpTree(const ParseTree& tree, NodeIndex node, int* badReferences) {
  if (badReferences) *badReferences = 0;
  if (tree.nodes.empty()) return "<freed>";
  Dumper dumper(tree);
  dumper.Node(node == kNoNode ? 0 : node);
  if (badReferences) *badReferences = dumper.badReferences;
  return dumper.out;
}
