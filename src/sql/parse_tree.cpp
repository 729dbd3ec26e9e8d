// Node array and string store of the parse tree.
#include "sql/parse_tree.h"

#include <cstring>
#include <limits>
#include <new>

#include "isam/isam.h"

// Holds a statement as an array of nodes linked by index and a byte store whose strings are known
// by offset, so both can move while growing without breaking a link. The constructor puts the
// Header at index 0; AllocNode and AllocString append, and report a lack of room as kNoNode or
// kNoString. AttachTable gives a TableRef node an open table as a raw pointer, which destroying
// the vector would not close, so the destructor and FreeTree first walk the links from the Header.
// IndexSelectList must run before SelectListItem and SelectListLength can answer for a select
// list.
ParseTree::ParseTree(ISAMDatabase* db) : database(db) {
  nodes.reserve(kNodeStep);
  Node header;
  InitNode(header, NodeKind::Header);
  nodes.push_back(header);
}

ParseTree::~ParseTree() { ReleaseTables(*this, 0); }

// Zeroes the whole node, then sets the links of its kind to kNoNode and its offsets to kNoString,
// because 0 is valid for both: node 0 is the Header and offset 0 the first string. A link left at
// 0 would send Release back to the Header and from there round the tree without end. A new kind
// with links therefore needs a case here as well as one in Release.
void InitNode(Node& node, NodeKind kind) {
  std::memset(&node, 0, sizeof node);
  node.kind = kind;
  node.scale = kNoScale;
  node.isNull = 1;
  switch (kind) {
    case NodeKind::CreateTable:
      node.createTable.name = kNoString;
      node.createTable.firstColumn = kNoNode;
      break;
    case NodeKind::DropTable:
      node.dropTable.name = kNoString;
      break;
    case NodeKind::Select: {
      SelectFields& s = node.select;
      s.selectList = s.fromList = s.where = s.groupBy = s.having = s.orderBy = kNoNode;
      s.sortSpec = kNoString;
      s.firstAggregate = kNoNode;
      s.distinctSpec = kNoString;
      break;
    }
    case NodeKind::Insert:
      node.insert.table = node.insert.columnList = node.insert.valueList = kNoNode;
      break;
    case NodeKind::Delete:
      node.del.table = node.del.where = kNoNode;
      break;
    case NodeKind::Update:
      node.update.table = node.update.firstAssignment = node.update.where = kNoNode;
      break;
    case NodeKind::TableListItem:
      node.tableListItem.table = node.tableListItem.next = kNoNode;
      break;
    case NodeKind::ValueListItem:
      node.valueListItem.item = node.valueListItem.next = kNoNode;
      node.valueListItem.alias = kNoString;
      break;
    case NodeKind::ColumnListItem:
      node.columnListItem.column = node.columnListItem.next = kNoNode;
      break;
    case NodeKind::OrderItem:
      node.orderItem.item = node.orderItem.next = kNoNode;
      break;
    case NodeKind::GroupItem:
      node.groupItem.column = node.groupItem.next = kNoNode;
      break;
    case NodeKind::Assignment:
      node.assignment.column = node.assignment.value = node.assignment.next = kNoNode;
      break;
    case NodeKind::ColumnDef:
      node.columnDef.name = node.columnDef.typeName = kNoString;
      node.columnDef.next = kNoNode;
      node.columnDef.typeIndex = 65535;
      break;
    case NodeKind::BoolOp:
      node.boolOp.left = node.boolOp.right = kNoNode;
      break;
    case NodeKind::Comparison:
      node.comparison.left = node.comparison.right = kNoNode;
      node.comparison.nextRestriction = kNoNode;
      break;
    case NodeKind::Arith:
      node.arith.left = node.arith.right = kNoNode;
      for (StringOffset& s : node.arith.scratch) s = kNoString;
      break;
    case NodeKind::Aggregate:
      node.aggregate.argument = kNoNode;
      node.aggregate.valueBuffer = kNoString;
      node.aggregate.nextAggregate = kNoNode;
      break;
    case NodeKind::TableRef:
      node.tableRef.name = node.tableRef.alias = kNoString;
      node.tableRef.firstRestriction = kNoNode;
      node.tableRef.firstOrderItem = kNoNode;
      node.tableRef.exactRestriction = kNoNode;
      break;
    case NodeKind::ColumnRef:
      node.columnRef.qualifier = node.columnRef.name = kNoString;
      node.columnRef.column = 65535;
      node.columnRef.valueBuffer = kNoString;
      break;
    case NodeKind::StringLit:
      node.stringLit.text = kNoString;
      break;
    case NodeKind::NumberLit:
      node.numberLit.text = kNoString;
      break;
    case NodeKind::Param:
      node.param.next = kNoNode;
      node.param.valueBuffer = kNoString;
      break;
    default:
      break;
  }
}

