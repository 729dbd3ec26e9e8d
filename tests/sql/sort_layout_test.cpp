// Record layouts over hand-typed select lists, for value types the VPF
// fixture tables cannot give (NUMERIC and BINARY columns).
#include <gtest/gtest.h>

#include <string>

#include "resources/messages.h"
#include "sql/sort_layout.h"

namespace {

NodeIndex Column(ParseTree& tree, const char* name, std::int16_t valueType,
                 std::uint32_t precision) {
  // Links the new nodes by index only. The result can serve as a select item or as a GROUP BY
  // column, since it hangs from nothing until a caller stores its index.
  const NodeIndex c = AllocNode(tree, NodeKind::ColumnRef);
  const StringOffset text = StoreString(tree, name);
  tree[c].columnRef.name = text;
  tree[c].valueType = valueType;
  tree[c].precision = precision;
  return c;
}

// A SELECT over one table whose select list is the given nodes.
NodeIndex SelectOf(ParseTree& tree, const std::vector<NodeIndex>& items) {
  const NodeIndex select = AllocNode(tree, NodeKind::Select);
  // Holds the tail of the chain. The first item hangs from the SELECT itself and later ones from
  // the item before, so {a, b} keeps its order, on which the field positions in the record depend.
  NodeIndex last = kNoNode;
  for (NodeIndex item : items) {
    const NodeIndex v = AllocNode(tree, NodeKind::ValueListItem);
    tree[v].valueListItem.item = item;
    if (last == kNoNode) tree[select].select.selectList = v;
    else tree[last].valueListItem.next = v;
    last = v;
  }
  const NodeIndex from = AllocNode(tree, NodeKind::TableListItem);
  tree[from].tableListItem.table = AllocNode(tree, NodeKind::TableRef);
  tree[select].select.fromList = from;
  tree.root = select;
  return select;
}

TEST(SortLayout, DistinctOverTextAndDecimal) {
  ParseTree tree;
  const NodeIndex a = Column(tree, "a", kValueChar, 10);
  const NodeIndex b = Column(tree, "b", kValueNumeric, 5);  // NUMERIC(5,2)
  const NodeIndex select = SelectOf(tree, {a, b});
  // Must be set before the layout call, which reads the request from the tree.
  tree[select].select.distinct = 1;
  SortLayout layout;
  char errorArg[256] = "";
  ASSERT_EQ(0, LayoutSortRecords(errorArg, tree, select, layout));
  // Fields start at position 6 and one byte follows each: a takes 10 bytes from 6, so b starts at
  // 17. 17 + 7 gives the record length 24, and the DUPO key of 19 bytes runs from 6 through 24.
  EXPECT_STREQ("S(6,10,C,A,17,7,N,A)DUPO(B24,6,19)F(FIX,24)",
               tree.Text(tree[select].select.distinctSpec));
  EXPECT_EQ(24u, tree[select].select.distinctRecordLength);
  // The layout also writes each field's place back into its column node, and these values must
  // agree with the text of the spec above.
  EXPECT_EQ(17u, tree[b].columnRef.distinctPosition);
  EXPECT_EQ(7u, tree[b].columnRef.distinctWidth);
  EXPECT_EQ(kNoString, tree[select].select.sortSpec);  // no ORDER BY
}

TEST(SortLayout, BinaryColumns) {
  // A binary value sorts and is a DISTINCT key up to 255 bytes, but is never
  // a grouping column.
  ParseTree tree;
  const NodeIndex bin = Column(tree, "bin", kValueBinary, 16);
  const NodeIndex select = SelectOf(tree, {bin});
  tree[select].select.distinct = 1;
  char errorArg[256] = "";
  SortLayout layout;
  ASSERT_EQ(0, LayoutSortRecords(errorArg, tree, select, layout));
  // One field of 16 bytes from position 6 plus its following byte gives length 22, and the key
  // from 6 through 22 is 17 bytes.
  EXPECT_STREQ("S(6,16,C,A)DUPO(B22,6,17)F(FIX,22)", tree.Text(tree[select].select.distinctSpec));

  const NodeIndex group = AllocNode(tree, NodeKind::GroupItem);
  tree[group].groupItem.column = Column(tree, "bin", kValueBinary, 16);
  tree[select].select.groupBy = group;
  SortLayout grouped;
  // The column that was accepted as a DISTINCT key above is refused here, and the refusal leaves
  // the column's name in errorArg.
  EXPECT_EQ(kErrGroupColumn, LayoutGroupRecord(errorArg, tree, select, grouped));
  EXPECT_STREQ("bin", errorArg);
}

TEST(SortLayout, FieldWidths) {
  // The cases hold both sides of the 255-byte limit for text, and one step over it for binary.
  // Where fits is false, width and letter are placeholders that the loop doesn't compare.
  const struct {
    std::int16_t valueType;
    std::uint32_t precision;
    bool fits;
    std::uint32_t width;
    char letter;
  } cases[] = {
      {kValueChar, 255, true, 255, 'C'},   {kValueChar, 256, false, 0, 0},
      {kValueBinary, 256, false, 0, 0},    {kValueNumeric, 5, true, 7, 'N'},
      {kValueInteger, 10, true, 8, 'E'},   {kValueDouble, 15, true, 8, 'E'},
      {kValueDate, 10, true, 10, 'C'},     {kValueTime, 8, true, 8, 'C'},
      {kValueTimestamp, 23, true, 23, 'C'}, {kValueUnknown, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    Node n;
    InitNode(n, NodeKind::ColumnRef);
    n.valueType = c.valueType;
    n.precision = c.precision;
    std::uint32_t width = 0;
    char letter = 0;
    // ASSERT leaves the whole test at the first mismatch, so the type and precision are streamed
    // to tell which case stopped the loop.
    ASSERT_EQ(c.fits, FieldWidth(n, width, letter)) << c.valueType << " " << c.precision;
    if (c.fits) {
      EXPECT_EQ(c.width, width) << c.valueType;
      EXPECT_EQ(c.letter, letter) << c.valueType;
    }
  }
}

}  // namespace
