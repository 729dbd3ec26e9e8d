// Plan preparation: ORDER BY join order, key restrictions, ten-way OR.
#include "sql/plan.h"

#include <utility>
#include <vector>

#include "isam/isam.h"
#include "resources/messages.h"
#include "sql/analysis.h"

namespace {

// An index at or past the end of the node vector is refused, so a test made before each access
// keeps a bad link from reading outside the tree.
bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

// The index is checked before the kind is read, so callers can pass a link that may lead nowhere
// and get false.
bool Is(const ParseTree& tree, NodeIndex node, NodeKind kind) {
  return Valid(tree, node) && tree[node].kind == kind;
}

const char* AliasOf(const ParseTree& tree, NodeIndex tableRef) {
  return tree.Text(tree[tableRef].tableRef.alias);
}

// Group 0 means the table has no part in the ORDER BY order; real groups count from 1.
void ClearOrder(TableRefFields& t) {
  t.orderGroup = 0;
  t.orderColumnCount = 0;
  t.firstOrderItem = kNoNode;
}

// The FROM table whose alias is the qualifier, or kNoNode.
NodeIndex TableOfQualifier(const ParseTree& tree, NodeIndex fromList, StringOffset qualifier,
                           int cs) {
  const char* q = tree.Text(qualifier);
  for (NodeIndex i = fromList; i != kNoNode; i = tree[i].tableListItem.next) {
    const NodeIndex t = tree[i].tableListItem.table;
    if (SameName(q, AliasOf(tree, t), cs)) return t;
  }
  return kNoNode;
}

// ORDER BY runs: each table's ORDER BY columns must form one unbroken run.
// The FROM list is then put into ORDER BY order. Returns 0 or 1019.
int OrderRuns(ParseTree& tree, NodeIndex select, int cs) {
  // This is a copy, so s.fromList still names the old head while the list is being rebuilt.
  const SelectFields s = tree[select].select;
  for (NodeIndex i = s.fromList; i != kNoNode; i = tree[i].tableListItem.next)
    ClearOrder(tree[tree[i].tableListItem.table].tableRef);
  // With grouping, an implicit group or DISTINCT no runs are sought, and the FROM list stays as
  // written.
  const bool excluded = s.groupBy != kNoNode || s.implicitGroup != 0 || s.distinct != 0;
  std::uint16_t g = 0;
  bool complete = !excluded;
  for (NodeIndex o = s.orderBy; complete && o != kNoNode; o = tree[o].orderItem.next) {
    const NodeIndex item = tree[o].orderItem.item;
    // An item that is not a plain column belongs to no single table's run, so the whole ordering
    // is given up.
    if (!Is(tree, item, NodeKind::ColumnRef)) {
      complete = false;
      break;
    }
    const NodeIndex table = TableOfQualifier(tree, s.fromList, tree[item].columnRef.qualifier, cs);
    if (table == kNoNode) return kErrInternal;
    TableRefFields& t = tree[table].tableRef;
    // ORDER BY a.x, a.y, b.z gives a group 1 with two columns and b group 2 with one. In ORDER BY
    // a.x, b.y, a.z the third item finds a in group 1 while g is 2, so the run is broken.
    if (t.orderGroup == 0) {
      t.orderGroup = ++g;
      t.orderColumnCount = 1;
      t.firstOrderItem = o;
    } else if (t.orderGroup == g) {
      ++t.orderColumnCount;
    } else {
      complete = false;  // this table's run was interrupted by another table
    }
  }
  // Marks set before the failure are wiped, so no table keeps a group from an order that does not
  // hold. This is a normal outcome, hence 0.
  if (!complete) {
    for (NodeIndex i = s.fromList; i != kNoNode; i = tree[i].tableListItem.next)
      ClearOrder(tree[tree[i].tableListItem.table].tableRef);
    return 0;
  }
  // Groups 1..g first, in group order; the other tables behind them in their
  // relative order.
  std::vector<NodeIndex> items, ordered;
  for (NodeIndex i = s.fromList; i != kNoNode; i = tree[i].tableListItem.next) items.push_back(i);
  for (std::uint16_t group = 1; group <= g; ++group) {
    bool found = false;
    // Taken by reference so that a placed entry can be blanked; what is left afterwards is exactly
    // the tables without a group.
    for (NodeIndex& i : items) {
      if (i != kNoNode && tree[tree[i].tableListItem.table].tableRef.orderGroup == group) {
        ordered.push_back(i);
        i = kNoNode;
        found = true;
        break;
      }
    }
    if (!found) return kErrInternal;
  }
  for (NodeIndex i : items)
    if (i != kNoNode) ordered.push_back(i);
  NodeIndex next = kNoNode;
  // Relinks from the back, so each item's successor is already known. FROM a, b, c with ORDER BY
  // c.x, a.y becomes c, a, b.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    tree[*it].tableListItem.next = next;
    next = *it;
  }
  tree[select].select.fromList = next;
  // Also reached without an ORDER BY: g is then 0, the list is relinked in its old order and the
  // mark is still set.
  tree[select].select.tableOrder = 1;
  return 0;
}

