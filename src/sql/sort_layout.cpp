// Record layouts and sort specifications of a SELECT.
#include "sql/sort_layout.h"

#include <string>

#include "resources/messages.h"
#include "sql/lexer.h"

namespace {

// Gives the text for an error argument. Only a column reference that has a name yields it; an
// aggregate, an arithmetic node or an unnamed column gives the fixed placeholder.
const char* ItemName(const ParseTree& tree, NodeIndex item) {
  const Node& n = tree[item];
  if (n.kind == NodeKind::ColumnRef && n.columnRef.name != kNoString)
    return tree.Text(n.columnRef.name);
  return "<expression>";
}

// Appends one "position,width,letter,order" key. The last character decides on the comma, so spec
// must already end in the opening parenthesis or in a key. From "S(" the keys (1,8,E) and
// (10,10,C) descending make "S(1,8,E,A,10,10,C,D".
void AppendKey(std::string& spec, std::uint32_t position, std::uint32_t width, char letter,
               bool descending) {
  if (spec.back() != '(') spec += ',';
  spec += std::to_string(position);
  spec += ',';
  spec += std::to_string(width);
  spec += ',';
  spec += letter;
  spec += ',';
  spec += descending ? 'D' : 'A';
}

// Turns the store's kNoString result into kErrMemory, so callers can pass the code on and write
// the offset into the Select node only after success.
int Store(ParseTree& tree, const std::string& text, StringOffset& offset) {
  offset = StoreString(tree, text.c_str());
  return offset == kNoString ? kErrMemory : 0;
}

std::uint32_t TableCount(const ParseTree& tree, NodeIndex list) {
  std::uint32_t count = 0;
  for (NodeIndex i = list; i != kNoNode; i = tree[i].tableListItem.next) ++count;
  return count;
}

// Each aggregate of the SELECT's chain in order takes the next place.
void PlaceAggregates(ParseTree& tree, NodeIndex first, std::uint32_t& p) {
  for (NodeIndex a = first; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    AggregateFields& f = tree[a].aggregate;
    f.groupPosition = p;
    // The width is read here, not worked out, so it must already be set on the node; the extra
    // byte is the null indicator.
    p += f.groupWidth + 1;
  }
}

int SortSpecification(char* errorArg, ParseTree& tree, NodeIndex select, SortLayout& layout) {
  const SelectFields s = tree[select].select;
  const bool grouped = s.groupBy != kNoNode || s.implicitGroup != 0;
  // An alias of the running position: the sort keys continue right behind the group record, and
  // the caller sees every advance.
  std::uint32_t& p = layout.position;
  std::string spec = "S(";
  for (NodeIndex i = s.orderBy; i != kNoNode; i = tree[i].orderItem.next) {
    const OrderItemFields item = tree[i].orderItem;
    const Node& key = tree[item.item];
    std::uint32_t width = 0;
    char letter = 'C';
    const bool fits = FieldWidth(key, width, letter);
    // With GROUP BY, a column key already has its field in the group record. The key points there,
    // so it neither moves the position nor counts again towards the limit.
    if (s.groupBy != kNoNode && key.kind == NodeKind::ColumnRef) {
      if (!fits) {
        SetErrorArg(errorArg, ItemName(tree, item.item));
        return kErrOrderColumn;
      }
      AppendKey(spec, key.columnRef.groupPosition, key.columnRef.groupWidth, letter,
                item.descending != 0);
      continue;
    }
    // The count includes the GROUP BY columns: after 18 of them two more keys fit and the third
    // fails. This test comes before the type test, so a key beyond the limit reports the limit.
    if (++layout.keyCount > kMaxSortKeys) {
      SetErrorArg(errorArg, "");
      return kErrOrderTooMany;
    }
    if (!fits) {
      SetErrorArg(errorArg, ItemName(tree, item.item));
      return kErrOrderColumn;
    }
    AppendKey(spec, p, width, letter, item.descending != 0);
    p += width + 1;
  }
  // Must be taken before row positions or aggregates are added, as it marks the last byte of the
  // keys, null indicator included.
  tree[select].select.sortKeyEnd = p - 1;
  if (!grouped) {
    tree[select].select.rowPositionOffset = p;
    p += 4 * TableCount(tree, s.fromList);
  } else {
    PlaceAggregates(tree, s.firstAggregate, p);
  }
  // For an ungrouped SELECT from one table, ordered by an integer and then a CHAR(10) descending,
  // the keys end at byte 20, the row position takes 21 to 24 and the text is
  // "S(1,8,E,A,10,10,C,D)F(FIX,24)".
  spec += ")F(FIX,";
  spec += std::to_string(p - 1);
  spec += ')';
  StringOffset offset;
  if (int rc = Store(tree, spec, offset)) return rc;
  tree[select].select.sortSpec = offset;
  tree[select].select.sortRecordLength = p - 1;
  return 0;
}

// The DISTINCT record: a 5-byte row ordinal, then one key field per select
// item that varies from row to row (columns, expressions, aggregates).
//
// A select list without such an item (SELECT DISTINCT 1, 'x' ...) yields rows
// that are all alike. The DISTINCT writer then puts the 3 bytes "LEM" behind
// the ordinal, so the record is 8 bytes long and every record holds the same
// bytes at 6 to 8. Those 3 bytes are made the one key and the duplicate
// window: "S(6,3,C,A)DUPO(B8,6,3)F(FIX,8)". Every record after the first is
// then a duplicate and exactly one row remains. (Keying on bytes 1 to 3, the
// ordinal, would keep one row per ordinal instead.)
int DistinctSpecification(char* errorArg, ParseTree& tree, NodeIndex select) {
  constexpr std::uint32_t kOrdinalWidth = 5;
  constexpr std::uint32_t kFillerWidth = 3;  // "LEM"
  std::uint32_t q = kOrdinalWidth + 1;
  int keys = 0;
  std::string spec = "S(";
  for (NodeIndex i = tree[select].select.selectList; i != kNoNode;
       i = tree[i].valueListItem.next) {
    const NodeIndex item = tree[i].valueListItem.item;
    Node& n = tree[item];
    if (n.kind != NodeKind::ColumnRef && n.kind != NodeKind::Arith &&
        n.kind != NodeKind::Aggregate)
      continue;
    // DISTINCT counts its own keys from zero, apart from the layout's count for GROUP BY and ORDER
    // BY.
    if (++keys > kMaxSortKeys) {
      SetErrorArg(errorArg, "");
      return kErrOrderTooMany;
    }
    std::uint32_t width = 0;
    char letter = 'C';
    if (!FieldWidth(n, width, letter)) {
      SetErrorArg(errorArg, ItemName(tree, item));
      return kErrOrderColumn;
    }
    if (n.kind == NodeKind::ColumnRef) {
      n.columnRef.distinctPosition = q;
      n.columnRef.distinctWidth = width;
    } else if (n.kind == NodeKind::Arith) {
      n.arith.distinctPosition = q;
      n.arith.distinctWidth = width;
    } else {
      n.aggregate.distinctPosition = q;
      n.aggregate.distinctWidth = width;
    }
    AppendKey(spec, q, width, letter, false);
    q += width + 1;
  }
  std::uint32_t n = q - 1;
  if (keys == 0) {
    AppendKey(spec, kOrdinalWidth + 1, kFillerWidth, 'C', false);
    n = kOrdinalWidth + kFillerWidth;
  }
  // For an integer and a CHAR(5) the fields start at 6 and 15 and the record is 20 bytes:
  // "S(6,8,E,A,15,5,C,A)DUPO(B20,6,15)F(FIX,20)". The duplicate window starts behind the ordinal,
  // which would otherwise make equal rows differ.
  spec += ")DUPO(B";
  spec += std::to_string(n);
  spec += ",6,";
  spec += std::to_string(static_cast<std::uint32_t>(n - kOrdinalWidth));
  spec += ")F(FIX,";
  spec += std::to_string(n);
  spec += ')';
  StringOffset offset;
  if (int rc = Store(tree, spec, offset)) return rc;
  tree[select].select.distinctSpec = offset;
  tree[select].select.distinctRecordLength = n;
  return 0;
}

}  // namespace

