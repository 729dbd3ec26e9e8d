/*
 * Checks the storage under a parse tree and the ownership of opened tables. Nodes are addressed by
 * index and strings by byte offset, so both stores can grow while links made earlier stay valid;
 * the storage tests fill them past a growth step and read the early entries again. The table tests
 * attach counted tables to TableRef nodes and watch how often the handle's deleter runs, through
 * FreeTree or through the tree's own destruction.
 */
#include "sql/parse_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "isam/isam.h"

namespace {

TEST(ParseTreeTest, NodeArrayGrowsSixteenAtATimeAndKeepsNodes) {
  ParseTree tree;
  // Slot 0 is taken by the header from the start, so the first allocated node gets index 1 and a
  // last node of 0 means nothing has been allocated.
  EXPECT_EQ(tree[0].kind, NodeKind::Header);
  EXPECT_EQ(tree.nodeCapacity(), 16u);
  EXPECT_EQ(tree.lastNode(), 0u);
  EXPECT_EQ(tree.root, kNoNode);
  EXPECT_EQ(tree.firstParam, kNoNode);

  const NodeIndex first = AllocNode(tree, NodeKind::NumberLit);
  ASSERT_EQ(first, 1u);
  tree[first].numberLit.value = 42.5;
  for (NodeIndex expected = 2; expected <= 15; ++expected)
    ASSERT_EQ(AllocNode(tree, NodeKind::NullLit), expected);
  EXPECT_EQ(tree.nodeCapacity(), 16u);
  // With the header in slot 0, nodes 1 to 15 fill the first sixteen slots; index 16 is the first
  // that needs a larger array.
  ASSERT_EQ(AllocNode(tree, NodeKind::NullLit), 16u);
  EXPECT_EQ(tree.nodeCapacity(), 32u);
  EXPECT_EQ(tree.lastNode(), 16u);
  EXPECT_EQ(tree[first].kind, NodeKind::NumberLit);
  EXPECT_EQ(tree[first].numberLit.value, 42.5);
}

TEST(ParseTreeTest, NewNodesHaveTheirCreationValues) {
  ParseTree tree;
  // Each reference is read out before the next AllocNode call, since an allocation may grow the
  // array.
  const Node& n = tree[AllocNode(tree, NodeKind::Select)];
  EXPECT_EQ(n.valueType, 0);
  EXPECT_EQ(n.sqlType, 0);
  EXPECT_EQ(n.precision, 0u);
  EXPECT_EQ(n.scale, -1);
  EXPECT_EQ(n.isNull, 1u);
  // Unset strings need kNoString because offset 0 is a real one: the first stored string gets it.
  EXPECT_EQ(n.select.sortSpec, kNoString);
  EXPECT_EQ(n.select.firstAggregate, kNoNode);
  EXPECT_EQ(n.select.distinctSpec, kNoString);
  EXPECT_EQ(n.select.sortRecordLength, 0u);
  EXPECT_EQ(n.select.implicitGroup, 0u);
  EXPECT_EQ(n.select.tenWayOr, 0u);
  const Node& def = tree[AllocNode(tree, NodeKind::ColumnDef)];
  EXPECT_EQ(def.columnDef.next, kNoNode);
  EXPECT_EQ(def.columnDef.typeIndex, 65535);
  const Node& column = tree[AllocNode(tree, NodeKind::ColumnRef)];
  EXPECT_EQ(column.columnRef.column, 65535);
  EXPECT_EQ(column.columnRef.valueBuffer, kNoString);
  EXPECT_EQ(column.columnRef.table, nullptr);
  const Node& arith = tree[AllocNode(tree, NodeKind::Arith)];
  for (StringOffset s : arith.arith.scratch) EXPECT_EQ(s, kNoString);
  const Node& table = tree[AllocNode(tree, NodeKind::TableRef)];
  EXPECT_EQ(table.tableRef.alias, kNoString);
  EXPECT_EQ(table.tableRef.firstRestriction, kNoNode);
  EXPECT_EQ(table.tableRef.firstOrderItem, kNoNode);
  const Node& comparison = tree[AllocNode(tree, NodeKind::Comparison)];
  EXPECT_EQ(comparison.comparison.nextRestriction, kNoNode);
  EXPECT_EQ(comparison.comparison.keyRank, 0);
}

TEST(ParseTreeTest, StringStoreGrowsInStepsAndKeepsOffsets) {
  ParseTree tree;
  EXPECT_EQ(tree.stringCapacity(), 0);
  // Each string takes 100 bytes with its terminating NUL: the offsets are 0 and 100, the last byte
  // used is 199, and the capacity goes from 128 to 256.
  const std::string a(99, 'a'), b(99, 'b');
  const StringOffset first = StoreString(tree, a.c_str());
  ASSERT_EQ(first, 0);
  EXPECT_EQ(tree.stringCapacity(), 128);
  const StringOffset second = StoreString(tree, b.c_str());
  ASSERT_EQ(second, 100);
  EXPECT_EQ(tree.stringCapacity(), 256);
  EXPECT_EQ(tree.lastByte, 199);
  const StringOffset big = AllocString(tree, 300);
  ASSERT_EQ(big, 200);
  EXPECT_EQ(tree.stringCapacity(), 512);  // 500 bytes used, next step of 128
  EXPECT_EQ(std::string(tree.Text(first)), a);
  EXPECT_EQ(std::string(tree.Text(second)), b);
  // Refused sizes, here zero and 65536, must leave the store as it was, so the last byte stays at
  // 499.
  EXPECT_EQ(AllocString(tree, 0), kNoString);
  EXPECT_EQ(AllocString(tree, 65536), kNoString);
  EXPECT_EQ(tree.lastByte, 499);
}

int closedTables = 0;
void CountClose(VpfTable*) { ++closedTables; }

// A table whose destruction is counted through its reader handle's deleter.
std::unique_ptr<ISAMTable> CountedTable() {
  // Both statics outlive the tables that point at them.
  static ISAMDatabase database;
  static int dummy;
  auto table = std::make_unique<ISAMTable>();
  table->database = &database;
  // The address has to be non-null for the deleter to run; CountClose never reads through it.
  table->vpfTable = {reinterpret_cast<VpfTable*>(&dummy), &CountClose};
  return table;
}

TEST(ParseTreeTest, FreeTreeClosesEveryOpenTableOnce) {
  // SELECT ... FROM t1, t2 with both tables opened as analysis would.
  ParseTree tree;
  const NodeIndex select = AllocNode(tree, NodeKind::Select);
  NodeIndex previous = kNoNode;
  for (int i = 0; i < 2; ++i) {
    const NodeIndex ref = AllocNode(tree, NodeKind::TableRef);
    const NodeIndex item = AllocNode(tree, NodeKind::TableListItem);
    tree[item].tableListItem.table = ref;
    if (previous == kNoNode)
      tree[select].select.fromList = item;
    else
      tree[previous].tableListItem.next = item;
    previous = item;
    AttachTable(tree, ref, CountedTable());
  }
  tree.root = select;
  closedTables = 0;
  FreeTree(tree);
  EXPECT_EQ(closedTables, 2);
  EXPECT_TRUE(tree.nodes.empty());
  FreeTree(tree);  // freeing again does nothing
  EXPECT_EQ(closedTables, 2);
  EXPECT_EQ(DumpTree(tree), "<freed>");
}

TEST(ParseTreeTest, UnanalysedTreeClosesNothingAndDroppedTreeClosesItsTables) {
  closedTables = 0;
  {
    ParseTree tree;
    const NodeIndex del = AllocNode(tree, NodeKind::Delete);
    tree[del].del.table = AllocNode(tree, NodeKind::TableRef);
    tree.root = del;
    FreeTree(tree);
  }
  EXPECT_EQ(closedTables, 0);
  {
    // A tree dropped without FreeTree still closes its tables.
    ParseTree tree;
    const NodeIndex del = AllocNode(tree, NodeKind::Delete);
    const NodeIndex ref = AllocNode(tree, NodeKind::TableRef);
    tree[del].del.table = ref;
    tree.root = del;
    AttachTable(tree, ref, CountedTable());
  }
  // The count was not reset after the first block, so this 1 comes from the second tree alone.
  EXPECT_EQ(closedTables, 1);
}

}  // namespace