// Appends a node and returns its index. The array may move, so a Node reference or pointer taken
// before the call must not be used after it; keep the index instead.
NodeIndex AllocNode(ParseTree& tree, NodeKind kind) {
  // An empty array, as FreeTree leaves it, has no Header, and a node added now would take index 0.
  // The upper limit keeps real indexes below kNoNode, which Valid relies on to reject that value.
  if (tree.nodes.empty() || tree.nodes.size() >= kNoNode - kNodeStep) return kNoNode;
  try {
    // Grows in whole steps of kNodeStep nodes, but by at least the current
    // capacity each time: a fixed step alone copies the array once per 16
    // nodes and makes a long statement quadratic to parse.
    if (tree.nodes.size() >= tree.nodes.capacity()) {
      const std::size_t capacity = tree.nodes.capacity();
      // A failed reserve leaves the existing nodes as they were, so the caller gets kNoNode and
      // the tree can still be released.
      tree.nodes.reserve(capacity + (capacity > kNodeStep ? capacity : kNodeStep));
    }
    Node node;
    InitNode(node, kind);
    tree.nodes.push_back(node);
  } catch (const std::bad_alloc&) {
    return kNoNode;
  } catch (const std::length_error&) {
    return kNoNode;
  }
  return static_cast<NodeIndex>(tree.nodes.size() - 1);
}

// Claims size bytes behind lastByte and returns the offset of the first. Growth may move the
// store, so pointers from an earlier Text call do not outlast this one. Single strings are not
// given back; FreeTree drops them together.
StringOffset AllocString(ParseTree& tree, std::int32_t size) {
  if (size <= 0 || size > 65535) return kNoString;
  const std::int64_t first = static_cast<std::int64_t>(tree.lastByte) + 1;
  const std::int64_t end = first + size;
  // Leaves one kStringStep of headroom, so that rounding the capacity up to a whole step below
  // still fits 32 bits.
  if (end > std::numeric_limits<std::int32_t>::max() - kStringStep) return kNoString;
  std::int64_t capacity = tree.stringCapacity();
  if (end > capacity) {
    if (capacity == 0) capacity = kStringStep;
    while (capacity < end) capacity += kStringStep;
    try {
      tree.strings.resize(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
      return kNoString;
    } catch (const std::length_error&) {
      return kNoString;
    }
  }
  // Moved only once the space exists, so a failed resize changes nothing. From lastByte -1, a
  // request for 6 bytes returns offset 0 and sets lastByte to 5; the next, for 3 bytes, returns 6
  // and sets it to 8.
  tree.lastByte = static_cast<std::int32_t>(end - 1);
  return static_cast<StringOffset>(first);
}

// Copies text with its NUL, so the longest that fits has 65534 characters. The text must not lie
// in the store itself, since AllocString may move the store before the copy.
StringOffset StoreString(ParseTree& tree, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length >= 65535) return kNoString;
  const StringOffset offset = AllocString(tree, static_cast<std::int32_t>(length + 1));
  if (offset != kNoString) std::memcpy(tree.Text(offset), text, length + 1);
  return offset;
}

// Takes ownership of table for the node, closing the one it held before. A null table just leaves
// the node without one.
void AttachTable(ParseTree& tree, NodeIndex tableRef, std::unique_ptr<ISAMTable> table) {
  TableRefFields& ref = tree[tableRef].tableRef;
  if (ref.table != nullptr) {
    std::unique_ptr<ISAMTable> old(ref.table);
    ref.table = nullptr;
    ISAMCloseTable(old);
  }
  ref.table = table.release();
}