// On false, width and letter keep the values the caller gave them.
bool FieldWidth(const Node& node, std::uint32_t& width, char& letter) {
  switch (node.valueType) {
    case kValueChar:
    case kValueBinary:
      if (node.precision > 255) return false;
      width = node.precision;
      letter = 'C';
      return true;
    case kValueNumeric:
      // Two more than the digits, for a sign and a decimal point: -123.45 as DECIMAL(5,2) takes 7
      // characters.
      width = node.precision + 2;
      letter = 'N';
      return true;
    case kValueInteger:
    case kValueDouble:
      width = 8;
      letter = 'E';
      return true;
    case kValueDate:
      width = 10;
      letter = 'C';
      return true;
    case kValueTime:
      width = 8;
      letter = 'C';
      return true;
    case kValueTimestamp:
      width = 23;
      letter = 'C';
      return true;
    default:
      return false;
  }
}

// Runs before LayoutSortRecords with the same layout, which carries the position and key count
// over. An integer and a CHAR(10) column get positions 1 and 10 and leave the position at 21.
int LayoutGroupRecord(char* errorArg, ParseTree& tree, NodeIndex select, SortLayout& layout) {
  for (NodeIndex i = tree[select].select.groupBy; i != kNoNode; i = tree[i].groupItem.next) {
    if (++layout.keyCount > kMaxSortKeys) {
      SetErrorArg(errorArg, "");
      return kErrGroupTooMany;
    }
    const NodeIndex column = tree[i].groupItem.column;
    Node& n = tree[column];
    std::uint32_t width = 0;
    char letter = 'C';
    // Binary is refused here although FieldWidth accepts it, so it can be an ORDER BY or DISTINCT
    // field but not a group column.
    if (n.valueType == kValueBinary || !FieldWidth(n, width, letter)) {
      SetErrorArg(errorArg, ItemName(tree, column));
      return kErrGroupColumn;
    }
    n.columnRef.groupPosition = layout.position;
    n.columnRef.groupWidth = width;
    layout.position += width + 1;
  }
  return 0;
}

int LayoutSortRecords(char* errorArg, ParseTree& tree, NodeIndex select, SortLayout& layout) {
  const SelectFields s = tree[select].select;
  if (s.orderBy != kNoNode) {
    if (int rc = SortSpecification(errorArg, tree, select, layout)) return rc;
  } else if (s.implicitGroup != 0) {
    // Without sort keys the aggregates start at the current position; a single one of width 8 at
    // position 1 gives a record of 9 bytes, its null indicator included.
    PlaceAggregates(tree, s.firstAggregate, layout.position);
    tree[select].select.sortRecordLength = layout.position - 1;
  }
  // The DISTINCT record is separate from the sort record and starts again at byte 1, so the layout
  // is not passed on.
  if (s.distinct != 0) return DistinctSpecification(errorArg, tree, select);
  return 0;
}