bool IsRestrictionValue(NodeKind k) { return k == NodeKind::ColumnRef || IsConstantLeaf(k); }

// Exchanging the operands turns 5 < x into x > 5. Operators not listed, such as equality, are
// returned as they are.
std::uint16_t Mirrored(std::uint16_t op) {
  switch (op) {
    case kOpLessEqual: return kOpGreaterEqual;
    case kOpLess: return kOpGreater;
    case kOpGreaterEqual: return kOpLessEqual;
    case kOpGreater: return kOpLess;
    default: return op;
  }
}

// Links the comparison into this table's chain if it restricts one of its columns; a 0 without a
// link just means it is of no use here. The link is held in the comparison node itself, so a node
// can be in one chain at a time.
int CollectComparison(ParseTree& tree, int cs, NodeIndex table, NodeIndex node,
                      std::uint16_t& count, NodeIndex& first) {
  const ComparisonFields c = tree[node].comparison;
  if (c.op == kOpIn || c.op == kOpNotIn || c.op == kOpLike || c.op == kOpNotLike) return 0;
  if (c.op < kOpEqual || c.op > kOpGreater) return kErrInternal;
  const bool leftColumn = Is(tree, c.left, NodeKind::ColumnRef);
  const bool rightColumn = Is(tree, c.right, NodeKind::ColumnRef);
  const char* alias = AliasOf(tree, table);
  NodeIndex restricted, other;
  bool swap;
  if (leftColumn && rightColumn) {
    // Only a SELECT has a FROM list to give the join order, so a comparison of two columns
    // restricts nothing in other statements.
    if (!Is(tree, tree.root, NodeKind::Select)) return 0;
    swap = SameName(tree.Text(tree[c.right].columnRef.qualifier), alias, cs);
    restricted = swap ? c.right : c.left;
    other = swap ? c.left : c.right;
    // Only a table later in the join order can be restricted by a column of
    // an earlier one.
    const char* rq = tree.Text(tree[restricted].columnRef.qualifier);
    const char* oq = tree.Text(tree[other].columnRef.qualifier);
    NodeIndex i = tree[tree.root].select.fromList;
    // With FROM a, b and a.x < b.y, the call for a meets its own alias first and returns 0. The
    // call for b meets a first, and the node becomes b.y > a.x. The restricted alias is tested
    // first, so two columns of one table give no restriction.
    for (; i != kNoNode; i = tree[i].tableListItem.next) {
      const char* a = AliasOf(tree, tree[i].tableListItem.table);
      if (SameName(a, rq, cs)) return 0;
      if (SameName(a, oq, cs)) break;
    }
    if (i == kNoNode) return kErrInternal;
  } else if (leftColumn) {
    restricted = c.left;
    other = c.right;
    swap = false;
  } else if (rightColumn) {
    restricted = c.right;
    other = c.left;
    swap = true;
  } else {
    return 0;
  }
  if (!Valid(tree, other) || !IsRestrictionValue(tree[other].kind)) return 0;
  // The column may belong to another table, as when a third table is being handled. This must be
  // settled before the swap, which changes the tree.
  if (!SameName(tree.Text(tree[restricted].columnRef.qualifier), alias, cs)) return 0;
  if (swap) {
    ComparisonFields& f = tree[node].comparison;
    std::swap(f.left, f.right);
    f.op = Mirrored(f.op);
  }
  const ISAMTable* t = tree[table].tableRef.table;
  const std::uint16_t column = tree[restricted].columnRef.column;
  if (t == nullptr || column >= t->columnCount) return kErrInternal;
  const std::int16_t rank = t->columns[column].keyRank;
  // Stored unsigned, so -1 would become 65535, but ranks of 0 or less return before being linked
  // and the chain holds positive ranks only.
  tree[node].comparison.keyRank = static_cast<std::uint16_t>(rank);
  if (rank <= 0) return 0;
  // Before the first entry of lower rank: highest rank first, equal ranks in
  // the order found.
  NodeIndex previous = kNoNode, current = first;
  // Passing equal ranks keeps the order found: a new rank 3 entering the chain 3, 1 goes between
  // them.
  while (current != kNoNode && tree[current].comparison.keyRank >= rank) {
    previous = current;
    current = tree[current].comparison.nextRestriction;
  }
  tree[node].comparison.nextRestriction = current;
  if (previous == kNoNode) first = node;
  else tree[previous].comparison.nextRestriction = node;
  ++count;
  return 0;
}

}  // namespace