namespace {

// False for kNoNode, which ends the loop in Release, and for index 0 once FreeTree has emptied the
// array, which makes a later destructor call harmless.
bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

// Walks operands by recursion and the link that makes long chains (list
// "next" links, the left operand of left-grouping arithmetic, the right
// operand of right-grouping AND/OR) by iteration, so the depth of recursion
// is that of the parenthesis nesting only.
void Release(ParseTree& tree, NodeIndex node) {
  while (Valid(tree, node)) {
    Node& n = tree[node];
    NodeIndex next = kNoNode;
    switch (n.kind) {
      case NodeKind::Header:
        Release(tree, tree.root);
        // Parameters are walked as a list of their own only when passthroughParams is set;
        // otherwise they are met just as operands below root.
        if (tree.passthroughParams) next = tree.firstParam;
        break;
      case NodeKind::CreateTable:
        next = n.createTable.firstColumn;
        break;
      case NodeKind::Select: {
        const SelectFields s = n.select;
        Release(tree, s.selectList);
        Release(tree, s.fromList);
        Release(tree, s.where);
        Release(tree, s.groupBy);
        Release(tree, s.having);
        next = s.orderBy;
        break;
      }
      case NodeKind::Insert: {
        const InsertFields s = n.insert;
        Release(tree, s.table);
        Release(tree, s.columnList);
        next = s.valueList;
        break;
      }
      case NodeKind::Delete: {
        const DeleteFields s = n.del;
        Release(tree, s.table);
        next = s.where;
        break;
      }
      case NodeKind::Update: {
        const UpdateFields s = n.update;
        Release(tree, s.table);
        Release(tree, s.firstAssignment);
        next = s.where;
        break;
      }
      case NodeKind::TableListItem:
        Release(tree, n.tableListItem.table);
        next = tree[node].tableListItem.next;
        break;
      case NodeKind::ValueListItem:
        Release(tree, n.valueListItem.item);
        next = tree[node].valueListItem.next;
        break;
      case NodeKind::ColumnListItem:
        Release(tree, n.columnListItem.column);
        next = tree[node].columnListItem.next;
        break;
      case NodeKind::OrderItem:
        Release(tree, n.orderItem.item);
        next = tree[node].orderItem.next;
        break;
      case NodeKind::GroupItem:
        Release(tree, n.groupItem.column);
        next = tree[node].groupItem.next;
        break;
      case NodeKind::Assignment: {
        const AssignmentFields s = n.assignment;
        Release(tree, s.column);
        Release(tree, s.value);
        next = s.next;
        break;
      }
      case NodeKind::ColumnDef:
        next = n.columnDef.next;
        break;
      case NodeKind::BoolOp: {
        const BoolOpFields s = n.boolOp;
        Release(tree, s.left);
        next = s.right;
        break;
      }
      case NodeKind::Comparison: {
        const ComparisonFields s = n.comparison;
        Release(tree, s.left);
        next = s.right;
        break;
      }
      // For a + b + c, grouped as (a + b) + c, the call handles c and the loop goes on with a + b,
      // then handles b and ends at a.
      case NodeKind::Arith: {
        const ArithFields s = n.arith;
        Release(tree, s.right);
        next = s.left;
        break;
      }
      case NodeKind::Aggregate:
        next = n.aggregate.argument;
        break;
      // The node's firstRestriction, firstOrderItem and exactRestriction are not followed, nor is
      // nextRestriction of a Comparison or nextAggregate of an Aggregate. A table reachable only
      // over such links would stay open.
      case NodeKind::TableRef:
        if (n.tableRef.table != nullptr) {
          std::unique_ptr<ISAMTable> table(n.tableRef.table);
          // Cleared before the close, so that a second walk over the same node finds null and does
          // not close the table twice.
          n.tableRef.table = nullptr;
          ISAMCloseTable(table);
        }
        break;
      case NodeKind::Param:
        next = n.param.next;
        break;
      default:
        break;
    }
    node = next;
  }
}

}  // namespace

// Closes the tables below node but keeps the nodes; 0 covers the whole statement and kNoNode does
// nothing.
void ReleaseTables(ParseTree& tree, NodeIndex node) { Release(tree, node); }

// The tables go first, since the walk needs the nodes, root, firstParam and passthroughParams that
// are reset afterwards. The Header goes too, so AllocNode returns kNoNode from then on; database
// is kept.
void FreeTree(ParseTree& tree) {
  ReleaseTables(tree, 0);
  // Assigning an empty vector gives the memory back, where clear() would keep the capacity.
  tree.strings = std::vector<char>();
  tree.nodes = std::vector<Node>();
  tree.selectItems = std::vector<NodeIndex>();
  tree.columnNames.clear();
  tree.lastByte = -1;
  tree.root = kNoNode;
  tree.firstParam = kNoNode;
  tree.passthroughParams = 0;
}

// Copies the chain of ValueListItem nodes into an array, so that an item is found by position
// without following the links. It is a snapshot: run it again after the list changes. No root, or
// a root other than Select, gives an empty index and still counts as success.
bool IndexSelectList(ParseTree& tree) {
  tree.selectItems.clear();
  if (tree.root == kNoNode || tree[tree.root].kind != NodeKind::Select) return true;
  try {
    for (NodeIndex i = tree[tree.root].select.selectList; i != kNoNode;
         i = tree[i].valueListItem.next)
      tree.selectItems.push_back(i);
  } catch (const std::bad_alloc&) {
    // Drops the part already collected, so that a shortened list is not taken for the whole one.
    tree.selectItems.clear();
    return false;
  }
  return true;
}

// Positions count from 1: with list nodes 5, 9 and 12, position 2 returns 9, while 0 and 4 return
// kNoNode. The result is the ValueListItem, not the expression it holds.
NodeIndex SelectListItem(const ParseTree& tree, std::uint32_t position) {
  if (position == 0 || position > tree.selectItems.size()) return kNoNode;
  return tree.selectItems[position - 1];
}

// Counts the indexed items, so it is 0 until IndexSelectList has run and again after FreeTree.
std::uint32_t SelectListLength(const ParseTree& tree) {
  return static_cast<std::uint32_t>(tree.selectItems.size());
}