int CollectRestrictions(ParseTree& tree, int caseSensitive, NodeIndex table, NodeIndex condition,
                        std::uint16_t& count, NodeIndex& first) {
  if (!Is(tree, table, NodeKind::TableRef)) return kErrInternal;
  NodeIndex node = condition;
  // Recurses for left operands and loops along right ones, so a chain leaning right adds no stack
  // depth and comparisons are met in the order of the text.
  for (;;) {
    if (node == kNoNode) return 0;
    if (!Valid(tree, node)) return kErrInternal;
    const Node& n = tree[node];
    if (n.kind == NodeKind::BoolOp) {
      // A row may satisfy an OR through either side, so a restriction taken from one side could
      // lose rows that only the other admits.
      if (n.boolOp.op != kOpAnd) return 0;
      const NodeIndex left = n.boolOp.left, right = n.boolOp.right;
      CollectRestrictions(tree, caseSensitive, table, left, count, first);
      node = right;
      continue;
    }
    if (n.kind == NodeKind::Comparison)
      return CollectComparison(tree, caseSensitive, table, node, count, first);
    return kErrInternal;
  }
}

// The order of operands counts: ? = column gives 0. Comparisons below an OR are not swapped by
// CollectRestrictions, so they are seen here as written.
int IsColumnEqualsParam(const ParseTree& tree, NodeIndex node) {
  if (!Is(tree, node, NodeKind::Comparison)) return 0;
  const ComparisonFields& c = tree[node].comparison;
  return c.op == kOpEqual && Is(tree, c.left, NodeKind::ColumnRef) &&
                 Is(tree, c.right, NodeKind::Param)
             ? 1
             : 0;
}

int IsConjunctionOfColumnEqualsParam(const ParseTree& tree, NodeIndex node, int depth) {
  // Started at depth 1, six comparisons end with the last one tested at depth 6. A seventh would
  // need depth 7, where the loop has ended.
  for (; depth <= 6; ++depth) {
    if (IsColumnEqualsParam(tree, node)) return 1;
    if (!Is(tree, node, NodeKind::BoolOp) || tree[node].boolOp.op != kOpAnd) return 0;
    // The left side must be a single comparison, so (a AND b) AND c gives 0 while a AND (b AND c)
    // can pass.
    if (!IsColumnEqualsParam(tree, tree[node].boolOp.left)) return 0;
    node = tree[node].boolOp.right;
  }
  return 0;
}

int SameShape(const ParseTree& tree, NodeIndex a, NodeIndex b) {
  if (!Valid(tree, a) || !Valid(tree, b)) return 0;
  const Node& x = tree[a];
  const Node& y = tree[b];
  if (x.kind != y.kind) return 0;
  switch (x.kind) {
    case NodeKind::BoolOp:
      // Operands are compared by position, so a = ? AND b = ? does not match b = ? AND a = ?.
      return x.boolOp.op == y.boolOp.op && SameShape(tree, x.boolOp.left, y.boolOp.left) &&
                     SameShape(tree, x.boolOp.right, y.boolOp.right)
                 ? 1
                 : 0;
    case NodeKind::Comparison:
      return x.comparison.op == y.comparison.op &&
                     SameShape(tree, x.comparison.left, y.comparison.left) &&
                     SameShape(tree, x.comparison.right, y.comparison.right)
                 ? 1
                 : 0;
    case NodeKind::ColumnRef:
      // The qualifier is not compared. PreparePlan asks for this only with one table, where the
      // column number is enough.
      return x.columnRef.column == y.columnRef.column ? 1 : 0;
    case NodeKind::Param:
      return 1;
    default:
      return 0;
  }
}

int IsTenWayOr(const ParseTree& tree, NodeIndex condition) {
  NodeIndex disjuncts[10];
  NodeIndex node = condition;
  // Follows right operands only. Nine ORs leave the tenth term in node; an eleventh would make
  // that node an OR, which the conjunction test refuses.
  for (int i = 0; i < 9; ++i) {
    if (!Is(tree, node, NodeKind::BoolOp) || tree[node].boolOp.op != kOpOr) return 0;
    disjuncts[i] = tree[node].boolOp.left;
    node = tree[node].boolOp.right;
  }
  disjuncts[9] = node;
  // The last term is the pattern: once it is known to be a conjunction, having its shape proves
  // the same of the other nine.
  if (!IsConjunctionOfColumnEqualsParam(tree, disjuncts[9], 1)) return 0;
  for (int i = 0; i < 9; ++i)
    if (!SameShape(tree, disjuncts[i], disjuncts[9])) return 0;
  return 1;
}

int PreparePlan(ParseTree& tree, int caseSensitive) {
  const NodeIndex root = tree.root;
  if (!Valid(tree, root)) return kErrInternal;
  std::vector<NodeIndex> tables;
  NodeIndex condition = kNoNode;
  switch (tree[root].kind) {
    case NodeKind::CreateTable:
    case NodeKind::DropTable:
    case NodeKind::Insert:
    case NodeKind::Passthrough:
      return 0;
    case NodeKind::Select: {
      // Must come before restrictions are collected, since CollectComparison reads the join order
      // from the FROM list this may rearrange.
      if (int rc = OrderRuns(tree, root, caseSensitive)) return rc;
      for (NodeIndex i = tree[root].select.fromList; i != kNoNode; i = tree[i].tableListItem.next)
        tables.push_back(tree[i].tableListItem.table);
      condition = tree[root].select.where;
      break;
    }
    case NodeKind::Delete:
      tables.push_back(tree[root].del.table);
      condition = tree[root].del.where;
      break;
    case NodeKind::Update:
      tables.push_back(tree[root].update.table);
      condition = tree[root].update.where;
      break;
    default:
      return kErrInternal;
  }
  // Each table walks the whole condition with its own count and chain, starting empty. Without a
  // WHERE both stay 0 and kNoNode.
  for (NodeIndex t : tables) {
    if (!Is(tree, t, NodeKind::TableRef)) return kErrInternal;
    std::uint16_t count = 0;
    NodeIndex first = kNoNode;
    if (int rc = CollectRestrictions(tree, caseSensitive, t, condition, count, first)) return rc;
    tree[t].tableRef.restrictionCount = count;
    tree[t].tableRef.firstRestriction = first;
  }
  if (tree[root].kind != NodeKind::Select) return 0;
  // The ten-way OR access replaces the result by rows of the one table, so
  // it is not used where the rows are grouped into aggregates either.
  const SelectFields& s = tree[root].select;
  if (s.distinct == 0 && tables.size() == 1 && s.groupBy == kNoNode && s.having == kNoNode &&
      s.orderBy == kNoNode && s.implicitGroup == 0 && IsTenWayOr(tree, s.where)) {
    SelectFields& w = tree[root].select;
    w.tenWayOr = 1;
    w.sortRecordLength = 9;
    w.rowPositionOffset = 6;
  }
  return 0;
}
