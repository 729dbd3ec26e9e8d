// Sort files, DISTINCT files and the OR-union, and reading values back.
#include "exec/sort_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/distinct_keys.h"
#include "exec/execute.h"
#include "exec/grouping.h"
#include "exec/result_file.h"
#include "exec/sort.h"
#include "isam/isam.h"
#include "platform/env.h"
#include "platform/threads.h"
#include "resources/messages.h"
#include "sql/plan.h"
#include "sql/sort_layout.h"

using exec::RecordWriter;
using exec::TempFile;

namespace {

constexpr char kOrdinalDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::uint32_t kOrdinalBase = 62;

// Memory for the groups GROUP BY folds (their table, records and sort),
// and for merging the runs of them it spills past it.
constexpr std::size_t kGroupMemory = 32u << 20;

// Grouped rows handed to the group table at once.
constexpr std::size_t kGroupBatch = 32;

// Memory for the keys DISTINCT remembers before its sort.
constexpr std::size_t kDistinctMemory = 32u << 20;

// OR-union record: ordinal, then the 4-byte row position.
constexpr std::uint32_t kUnionRecordLength = kOrdinalWidth + 4;

// SQL types whose texts lose their trailing blanks when read back.
constexpr std::int16_t kSqlVarchar = 12;
constexpr std::int16_t kSqlLongVarchar = -1;

bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

int Posted(ExecContext& cx, ISAMTable& table, int code) {
  ISAMErrorMessage(table.database ? *table.database : cx.database, cx.errorText);
  return code;
}

Node* SelectNode(ParseTree& tree) {
  if (!Valid(tree, tree.root) || tree[tree.root].kind != NodeKind::Select) return nullptr;
  return &tree[tree.root];
}

ISAMTable* ItemTable(ParseTree& tree, NodeIndex item) {
  if (!Valid(tree, item) || tree[item].kind != NodeKind::TableListItem) return nullptr;
  const NodeIndex ref = tree[item].tableListItem.table;
  if (!Valid(tree, ref) || tree[ref].kind != NodeKind::TableRef) return nullptr;
  return tree[ref].tableRef.table;
}

// The ordinal sort that puts DISTINCT and OR-union records back into the
// order in which their rows were read.
std::string OrdinalSpec(std::uint32_t recordLength) {
  return "S(1," + std::to_string(kOrdinalWidth) + ",C,A)F(FIX," + std::to_string(recordLength) +
         ")";
}

// A value as the field of an aggregate's argument: an INTEGER or DOUBLE
// aggregate of a NUMERIC argument keeps the argument as a double.
Node AggregateArgument(const ParseTree& tree, const Node& aggregate, const Node& argument) {
  Node v = argument;
  const bool toDouble =
      aggregate.valueType == kValueInteger || aggregate.valueType == kValueDouble;
  if (toDouble && argument.valueType == kValueNumeric) {
    if (!argument.isNull) {
      const char* text = ValueText(tree, argument);
      v.value.number = DecimalTextToDouble(text, std::strlen(text));
    }
    v.valueType = aggregate.valueType;
  }
  return v;
}

// A NULL of the aggregate's own type, for the one record of an implicit
// group over no rows.
Node NullOf(const Node& aggregate) {
  Node v = aggregate;
  v.isNull = 1;
  std::memset(&v.value, 0, sizeof v.value);
  return v;
}

// A text value's field of width bytes and its null byte, as the text's
// evaluation would encode it: the text cut at the width and at a zero byte,
// blanks after.
inline void TextField(std::string_view text, bool null, std::uint32_t width, unsigned char* field) {
  std::size_t n = 0;
  const std::size_t most = null ? 0 : std::min<std::size_t>(text.size(), width);
  if (width <= 16) {
    // A short field byte by byte: cheaper than the calls of copying and
    // filling a few bytes.
    for (; n < most && text[n] != '\0'; ++n) field[n] = static_cast<unsigned char>(text[n]);
    for (std::size_t k = n; k < width; ++k) field[k] = ' ';
  } else {
    if (most != 0) {
      const void* zero = std::memchr(text.data(), '\0', most);
      n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()) : most;
      std::memcpy(field, text.data(), n);
    }
    std::memset(field + n, ' ', width - n);
  }
  field[width] = null ? 'N' : ' ';
}

// ISAM type codes (the ODBC C type numbers) of values read straight from a
// table: into DISTINCT keys, GROUP BY records and the values an ORDER BY
// record carries.
constexpr std::int16_t kIsamText = 1;
constexpr std::int16_t kIsamDouble = 8;

// How a column's field of width bytes in a sort or DISTINCT record is read
// straight from its table, as the column's evaluation and EncodeField would
// write it: a CHAR column as wide as its precision (kDirectText), a number
// column 8 bytes wide (kDirectNumber); else it is evaluated (kEvaluate).
constexpr int kEvaluate = 0, kDirectText = 1, kDirectNumber = 2;
int DirectForm(const Node& n, std::uint32_t width) {
  if (n.kind != NodeKind::ColumnRef || n.columnRef.groupColumn || n.columnRef.table == nullptr)
    return kEvaluate;
  if (n.valueType == kValueChar && width == n.precision) return kDirectText;
  if ((n.valueType == kValueInteger || n.valueType == kValueDouble) && width == 8) return kDirectNumber;
  return kEvaluate;
}

// The field of width bytes (and its null byte) of a column of the current
// row read straight from its table, as its evaluation and EncodeField would
// write it: a number column 8 bytes wide, or a CHAR column as wide as its
// precision. False, nothing written, where that does not hold or the read
// fails (the evaluation then reads the value and reports a failure).
bool DirectField(ExecContext& cx, NodeIndex index, std::uint32_t width, unsigned char* field) {
  ParseTree& tree = cx.tree;
  if (cx.tempHoldsRows || !Valid(tree, index)) return false;
  Node& n = tree[index];
  const int form = DirectForm(n, width);
  if (form == kEvaluate) return false;
  ISAMTable& table = *n.columnRef.table;
  const auto column = static_cast<std::int16_t>(n.columnRef.column);
  if (form == kDirectNumber) {
    std::int32_t got = -1;
    double value = 0.0;
    if (ISAMGetData(table, column, 0, kIsamDouble, &value, 8, &got) != 0) return false;
    n.isNull = got == -1 ? 1 : 0;
    n.value.number = value;
    if (n.isNull) value = 0.0;
    std::memcpy(field, &value, 8);
    field[8] = n.isNull ? 'N' : ' ';
    return true;
  }
  std::string_view text;
  bool null = false;
  if (ISAMPeekText(table, column, text, null) != 0) return false;
  TextField(text, null, width, field);
  return true;
}

// Writes the record of the current row of a sort file.
int SortRecord(ExecContext& cx, const SelectFields& s, unsigned char* record) {
  ParseTree& tree = cx.tree;
  if (!s.implicitGroup) {
    if (s.groupBy != kNoNode) {
      for (NodeIndex g = s.groupBy; g != kNoNode; g = tree[g].groupItem.next) {
        if (!Valid(tree, g) || tree[g].kind != NodeKind::GroupItem) return kErrInternal;
        const NodeIndex column = tree[g].groupItem.column;
        if (Valid(tree, column) && tree[column].kind == NodeKind::ColumnRef &&
            DirectField(cx, column, tree[column].columnRef.groupWidth,
                        record + tree[column].columnRef.groupPosition - 1))
          continue;
        if (int rc = Evaluate(cx, column)) return rc;
        const Node& c = tree[column];
        if (int rc = EncodeField(tree, c, c.columnRef.groupWidth,
                                 record + c.columnRef.groupPosition - 1))
          return rc;
      }
    } else {
      // The ORDER BY keys lie one after another from the record's start.
      std::uint32_t p = 1;
      for (NodeIndex o = s.orderBy; o != kNoNode; o = tree[o].orderItem.next) {
        if (!Valid(tree, o) || tree[o].kind != NodeKind::OrderItem) return kErrInternal;
        const NodeIndex item = tree[o].orderItem.item;
        if (!Valid(tree, item)) return kErrInternal;
        // A number column of the row is read from its table straight into
        // its field, as EvaluateNumberColumn and EncodeField would give it
        // (no result file carries values while the sort file is made).
        Node& key = tree[item];
        const bool number = key.kind == NodeKind::ColumnRef && key.columnRef.table != nullptr &&
                            !key.columnRef.groupColumn && !cx.tempHoldsRows &&
                            (key.valueType == kValueInteger || key.valueType == kValueDouble);
        if (number) {
          constexpr std::int16_t kAsDouble = 8;  // the ISAM type code of a double
          ISAMTable& table = *key.columnRef.table;
          std::int32_t got = -1;
          if (int rc = ISAMGetData(table, static_cast<std::int16_t>(key.columnRef.column), 0,
                                   kAsDouble, &key.value.number, 8, &got))
            return Posted(cx, table, rc);
          key.isNull = got == -1 ? 1 : 0;
          const double value = key.isNull ? 0.0 : key.value.number;
          std::memcpy(record + p - 1, &value, 8);
          record[p - 1 + 8] = key.isNull ? 'N' : ' ';
          p += 9;
          continue;
        }
        if (int rc = Evaluate(cx, item)) return rc;
        std::uint32_t width = 0;
        char letter = 'C';
        if (!FieldWidth(tree[item], width, letter)) return kErrInternal;
        if (int rc = EncodeField(tree, tree[item], width, record + p - 1)) return rc;
        p += width + 1;
      }
    }
  }
  for (NodeIndex a = s.firstAggregate; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    if (!Valid(tree, a) || tree[a].kind != NodeKind::Aggregate) return kErrInternal;
    const AggregateFields f = tree[a].aggregate;
    unsigned char* field = record + f.groupPosition - 1;
    if (f.function == kAggCount || f.argument == kNoNode) {
      const double one = 1.0;
      std::memcpy(field, &one, 8);
      field[8] = ' ';
      continue;
    }
    if (DirectField(cx, f.argument, f.groupWidth, field)) continue;
    if (int rc = Evaluate(cx, f.argument)) return rc;
    const Node& argument = tree[f.argument];
    const bool toDouble =
        (tree[a].valueType == kValueInteger || tree[a].valueType == kValueDouble) &&
        argument.valueType == kValueNumeric;
    // Only a converted argument needs a node of its own.
    const int rc = toDouble
                       ? EncodeField(tree, AggregateArgument(tree, tree[a], argument), f.groupWidth,
                                     field)
                       : EncodeField(tree, argument, f.groupWidth, field);
    if (rc != 0) return rc;
  }
  if (s.groupBy == kNoNode && !s.implicitGroup) {
    unsigned char* position = record + s.rowPositionOffset - 1;
    for (NodeIndex i = s.fromList; i != kNoNode; i = tree[i].tableListItem.next) {
      ISAMTable* table = ItemTable(tree, i);
      if (table == nullptr) return kErrInternal;
      std::uint32_t bookmark = 0;
      if (int rc = ISAMGetBookmark(*table, &bookmark)) return Posted(cx, *table, rc);
      std::memcpy(position, &bookmark, 4);
      position += 4;
    }
  }
  return 0;
}

// The one record of an implicit group over no rows: COUNT 0, the other
// aggregates NULL.
int EmptyGroupRecord(ExecContext& cx, const SelectFields& s, unsigned char* record) {
  ParseTree& tree = cx.tree;
  for (NodeIndex a = s.firstAggregate; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    const AggregateFields f = tree[a].aggregate;
    unsigned char* field = record + f.groupPosition - 1;
    if (f.function == kAggCount || f.argument == kNoNode) {
      const double zero = 0.0;
      std::memcpy(field, &zero, 8);
      field[8] = ' ';
      continue;
    }
    if (int rc = EncodeField(tree, NullOf(tree[a]), f.groupWidth, field)) return rc;
  }
  return 0;
}

// A select item of the DISTINCT record: its node and the place of its field
// in the record's value bytes (after the ordinal).
struct DistinctItem {
  NodeIndex item;
  std::uint32_t offset;
  std::uint32_t width;
  // A column of a CHAR (kDirectText) or number (kDirectNumber) value read
  // straight into its field, as the column's evaluation would read it; else
  // kEvaluate.
  int direct;
  ISAMTable* table;
  std::int16_t column;
};


// The items a DISTINCT record holds, in select-list order; none when every
// item is the same in every row (the record then holds "LEM"). 0 or
// kErrInternal.
int DistinctItems(const ParseTree& tree, const SelectFields& s, std::vector<DistinctItem>& items) {
  items.clear();
  for (NodeIndex i = s.selectList; i != kNoNode; i = tree[i].valueListItem.next) {
    if (!Valid(tree, i) || tree[i].kind != NodeKind::ValueListItem) return kErrInternal;
    const NodeIndex item = tree[i].valueListItem.item;
    if (!Valid(tree, item)) return kErrInternal;
    std::uint32_t position = 0, width = 0;
    switch (tree[item].kind) {
      case NodeKind::ColumnRef:
        position = tree[item].columnRef.distinctPosition;
        width = tree[item].columnRef.distinctWidth;
        break;
      case NodeKind::Arith:
        position = tree[item].arith.distinctPosition;
        width = tree[item].arith.distinctWidth;
        break;
      case NodeKind::Aggregate:
        position = tree[item].aggregate.distinctPosition;
        width = tree[item].aggregate.distinctWidth;
        break;
      default:
        if (IsConstantLeaf(tree[item].kind)) continue;  // the same in every row
        return kErrInternal;
    }
    if (position <= kOrdinalWidth || position + width > s.distinctRecordLength) return kErrInternal;
    const Node& n = tree[item];
    const int direct = DirectForm(n, width);
    try {
      items.push_back({item, position - 1 - kOrdinalWidth, width, direct,
                       direct == kEvaluate ? nullptr : n.columnRef.table,
                       static_cast<std::int16_t>(n.columnRef.column)});
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }
  return 0;
}

// The value bytes of the current row's DISTINCT record (the record without
// its ordinal) at key. The "LEM" of a record without items is written once
// by the caller.
int DistinctKey(ExecContext& cx, const std::vector<DistinctItem>& items, unsigned char* key) {
  ParseTree& tree = cx.tree;
  for (const DistinctItem& d : items) {
    unsigned char* field = key + d.offset;
    if (d.direct == kDirectText && !cx.tempHoldsRows) {
      // The text viewed where the table holds it; where the table layer has
      // no view, copied out as below.
      std::string_view text;
      bool null = false;
      if (ISAMPeekText(*d.table, d.column, text, null) == 0) {
        TextField(text, null, d.width, field);
        continue;
      }
    }
    if (d.direct != kEvaluate && !cx.tempHoldsRows) {
      // The text with its terminator in the field's width + 1 bytes (the
      // terminator's place then takes the null byte), or the 8-byte double;
      // a failed read goes the evaluation's way, which reports it.
      std::int32_t length = -1;
      const int rc = d.direct == kDirectText
                         ? ISAMGetData(*d.table, d.column, 0, kIsamText, field,
                                       static_cast<std::int32_t>(d.width) + 1, &length)
                         : ISAMGetData(*d.table, d.column, 0, kIsamDouble, field, 8, &length);
      if (rc == 0 || (rc == kIsamTruncated && d.direct == kDirectText)) {
        const bool null = length == -1;
        if (d.direct == kDirectText) {
          // The text ends at its terminator (or an earlier zero byte), as
          // the evaluated value would; a byte loop over these few bytes.
          std::size_t n = 0;
          if (!null)
            while (n < d.width && field[n] != 0) ++n;
          std::memset(field + n, ' ', d.width - n);
        } else if (null) {
          const double zero = 0.0;
          std::memcpy(field, &zero, 8);
        }
        field[d.width] = null ? 'N' : ' ';
        continue;
      }
    }
    if (int rc = Evaluate(cx, d.item)) return rc;
    if (int rc = EncodeField(tree, tree[d.item], d.width, field)) return rc;
  }
  return 0;
}

// Rows whose values DISTINCT reads from its table at once, where it reads
// them a block at a time.
constexpr std::int32_t kDistinctBlock = 256;

// The values of DISTINCT's items over a block of rows of its one table,
// read by ISAMNextRows: for a statement over one table without WHERE whose
// items are all columns read straight from it, so that the rows are
// stepped through and their values read a block at a time rather than row
// by row.
class DistinctBlock {
 public:
  // False (nothing to read by blocks) unless the statement is of that form.
  // The rows read are those of part, where given: a part's table of the
  // statement's table (ISAMOpenTablePart).
  bool Plan(ParseTree& tree, const SelectFields& s, const std::vector<DistinctItem>& items,
            ISAMTable* part = nullptr) {
    if (s.where != kNoNode || items.empty() || !Valid(tree, s.fromList) ||
        tree[s.fromList].kind != NodeKind::TableListItem ||
        tree[s.fromList].tableListItem.next != kNoNode)
      return false;
    ISAMTable* const table = ItemTable(tree, s.fromList);
    if (table == nullptr) return false;
    for (const DistinctItem& d : items)
      if (d.direct == kEvaluate || d.table != table) return false;
    table_ = part != nullptr ? part : table;
    try {
      reads_.resize(items.size());
      texts_.resize(items.size());
      numbers_.resize(items.size());
      nulls_.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        ISAMColumnRead& r = reads_[i];
        r.column = items[i].column;
        r.text = items[i].direct == kDirectText;
        nulls_[i].resize(kDistinctBlock);
        if (r.text) {
          texts_[i].resize(kDistinctBlock);
          r.texts = texts_[i].data();
        } else {
          numbers_[i].resize(kDistinctBlock);
          r.numbers = numbers_[i].data();
        }
        r.isNull = nulls_[i].data();
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  ISAMTable& table() const { return *table_; }
  // The next block's values: ISAMNextRows' answer, count its rows.
  int Next(std::int32_t& count) {
    return ISAMNextRows(*table_, kDistinctBlock, reads_.data(),
                        static_cast<std::int16_t>(reads_.size()), positions_, &count);
  }
  // The next block's rows, as Next: true with count rows read; false when
  // none is left (stopped 0) or the reading failed (stopped its code).
  bool Step(std::int32_t& count, int& stopped) {
    const int rc = Next(count);
    stopped = rc == kIsamNoData ? 0 : rc;
    return rc == 0;
  }
  // Row i's position (as ISAMGetBookmark gives it).
  std::uint32_t Position(std::int32_t i) const { return positions_[i]; }
  // Row i's DISTINCT record value bytes at key, as DistinctKey makes them.
  void Key(const std::vector<DistinctItem>& items, std::int32_t i, unsigned char* key) const {
    for (std::size_t c = 0; c < items.size(); ++c) {
      const DistinctItem& d = items[c];
      unsigned char* field = key + d.offset;
      const bool null = nulls_[c][static_cast<std::size_t>(i)] != 0;
      if (d.direct == kDirectText) {
        TextField(texts_[c][static_cast<std::size_t>(i)], null, d.width, field);
        continue;
      }
      const double value = null ? 0.0 : numbers_[c][static_cast<std::size_t>(i)];
      std::memcpy(field, &value, 8);
      field[d.width] = null ? 'N' : ' ';
    }
  }

 private:
  ISAMTable* table_ = nullptr;
  std::vector<ISAMColumnRead> reads_;
  std::vector<std::vector<std::string_view>> texts_;
  std::vector<std::vector<double>> numbers_;
  std::vector<std::vector<unsigned char>> nulls_;
  std::uint32_t positions_[kDistinctBlock] = {};
};

// Writes the held key numbered k as a DISTINCT record with the ordinal
// given, through record, a buffer of the record's length.
int WriteHeldKey(const exec::DistinctKeys& keys, std::uint32_t k, std::uint32_t ordinal,
                 unsigned char* record, std::size_t keyLength, RecordWriter& out) {
  if (!EncodeOrdinal(ordinal, reinterpret_cast<char*>(record))) return kErrOrderBy;
  std::memcpy(record + kOrdinalWidth, keys.Key(k), keyLength);
  return out.Append(record);
}

// The order the DISTINCT sort gives records, over the value bytes alone
// (the record without its ordinal) of records whose value bytes differ: the
// ordinal key then never decides and is left out, the other keys move to
// the value bytes. Each key also has 8 bytes that order as its first sort
// key does (a number's bits made to order as unsigned, -0 as +0; the first
// bytes of a text), so that most comparisons are one of integers.
class KeyOrder {
 public:
  // 0, or 1045 for a specification without keys over the values.
  int Parse(const std::string& specification) {
    if (exec::ParseSortSpec(specification.c_str(), spec_) != 0) return kErrOrderBy;
    std::uint16_t kept = 0;
    for (std::uint16_t i = 0; i < spec_.keyCount; ++i) {
      exec::SortKey k = spec_.keys[i];
      if (k.start < kOrdinalWidth) continue;
      k.start = static_cast<std::uint16_t>(k.start - kOrdinalWidth);
      spec_.keys[kept++] = k;
    }
    spec_.keyCount = kept;
    return kept == 0 ? kErrOrderBy : 0;
  }
  std::uint64_t Prefix(const unsigned char* key) const {
    const exec::SortKey& first = spec_.keys[0];
    std::uint64_t u = 0;
    if (first.type == 'E') {
      double d;
      std::memcpy(&d, key + first.start, 8);
      if (d == 0.0) d = 0.0;
      std::memcpy(&u, &d, 8);
      u = (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
    } else if (first.type == 'C') {
      const std::size_t n = first.length < 8 ? first.length : 8;
      for (std::size_t i = 0; i < n; ++i) u |= std::uint64_t{key[first.start + i]} << (56 - 8 * i);
    } else {
      return 0;
    }
    return first.descending ? ~u : u;
  }
  const exec::SortSpec& spec() const { return spec_; }
  // True when key a (of prefix pa) goes before key b (of prefix pb).
  bool Before(std::uint64_t pa, const unsigned char* a, std::uint64_t pb,
              const unsigned char* b) const {
    if (pa != pb) return pa < pb;
    return exec::CompareRecords(spec_, a, b) == 0;
  }

 private:
  exec::SortSpec spec_;
};

// The room SortHeldKeys sorts in, kept from one run of held keys to the
// next so that each run does not take and clear fresh memory again.
struct HeldKeySort {
  struct Entry {
    std::uint64_t prefix;
    std::uint32_t key;
  };
  std::unique_ptr<Entry[]> entries, other;  // room entries each, written before read
  std::size_t room = 0;
};

// The numbers of the held keys in the order of their records.
int SortHeldKeys(const exec::DistinctKeys& keys, const KeyOrder& keyOrder,
                 std::vector<std::uint32_t>& order, HeldKeySort& sort) {
  using Entry = HeldKeySort::Entry;
  try {
    const std::size_t n = keys.size();
    if (sort.room < n) {
      sort.entries.reset();
      sort.other.reset();
      sort.room = 0;
      sort.entries = std::make_unique_for_overwrite<Entry[]>(n);
      sort.other = std::make_unique_for_overwrite<Entry[]>(n);
      sort.room = n;
    }
    Entry* const entries = sort.entries.get();
    Entry* const other = sort.other.get();
    // Keys often come in the order of their first sort key (a row number
    // or an identifier column read in table order): their prefixes are
    // then already in order, and the stable radix sort would leave them
    // where they are, so it is not run.
    bool inOrder = true;
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint64_t p = keyOrder.Prefix(keys.Key(i));
      entries[i] = {p, i};
      inOrder = inOrder && p >= previous;
      previous = p;
    }
    std::vector<std::size_t> counts(8 * 256, 0);
    if (!inOrder)
      for (std::size_t i = 0; i < n; ++i)
        for (unsigned b = 0; b < 8; ++b) ++counts[b * 256 + ((entries[i].prefix >> (8 * b)) & 0xFF)];
    // By the prefixes first: a stable radix sort, a byte at a time from the
    // lowest, passing over bytes that are the same in every key.
    Entry* from = entries;
    Entry* to = other;
    for (unsigned b = 0; b < 8 && n > 1 && !inOrder; ++b) {
      std::size_t* count = counts.data() + b * 256;
      if (count[(from[0].prefix >> (8 * b)) & 0xFF] == n) continue;
      std::size_t at = 0;
      for (std::size_t d = 0; d < 256; ++d) {
        const std::size_t c = count[d];
        count[d] = at;
        at += c;
      }
      for (std::size_t i = 0; i < n; ++i) to[count[(from[i].prefix >> (8 * b)) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    // Then keys of equal prefixes by the whole order, with a merge sort: it
    // stays within the array whatever the comparison answers (a NaN double
    // is neither before nor after another).
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && from[j].prefix == from[i].prefix) ++j;
      if (j - i > 1)
        std::stable_sort(from + i, from + j, [&](const Entry& a, const Entry& b) {
          return exec::CompareRecords(keyOrder.spec(), keys.Key(a.key), keys.Key(b.key)) == 0;
        });
      i = j;
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = from[i].key;
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return 0;
}

// Drops from order (sorted by SortHeldKeys, which keeps equal keys in the
// order of their numbers) every key equal to the one before it, so that of
// a key held more than once the first taken stays.
void DropRepeats(const exec::DistinctKeys& keys, std::vector<std::uint32_t>& order) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (kept != 0 && keys.SameKeys(order[kept - 1], order[i])) continue;
    order[kept++] = order[i];
  }
  order.resize(kept);
}

// Rows after which DISTINCT looks at how often keys repeated: when hardly
// ever, it stops looking keys up and drops repeats after sorting instead.
constexpr std::uint64_t kRepeatCheckRows = 1u << 16;

// Rows whose keys DISTINCT makes before it looks them up.
constexpr std::size_t kDistinctBatch = 16;

// The rows of one part of DISTINCT's table (ISAMOpenTablePart), read on a
// thread of its own into a key set of its own: the keys of the part's first
// rows, numbered in the order of their first rows, up to where the part
// stopped (its rows done, its set full, or its keys hardly repeating). The
// block read last and the first of its rows not taken are kept, so that the
// part's rest can be read on from there.
struct DistinctPart {
  std::unique_ptr<ISAMTable> table;
  DistinctBlock block;
  std::optional<exec::DistinctKeys> keys;
  std::vector<std::uint64_t> batch;
  std::int32_t got = 0;     // rows of the block read last
  std::int32_t next = 0;    // the first of them not taken
  std::uint64_t rows = 0;   // rows whose keys the set has seen
  bool done = false;        // no row of the part is left to read
  int failed = 0;           // an ISAMNextRows code other than 0 and 1
  // Where asked: the position of each key's first row, by key number.
  bool positions = false;
  std::vector<std::uint32_t> firsts;
  std::uint32_t last = 0;   // the position of the last row read, if any
};

// Reads the part's rows into its key set until one of the stops above; the
// keys of up to kDistinctBatch rows made and looked up at once, as
// DistinctRows does.
void FillPart(DistinctPart& part, const std::vector<DistinctItem>& items) {
  exec::DistinctKeys& keys = *part.keys;
  const std::size_t words = keys.words();
  bool checked = false;
  for (;;) {
    if (part.next == part.got) {
      part.next = part.got = 0;
      if (!part.block.Step(part.got, part.failed)) {
        part.done = part.failed == 0;
        return;
      }
      part.last = part.block.Position(part.got - 1);
    }
    const std::size_t rows =
        std::min<std::size_t>(kDistinctBatch, static_cast<std::size_t>(part.got - part.next));
    std::uint64_t hashes[kDistinctBatch];
    for (std::size_t i = 0; i < rows; ++i) {
      std::uint64_t* k = part.batch.data() + i * words;
      part.block.Key(items, part.next + static_cast<std::int32_t>(i), reinterpret_cast<unsigned char*>(k));
      hashes[i] = keys.Hash(k);
      keys.Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < rows; ++i) {
      const exec::DistinctKeys::Found found = keys.Insert(part.batch.data() + i * words, hashes[i]);
      if (found == exec::DistinctKeys::kFull) {
        part.next += static_cast<std::int32_t>(i);
        part.rows += i;
        return;
      }
      if (found == exec::DistinctKeys::kAdded && part.positions)
        part.firsts.push_back(part.block.Position(part.next + static_cast<std::int32_t>(i)));
    }
    part.next += static_cast<std::int32_t>(rows);
    part.rows += rows;
    if (!checked && part.rows >= kRepeatCheckRows) {
      // The check DistinctRows makes: keys that hardly repeat are taken
      // there without lookups.
      checked = true;
      if ((part.rows - keys.size()) * 32 < part.rows) return;
    }
  }
}

// Opens the parts of DISTINCT's one table and reads each part's first rows
// on a thread of its own (FillPart), each key set in memoryBytes / parts,
// with the positions of the keys' first rows where positions is set.
// False, with nothing left open, where the rows are not read in parts: a
// table read in one go, memory short, or a part whose reading failed (the
// caller then reads the rows in one go, which meets the failure where it
// lies).
bool FillParts(ParseTree& tree, const SelectFields& s, const std::vector<DistinctItem>& items,
               ISAMTable& table, std::size_t keyLength, std::size_t memoryBytes, std::int32_t parts,
               bool positions, std::vector<DistinctPart>& out) {
  out.clear();
  if (parts < 2) return false;
  try {
    out.resize(static_cast<std::size_t>(parts));
    for (std::int32_t k = 0; k < parts; ++k) {
      DistinctPart& part = out[static_cast<std::size_t>(k)];
      if (ISAMOpenTablePart(table, k, parts, part.table) != 0 ||
          !part.block.Plan(tree, s, items, part.table.get())) {
        out.clear();
        return false;
      }
      part.keys.emplace(keyLength, memoryBytes / static_cast<std::size_t>(parts));
      part.batch.assign(kDistinctBatch * part.keys->words(), 0);
      part.positions = positions;
    }
    platform::OnThreads(out.size(), [&](std::size_t k) {
      FillPart(out[k], items);
      return true;
    });
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  for (const DistinctPart& part : out)
    if (part.failed != 0) {
      out.clear();
      return false;
    }
  return true;
}

// Most sorted runs of held keys merged at once; with more, the sort utility
// sorts the file of runs instead.
constexpr std::size_t kMostRuns = 64;

// Merges the sorted runs of DISTINCT records in `runs` (the record count at
// the end of each run) into out, keeping of equal value bytes only the
// record of the earliest run. Each run holds distinct values. count is the
// number of records written. 0, 1045 or 1001.
int MergeKeyRuns(int file, const std::vector<std::uint64_t>& runs, std::size_t length,
                 const KeyOrder& keyOrder, RecordWriter& out, std::uint32_t& count) {
  struct Cursor {
    std::uint64_t next = 0, end = 0;  // records of the file
    std::vector<unsigned char> buffer;
    std::size_t filled = 0, at = 0, length = 0;
    std::uint64_t prefix = 0;
    const unsigned char* record() const { return buffer.data() + at * length; }
  };
  const std::size_t perChunk = std::max<std::size_t>(1, (64u << 10) / length);
  std::vector<Cursor> cursors;
  auto refill = [&](Cursor& c) {
    const std::uint64_t n = std::min<std::uint64_t>(perChunk, c.end - c.next);
    const std::int64_t at = static_cast<std::int64_t>(c.next * length);
    if (platform::SeekFile(file, at, 0) != at) return false;
    std::size_t have = 0;
    const std::size_t want = static_cast<std::size_t>(n) * length;
    while (have < want) {
      const long r = platform::ReadFile(file, c.buffer.data() + have, want - have);
      if (r <= 0) return false;
      have += static_cast<std::size_t>(r);
    }
    c.next += n;
    c.filled = static_cast<std::size_t>(n);
    c.at = 0;
    c.prefix = keyOrder.Prefix(c.record() + kOrdinalWidth);
    return true;
  };
  // Heap order: true when run y's record goes before run x's; of equal
  // values the earlier run's goes first.
  auto after = [&](std::uint32_t x, std::uint32_t y) {
    const Cursor& cx = cursors[x];
    const Cursor& cy = cursors[y];
    const unsigned char* a = cx.record() + kOrdinalWidth;
    const unsigned char* b = cy.record() + kOrdinalWidth;
    if (keyOrder.Before(cy.prefix, b, cx.prefix, a)) return true;
    if (keyOrder.Before(cx.prefix, a, cy.prefix, b)) return false;
    return y < x;
  };
  std::vector<std::uint32_t> heap;
  std::vector<unsigned char> last;
  try {
    cursors.resize(runs.size());
    heap.reserve(runs.size());
    last.resize(length);
    std::uint64_t start = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      Cursor& c = cursors[r];
      c.length = length;
      c.next = start;
      c.end = runs[r];
      start = runs[r];
      if (c.next == c.end) continue;
      c.buffer.resize(perChunk * length);
      if (!refill(c)) return kErrOrderBy;
      heap.push_back(static_cast<std::uint32_t>(r));
    }
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  std::make_heap(heap.begin(), heap.end(), after);
  bool any = false;
  count = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Cursor& c = cursors[heap.back()];
    const unsigned char* record = c.record();
    if (!any || std::memcmp(last.data() + kOrdinalWidth, record + kOrdinalWidth,
                            length - kOrdinalWidth) != 0) {
      if (int rc = out.Append(record)) return rc;
      std::memcpy(last.data(), record, length);
      any = true;
      ++count;
    }
    if (++c.at == c.filled) {
      if (c.next == c.end) {
        heap.pop_back();
        continue;
      }
      if (!refill(c)) return kErrOrderBy;
    } else {
      c.prefix = keyOrder.Prefix(c.record() + kOrdinalWidth);
    }
    std::push_heap(heap.begin(), heap.end(), after);
  }
  return 0;
}

// Records of the result file read at once into the statement's block.
constexpr std::size_t kResultBlockBytes = 1 << 16;

// Reads the block of the result file that holds the current record
// (currentRow) of length bytes; null when the record cannot be read.
[[gnu::noinline]] const unsigned char* ReadResultBlock(ExecContext& cx, std::uint32_t length) {
  ParseTree::ResultBlock& b = cx.tree.resultBlock;
  if (cx.tempFile == -1 || cx.currentRow < 0 || length == 0) return nullptr;
  if (b.file != cx.tempFile || b.length != length) {
    // A source hands its records once, of its own length.
    if (b.source && b.sourceFile == cx.tempFile) return nullptr;
    b.count = 0;
    b.file = cx.tempFile;
    b.length = length;
  }
  const std::int64_t row = cx.currentRow;
  if (row < b.first || row >= b.first + b.count) {
    b.count = 0;
    const std::size_t records = length >= kResultBlockBytes ? 1 : kResultBlockBytes / length;
    try {
      b.bytes.resize(records * length);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (b.source && b.sourceFile == cx.tempFile) {
      // Records come from the source in order only: the next block of them
      // must hold the row.
      std::size_t got = 0;
      while (b.sourced <= row) {
        if (b.source->Read(b.bytes.data(), records, got) != 0 || got == 0) return nullptr;
        b.first = b.sourced;
        b.sourced += static_cast<std::int64_t>(got);
      }
      if (row < b.first) return nullptr;
      b.count = static_cast<std::int32_t>(got);
      return b.bytes.data() + static_cast<std::size_t>(row - b.first) * length;
    }
    const std::int64_t at = row * length;
    if (platform::SeekFile(cx.tempFile, at, 0) != at) return nullptr;
    std::size_t have = 0;
    while (have < b.bytes.size()) {
      const long n = platform::ReadFile(cx.tempFile, b.bytes.data() + have, b.bytes.size() - have);
      if (n < 0) return nullptr;
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have < length) return nullptr;
    b.first = row;
    b.count = static_cast<std::int32_t>(have / length);
  }
  return b.bytes.data() + static_cast<std::size_t>(row - b.first) * length;
}

// The current record (currentRow) of the result file, of length bytes, from
// the block, which is read again when it does not hold the record. Null when
// the record cannot be read.
inline const unsigned char* CurrentRecord(ExecContext& cx, std::uint32_t length) {
  const ParseTree::ResultBlock& b = cx.tree.resultBlock;
  const std::int64_t row = cx.currentRow;
  // A block holds records only of a file that is open and a length above 0.
  if (b.file == cx.tempFile && b.length == length && row >= b.first && row < b.first + b.count &&
      cx.tempFile != -1 && row >= 0 && length != 0)
    return b.bytes.data() + static_cast<std::size_t>(row - b.first) * length;
  return ReadResultBlock(cx, length);
}

// The records of an ORDER BY sort, handed in order by the sort itself.
class SortedRecords : public ParseTree::RecordSource {
 public:
  explicit SortedRecords(std::unique_ptr<exec::RunSorter> sorter) : sorter_(std::move(sorter)) {}
  int Read(unsigned char* out, std::size_t most, std::size_t& got) override {
    return sorter_->Read(out, most, got) != 0 ? kErrOrderBy : 0;
  }

 private:
  std::unique_ptr<exec::RunSorter> sorter_;
};

// ---- Values carried in an ORDER BY sort record ----------------------------------
//
// An ungrouped ORDER BY record may carry, after its keys and row positions,
// the select list's column values of its rows, so that fetching reads them
// from the sorted file in order instead of from the tables at scattered rows.
// The area starts with a flag byte ('C' carried, 'R' read again from the
// tables, when a value did not fit or could not be read), then one field per
// column: a number as the 8 bytes of the double the table gave and its null
// byte ('N' or blank); a text as its 32-bit length (-1 for NULL) and the
// bytes, with room for a terminator after the longest text carried. A number
// column that is also an ORDER BY key is read from its key field, which
// holds the same double; a NULL there (written as 0.0) has the row read
// again. The row positions stay, so a value that is not carried is read as
// before.

// Most bytes the carried values may add to a record, and the widest text
// field; longer texts are read from the table again.
constexpr std::uint32_t kCarriedMost = 1024;
constexpr std::uint32_t kCarriedTextMost = 256;

struct CarriedColumn {
  ISAMTable* table;
  std::int16_t column;
  bool text;
  std::uint32_t width;  // a text: its longest carried length
  std::uint32_t at;     // 0-based position of the field in the record
  bool key;             // the field is the column's ORDER BY key field
};

std::uint32_t CarriedFieldWidth(const CarriedColumn& c) { return c.text ? c.width + 5 : 9; }

// The 0-based position of the ORDER BY key field that holds the number
// column node reads, if there is one.
bool NumberKeyField(const ParseTree& tree, const SelectFields& s, const Node& node,
                    std::uint32_t& at) {
  std::uint32_t p = 0;
  for (NodeIndex o = s.orderBy; o != kNoNode; o = tree[o].orderItem.next) {
    if (!Valid(tree, o) || tree[o].kind != NodeKind::OrderItem) return false;
    const NodeIndex item = tree[o].orderItem.item;
    if (!Valid(tree, item)) return false;
    const Node& key = tree[item];
    std::uint32_t width = 0;
    char letter = 'C';
    if (!FieldWidth(key, width, letter)) return false;
    if (key.kind == NodeKind::ColumnRef && key.columnRef.table == node.columnRef.table &&
        key.columnRef.column == node.columnRef.column && !key.columnRef.groupColumn &&
        key.valueType == node.valueType && width == 8) {
      at = p;
      return true;
    }
    p += width + 1;
  }
  return false;
}

// The columns the select list reads (directly or inside arithmetic) that an
// ORDER BY record of base bytes can carry, laid out after the flag byte at
// base + 1 (1-based); at receives each carrying node's field position. The
// record length with the carried area is returned in length. Empty when
// nothing is carried.
std::vector<CarriedColumn> PlanCarried(const ParseTree& tree, const SelectFields& s,
                                       std::uint32_t base, std::vector<std::uint32_t>& at,
                                       std::uint32_t& length) {
  std::vector<CarriedColumn> columns;
  at.assign(tree.nodes.size(), 0);
  std::uint32_t next = base + 1;  // 0-based: just past the flag byte
  std::vector<NodeIndex> stack;
  for (NodeIndex i = s.selectList; i != kNoNode; i = tree[i].valueListItem.next) {
    if (!Valid(tree, i) || tree[i].kind != NodeKind::ValueListItem) return {};
    stack.push_back(tree[i].valueListItem.item);
    while (!stack.empty()) {
      const NodeIndex n = stack.back();
      stack.pop_back();
      if (!Valid(tree, n)) continue;
      const Node& node = tree[n];
      if (node.kind == NodeKind::Arith) {
        stack.push_back(node.arith.left);
        if (node.arith.right != kNoNode) stack.push_back(node.arith.right);
        continue;
      }
      if (node.kind != NodeKind::ColumnRef || node.columnRef.table == nullptr ||
          node.columnRef.groupColumn)
        continue;
      const bool text = node.valueType == kValueChar || node.valueType == kValueNumeric;
      if (!text && node.valueType != kValueInteger && node.valueType != kValueDouble) continue;
      const auto column = static_cast<std::int16_t>(node.columnRef.column);
      const CarriedColumn* same = nullptr;
      for (const CarriedColumn& c : columns)
        if (c.table == node.columnRef.table && c.column == column && c.text == text) same = &c;
      std::uint32_t key = 0;
      if (same == nullptr && !text && NumberKeyField(tree, s, node, key)) {
        columns.push_back({node.columnRef.table, column, false, 8, key, true});
        same = &columns.back();
      }
      if (same == nullptr) {
        std::uint32_t width = static_cast<std::uint16_t>(node.precision);
        if (node.valueType == kValueNumeric) width += 2;
        const CarriedColumn c{node.columnRef.table, column, text, width, next, false};
        if (text && width > kCarriedTextMost) continue;
        if (next + CarriedFieldWidth(c) - base > kCarriedMost) continue;
        columns.push_back(c);
        next += CarriedFieldWidth(c);
        same = &columns.back();
      }
      at[n] = same->at + 1;
    }
  }
  length = next;
  return columns;
}

// The carried area of the current rows' record.
void CarryValues(const std::vector<CarriedColumn>& columns, std::uint32_t base,
                 unsigned char* record) {
  bool carried = true;
  for (const CarriedColumn& c : columns) {
    unsigned char* field = record + c.at;
    std::int32_t length = -1;
    if (c.text) {
      // Texts as ISAMGetData gives them, whole; one longer than the field
      // comes back truncated and leaves the row to be read again.
      const int rc =
          ISAMGetData(*c.table, c.column, 0, kIsamText, field + 4,
                      static_cast<std::int32_t>(c.width + 1), &length);
      if (rc != 0 || length > static_cast<std::int32_t>(c.width)) {
        carried = false;
        break;
      }
      std::memcpy(field, &length, 4);
    } else if (c.key) {
      if (field[8] != ' ') {
        carried = false;
        break;
      }
    } else {
      double value = 0.0;
      if (ISAMGetData(*c.table, c.column, 0, kIsamDouble, &value, 8, &length) != 0) {
        carried = false;
        break;
      }
      std::memcpy(field, &value, 8);
      field[8] = length == -1 ? 'N' : ' ';
    }
  }
  record[base] = carried ? 'C' : 'R';
}

// The sort specification text with its record length set to length; empty
// when the text names none.
std::string WithRecordLength(const char* specification, std::uint32_t length) {
  const std::string spec = specification ? specification : "";
  const std::size_t fix = spec.find("F(FIX,");
  const std::size_t close = fix == std::string::npos ? fix : spec.find(')', fix);
  if (close == std::string::npos) return {};
  return spec.substr(0, fix + 6) + std::to_string(length) + spec.substr(close);
}

bool CarriesValues(const ExecContext& cx) {
  const ParseTree::CarriedValues& c = cx.tree.carried;
  return cx.tempFile != -1 && c.file == cx.tempFile && !cx.tempHoldsRows;
}

// The record length of the statement's result file.
std::uint32_t ResultRecordLength(const ExecContext& cx, const SelectFields& s) {
  if (cx.tempHoldsRows) return s.distinctRecordLength;
  return CarriesValues(cx) ? cx.tree.carried.recordLength : s.sortRecordLength;
}

// Makes a finished file of count records the statement's result file,
// before its first record. 0, or 1045 when it cannot be rewound.
int AdoptFinished(ExecContext& cx, TempFile& file, bool holdsRows, std::uint32_t count) {
  if (!file.Rewind()) return kErrOrderBy;
  file.Adopt(cx, holdsRows);
  cx.rowCount = static_cast<std::int32_t>(count);
  cx.currentRow = -1;
  return 0;
}

// DISTINCT with ORDER BY over one table without WHERE, every ORDER BY key a
// select column: the select values come a block of rows at a time, and only
// a row whose values are new is stood on again (by its position) for its
// sort record, as the row-by-row loop would make it; the table is then put
// back on the last row read. A big table's parts are read at once, each
// into a set of its own with the positions of its keys' first rows; the
// parts' keys are then taken part after part, each key in the order of its
// first row, and after each part's keys the rows it left, so that the
// records are written in the order reading every row would write them.
// Returns as that loop's rows would, leaving the rest of the scan (none,
// unless the table layer has no block reading) to it.
int TwinBlocks(ExecContext& cx, const SelectFields& s, const std::vector<DistinctItem>& items,
               exec::DistinctKeys& twins, exec::KeyWords& twin, unsigned char* record,
               exec::RunSorter* sorter, RecordWriter& out, std::uint32_t& rows,
               std::uint32_t& written) {
  DistinctBlock block;
  if (!block.Plan(cx.tree, s, items)) return 0;
  ISAMTable& table = block.table();
  // The record of the row at position, its values new.
  auto writeRow = [&](std::uint32_t position) -> int {
    if (int rc = ISAMGotoBookmark(table, position)) return Posted(cx, table, rc);
    if (int rc = SortRecord(cx, s, record)) return rc;
    if (int rc = sorter ? sorter->Append(record) : out.Append(record)) return rc;
    ++written;
    return 0;
  };
  auto count = [&](std::uint32_t n) {
    cx.currentRow += static_cast<std::int32_t>(n);
    cx.rowCount += static_cast<std::int32_t>(n);
    rows += n;
  };
  // The rows [next, got) of the block from read last (last the position of
  // its last row), then the blocks after it, until no row is left or
  // ISAMNextRows fails (stopped then receives its code). last receives the
  // position of the last row read. The statement's table, stood on a row
  // for its record, is put back on its block's last row before it steps
  // on; another (a part's) never moves.
  auto readBlocks = [&](DistinctBlock& from, std::int32_t next, std::int32_t got, int& stopped,
                        std::uint32_t& last) -> int {
    stopped = 0;
    for (;;) {
      bool moved = false;
      for (std::int32_t i = next; i < got; ++i) {
        count(1);
        from.Key(items, i, twin.bytes());
        if (twins.Insert(twin.data()) == exec::DistinctKeys::kPresent) continue;
        moved = true;
        if (int rc = writeRow(from.Position(i))) return rc;
      }
      if (moved && &from.table() == &table)
        if (int rc = ISAMGotoBookmark(table, last)) return Posted(cx, table, rc);
      next = 0;
      if (!from.Step(got, stopped)) return 0;
      last = from.Position(got - 1);
    }
  };
  std::vector<DistinctPart> parts;
  const std::size_t keyLength = s.distinctRecordLength - kOrdinalWidth;
  std::uint32_t last = 0;
  if (FillParts(cx.tree, s, items, table, keyLength, kDistinctMemory, ISAMRowParts(table), true, parts)) {
    bool any = false;
    for (DistinctPart& part : parts) {
      const exec::DistinctKeys& keys = *part.keys;
      const std::size_t words = keys.words();
      count(static_cast<std::uint32_t>(part.rows));
      for (std::uint32_t k = 0; k < keys.size(); ++k) {
        std::memcpy(twin.bytes(), keys.Key(k), words * sizeof(std::uint64_t));
        if (twins.Insert(twin.data()) == exec::DistinctKeys::kPresent) continue;
        if (int rc = writeRow(part.firsts[k])) return rc;
      }
      part.keys.reset();
      if (part.rows != 0 || part.got != 0) {
        any = true;
        last = part.last;
      }
      if (part.done) continue;
      int stopped = 0;
      if (int rc = readBlocks(part.block, part.next, part.got, stopped, last)) return rc;
      if (stopped != 0) return Posted(cx, *part.table, stopped);
      any = true;
    }
    // The table stands on its last row, as after reading every row.
    if (any)
      if (int rc = ISAMGotoBookmark(table, last)) return Posted(cx, table, rc);
    return 0;
  }
  int stopped = 0;
  if (int rc = readBlocks(block, 0, 0, stopped, last)) return rc;
  if (stopped != 0 && stopped != kIsamNotSupported) return Posted(cx, table, stopped);
  return 0;
}

// The values a block reading (ISAMNextRows) gives for each of its column
// reads, room for `block` rows of each.
struct BlockValues {
  std::vector<std::vector<double>> numbers;
  std::vector<std::vector<std::string_view>> texts;
  std::vector<std::vector<unsigned char>> nulls;
  // Sizes the room and points each read at its own; throws std::bad_alloc.
  void Size(std::vector<ISAMColumnRead>& reads, std::int32_t block) {
    const auto rows = static_cast<std::size_t>(block);
    numbers.resize(reads.size());
    texts.resize(reads.size());
    nulls.resize(reads.size());
    for (std::size_t r = 0; r < reads.size(); ++r) {
      nulls[r].resize(rows);
      reads[r].isNull = nulls[r].data();
      if (reads[r].text) {
        texts[r].resize(rows);
        reads[r].texts = texts[r].data();
      } else {
        numbers[r].resize(rows);
        reads[r].numbers = numbers[r].data();
      }
    }
  }
};

// Rows whose values an ungrouped ORDER BY reads from its table at once.
constexpr std::int32_t kOrderBlock = 256;

// The most memory an ungrouped ORDER BY's sorted runs keep before they go to
// the scratch file (less in a 32-bit process, whose address space also
// holds the tables).
constexpr std::size_t kOrderKeptMemory = sizeof(void*) < 8 ? 64u << 20 : 256u << 20;

// ORDER BY without GROUP BY, DISTINCT or WHERE over one table, every key a
// number column of it: the keys, the row positions and the carried values
// come a block of rows at a time (ISAMNextRows), and each row's record is
// made in the sort's place for it with the bytes SortRecord and
// CarryValues would write there. Returns as the row-by-row loop's rows
// would, leaving the rest of the scan (none, unless the table layer has no
// block reading) to it.
int OrderBlocks(ExecContext& cx, const SelectFields& s, const std::vector<CarriedColumn>& carried,
                std::uint32_t base, exec::RunSorter& sorter, std::uint32_t& rows,
                std::uint32_t& written) {
  ParseTree& tree = cx.tree;
  if (s.where != kNoNode || s.distinct || s.groupBy != kNoNode || s.implicitGroup ||
      s.having != kNoNode || cx.tempHoldsRows || !cx.database.options.rowPositions ||
      !Valid(tree, s.fromList) || tree[s.fromList].kind != NodeKind::TableListItem ||
      tree[s.fromList].tableListItem.next != kNoNode || s.rowPositionOffset == 0 ||
      s.firstAggregate != kNoNode)
    return 0;
  ISAMTable* table = ItemTable(tree, s.fromList);
  if (table == nullptr) return 0;
  // One read per key, then one per carried column that is not a key.
  std::vector<ISAMColumnRead> reads;
  BlockValues values;
  const auto& numbers = values.numbers;
  const auto& texts = values.texts;
  const auto& nulls = values.nulls;
  std::uint32_t keys = 0;
  auto addRead = [&](std::int16_t column, bool text) {
    ISAMColumnRead r;
    r.column = column;
    r.text = text;
    reads.push_back(r);
  };
  try {
    for (NodeIndex o = s.orderBy; o != kNoNode; o = tree[o].orderItem.next) {
      if (!Valid(tree, o) || tree[o].kind != NodeKind::OrderItem) return 0;
      const NodeIndex item = tree[o].orderItem.item;
      if (!Valid(tree, item)) return 0;
      const Node& key = tree[item];
      if (key.kind != NodeKind::ColumnRef || key.columnRef.table != table || key.columnRef.groupColumn ||
          (key.valueType != kValueInteger && key.valueType != kValueDouble))
        return 0;
      addRead(static_cast<std::int16_t>(key.columnRef.column), false);
      ++keys;
    }
    for (const CarriedColumn& c : carried) {
      if (c.table != table) return 0;
      if (!c.key) addRead(c.column, c.text);
    }
    values.Size(reads, kOrderBlock);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::uint32_t positions[kOrderBlock];
  for (;;) {
    std::int32_t got = 0;
    int rc = ISAMNextRows(*table, kOrderBlock, reads.data(), static_cast<std::int16_t>(reads.size()),
                          positions, &got);
    if (rc == kIsamNoData || rc == kIsamNotSupported) return 0;
    if (rc != 0) return Posted(cx, *table, rc);
    for (std::int32_t i = 0; i < got; ++i) {
      const auto at = static_cast<std::size_t>(i);
      ++cx.currentRow;
      ++cx.rowCount;
      ++rows;
      unsigned char* record = sorter.Reserve();
      if (record == nullptr) return kErrOrderBy;
      // The keys from the record's start, as SortRecord writes a number
      // column's field.
      for (std::uint32_t k = 0; k < keys; ++k) {
        const bool null = nulls[k][at] != 0;
        const double value = null ? 0.0 : numbers[k][at];
        unsigned char* field = record + 9 * k;
        std::memcpy(field, &value, 8);
        field[8] = null ? 'N' : ' ';
      }
      std::memcpy(record + s.rowPositionOffset - 1, &positions[i], 4);
      if (!carried.empty()) {
        // The carried area, as CarryValues writes it.
        bool whole = true;
        std::size_t r = keys;
        for (const CarriedColumn& c : carried) {
          unsigned char* field = record + c.at;
          if (c.key) {
            if (field[8] != ' ') {
              whole = false;
              break;
            }
            continue;
          }
          const bool null = nulls[r][at] != 0;
          if (c.text) {
            const std::string_view text = texts[r][at];
            if (!null && text.size() > c.width) {
              whole = false;
              break;
            }
            const std::int32_t length = null ? -1 : static_cast<std::int32_t>(text.size());
            if (!null) {
              if (!text.empty()) std::memcpy(field + 4, text.data(), text.size());
              field[4 + text.size()] = '\0';
            }
            std::memcpy(field, &length, 4);
          } else {
            const double value = numbers[r][at];
            std::memcpy(field, &value, 8);
            field[8] = null ? 'N' : ' ';
          }
          ++r;
        }
        record[base] = whole ? 'C' : 'R';
      }
      if ((rc = sorter.Commit())) return rc;
      ++written;
    }
  }
}


// Rows whose values a GROUP BY over one table reads from it at once.
constexpr std::int32_t kGroupBlock = 256;

// GROUP BY, or aggregates without it, over one table without WHERE, every
// group column and every aggregate's argument a column of it read straight
// from it (a CHAR column whose field is its precision wide, or a number
// column), or COUNT(*): the values come a block of rows at a time
// (ISAMNextRows), and each row's record is made with the bytes SortRecord
// would write, then handed on by addBatch as the row-by-row loop hands
// them. Returns as
// that loop's rows would, leaving the rest of the scan (none, unless the
// table layer has no block reading) to it.
// With one (aggregates without GROUP BY) and only COUNT(*) to fold, a
// block's rows are counted at once.
template <typename AddBatch>
int GroupBlocks(ExecContext& cx, const SelectFields& s, std::size_t length, unsigned char* batch,
                std::size_t& pending, std::uint32_t& rows, exec::OneGroup* one, AddBatch&& addBatch) {
  ParseTree& tree = cx.tree;
  if (s.where != kNoNode || (s.groupBy == kNoNode) != s.implicitGroup || s.tenWayOr ||
      cx.tempHoldsRows || !Valid(tree, s.fromList) ||
      tree[s.fromList].kind != NodeKind::TableListItem ||
      tree[s.fromList].tableListItem.next != kNoNode)
    return 0;
  ISAMTable* table = ItemTable(tree, s.fromList);
  if (table == nullptr) return 0;
  // One field of the record from one column read, or (read -1) COUNT's 1.
  struct Field {
    std::uint32_t at;
    std::uint32_t width;
    int read;
    bool text;
  };
  std::vector<Field> fields;
  std::vector<ISAMColumnRead> reads;
  BlockValues values;
  const auto& numbers = values.numbers;
  const auto& texts = values.texts;
  const auto& nulls = values.nulls;
  // The field of a column value as EncodeField writes its evaluation, when
  // the block's value gives those bytes; false otherwise.
  auto addColumn = [&](NodeIndex node, std::uint32_t position, std::uint32_t width) {
    if (!Valid(tree, node)) return false;
    const Node& n = tree[node];
    const int form = DirectForm(n, width);
    if (form == kEvaluate || n.columnRef.table != table || position == 0 || position + width > length)
      return false;
    const bool text = form == kDirectText;
    ISAMColumnRead r;
    r.column = static_cast<std::int16_t>(n.columnRef.column);
    r.text = text;
    fields.push_back({position - 1, width, static_cast<int>(reads.size()), text});
    reads.push_back(r);
    return true;
  };
  try {
    for (NodeIndex g = s.groupBy; g != kNoNode; g = tree[g].groupItem.next) {
      if (!Valid(tree, g) || tree[g].kind != NodeKind::GroupItem) return 0;
      const NodeIndex column = tree[g].groupItem.column;
      if (!Valid(tree, column) || tree[column].kind != NodeKind::ColumnRef) return 0;
      if (!addColumn(column, tree[column].columnRef.groupPosition, tree[column].columnRef.groupWidth))
        return 0;
    }
    for (NodeIndex a = s.firstAggregate; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
      if (!Valid(tree, a) || tree[a].kind != NodeKind::Aggregate) return 0;
      const AggregateFields f = tree[a].aggregate;
      if (f.groupPosition == 0 || f.groupPosition + 8 > length) return 0;
      if (f.function == kAggCount || f.argument == kNoNode) {
        fields.push_back({f.groupPosition - 1, 8, -1, false});
        continue;
      }
      // A NUMERIC argument, which SortRecord converts, is no column read here.
      if (!addColumn(f.argument, f.groupPosition, f.groupWidth)) return 0;
    }
    values.Size(reads, kGroupBlock);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (;;) {
    std::int32_t got = 0;
    int rc = ISAMNextRows(*table, kGroupBlock, reads.data(), static_cast<std::int16_t>(reads.size()),
                          nullptr, &got);
    if (rc == kIsamNoData || rc == kIsamNotSupported) return 0;
    if (rc != 0) return Posted(cx, *table, rc);
    if (one != nullptr && reads.empty() && pending == 0) {
      for (const Field& f : fields) {
        const double value = 1.0;
        std::memcpy(batch + f.at, &value, 8);
        batch[f.at + 8] = ' ';
      }
      if ((rc = one->AddRows(batch, static_cast<std::uint32_t>(got)))) return rc;
      cx.currentRow += got;
      cx.rowCount += got;
      rows += static_cast<std::uint32_t>(got);
      continue;
    }
    for (std::int32_t i = 0; i < got; ++i) {
      const auto at = static_cast<std::size_t>(i);
      ++cx.currentRow;
      ++cx.rowCount;
      ++rows;
      unsigned char* record = batch + pending * length;
      for (const Field& f : fields) {
        unsigned char* field = record + f.at;
        if (f.read < 0) {
          const double one = 1.0;
          std::memcpy(field, &one, 8);
          field[8] = ' ';
          continue;
        }
        const auto r = static_cast<std::size_t>(f.read);
        const bool null = nulls[r][at] != 0;
        if (f.text) {
          TextField(texts[r][at], null, f.width, field);
          continue;
        }
        const double value = null ? 0.0 : numbers[r][at];
        std::memcpy(field, &value, 8);
        field[8] = null ? 'N' : ' ';
      }
      if (++pending == kGroupBatch)
        if ((rc = addBatch())) return rc;
    }
  }
}

}  // namespace

bool EncodeOrdinal(std::uint32_t ordinal, char* out) {
  if (ordinal >= kOrdinalLimit) return false;
  // Two digits at a time: every record of a DISTINCT or OR-union file gets
  // one, so two divisions rather than five.
  static constexpr auto kPairs = [] {
    std::array<char, 2 * kOrdinalBase * kOrdinalBase> pairs{};
    for (std::uint32_t i = 0; i < kOrdinalBase * kOrdinalBase; ++i) {
      pairs[2 * i] = kOrdinalDigits[i / kOrdinalBase];
      pairs[2 * i + 1] = kOrdinalDigits[i % kOrdinalBase];
    }
    return pairs;
  }();
  constexpr std::uint32_t kPair = kOrdinalBase * kOrdinalBase;
  const std::uint32_t low = ordinal % kPair, high = ordinal / kPair;
  out[0] = kOrdinalDigits[high / kPair];
  std::memcpy(out + 1, kPairs.data() + 2 * (high % kPair), 2);
  std::memcpy(out + 3, kPairs.data() + 2 * low, 2);
  return true;
}

bool DecodeOrdinal(const char* in, std::uint32_t* ordinal) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < kOrdinalWidth; ++i) {
    const char* digit = std::strchr(kOrdinalDigits, in[i]);
    if (in[i] == '\0' || digit == nullptr) return false;
    n = n * kOrdinalBase + static_cast<std::uint32_t>(digit - kOrdinalDigits);
  }
  *ordinal = n;
  return true;
}

int EncodeField(const ParseTree& tree, const Node& node, std::uint32_t width, unsigned char* out) {
  const bool null = node.isNull != 0;
  out[width] = null ? 'N' : ' ';
  switch (node.valueType) {
    case kValueBinary: {
      std::memset(out, 0, width);
      if (null) return 0;
      const char* block = tree.Text(node.value.offset);
      if (block == nullptr) return kErrInternal;
      std::int32_t count = 0;
      std::memcpy(&count, block, 4);
      if (count < 0 || static_cast<std::uint32_t>(count) > width) return kErrOrderBy;
      std::memcpy(out, block + 4, static_cast<std::size_t>(count));
      return 0;
    }
    case kValueChar:
    case kValueNumeric: {
      std::memset(out, ' ', width);
      if (null) return 0;
      const char* text = ValueText(tree, node);
      const std::size_t length = std::strlen(text);
      if (length > width) return kErrOrderBy;
      std::memcpy(out, text, length);
      return 0;
    }
    case kValueInteger:
    case kValueDouble: {
      if (width < 8) return kErrInternal;
      const double number = null ? 0.0 : node.value.number;
      std::memcpy(out, &number, 8);
      return 0;
    }
    case kValueDate:
    case kValueTime:
    case kValueTimestamp: {
      char text[32];
      if (node.valueType == kValueDate) {
        const DateValue zero{0, 0, 0};
        FormatDate(null ? zero : node.value.date, text);
      } else if (node.valueType == kValueTime) {
        const TimeValue zero{0, 0, 0};
        FormatTime(null ? zero : node.value.time, text);
      } else {
        const TimestampValue zero{0, 0, 0, 0, 0, 0, 0};
        FormatTimestamp(null ? zero : node.value.timestamp, text);
      }
      const std::size_t length = std::strlen(text);
      if (length > width) return kErrOrderBy;
      std::memset(out, ' ', width);
      std::memcpy(out, text, length);
      return 0;
    }
    default:
      return kErrInternal;
  }
}

void DiscardResultFile(ExecContext& cx) {
  ForgetResultBlock(cx);
  DiscardResultFile(cx.tempFile, cx.tempHoldsRows);
}

void ForgetResultBlock(ExecContext& cx) {
  cx.tree.resultBlock.count = 0;
  cx.tree.resultBlock.file = -1;
  cx.tree.resultBlock.source.reset();
  cx.tree.resultBlock.sourceFile = -1;
  cx.tree.resultBlock.sourced = 0;
  cx.tree.carried.file = -1;
  cx.tree.carried.at.clear();
}

void DiscardResultFile(int& tempFile, std::int32_t& tempHoldsRows) {
  if (tempFile == -1) return;
  platform::CloseFile(tempFile);
  tempFile = -1;
  tempHoldsRows = 0;
}

int WriteSortFile(ExecContext& cx, bool scanEmpty, bool* folded) {
  bool unused = false;
  if (folded == nullptr) folded = &unused;
  *folded = false;
  ParseTree& tree = cx.tree;
  Node* select = SelectNode(tree);
  if (select == nullptr) return kErrInternal;
  const SelectFields s = select->select;
  const std::size_t length = s.sortRecordLength;
  if (length == 0) return kErrInternal;
  // An ungrouped ORDER BY carries the select list's column values. Until
  // its file is made, every value comes from the tables.
  tree.carried.file = -1;
  tree.carried.at.clear();
  tree.resultBlock.source.reset();  // an earlier result's sort, done with
  std::vector<std::uint32_t> carriedAt;
  std::vector<CarriedColumn> carried;
  std::uint32_t carriedLength = 0;
  std::string carriedSpec;
  if (s.orderBy != kNoNode && s.groupBy == kNoNode && !s.implicitGroup && !s.distinct &&
      !s.tenWayOr && s.having == kNoNode) {
    try {
      carried = PlanCarried(tree, s, static_cast<std::uint32_t>(length), carriedAt, carriedLength);
      if (!carried.empty()) carriedSpec = WithRecordLength(tree.Text(s.sortSpec), carriedLength);
    } catch (const std::bad_alloc&) {
      carried.clear();
    }
    if (carriedSpec.empty() || carriedLength > 0xFFFF) carried.clear();
  }
  const std::size_t recordLength = carried.empty() ? length : carriedLength;
  TempFile file;
  if (!file.Create()) return kErrOrderBy;
  RecordWriter out(file.handle(), recordLength);
  std::vector<unsigned char> record(recordLength, 0);
  if (!out.ok()) return kErrOrderBy;
  // An ungrouped ORDER BY sorts its records as they come, and only the
  // sorted records are written to the file.
  // Without DISTINCT, its sorted runs stay in memory up to kOrderKeptMemory
  // rather than going to a scratch file and being read back for the merge.
  std::unique_ptr<exec::RunSorter> sorter;
  if (s.orderBy != kNoNode && s.groupBy == kNoNode && !s.implicitGroup) {
    const std::size_t keep = s.distinct ? 0 : kOrderKeptMemory;
    try {
      if (carried.empty()) {
        sorter = std::make_unique<exec::RunSorter>(tree.Text(s.sortSpec), exec::kSortMemory, keep);
      } else {
        // As many records to a run as without the carried values, so that
        // rows with equal keys come out in the same order either way.
        const std::size_t perRun = std::max<std::size_t>(2, exec::kSortMemory / length);
        sorter = std::make_unique<exec::RunSorter>(carriedSpec.c_str(), perRun * recordLength, keep);
      }
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }

  // GROUP BY folds its groups in memory, spilling sorted runs of them past
  // the budget, and hands them over finished and in the order of the sort.
  // Rows the table leaves (a NaN key), and every row when the sort cannot
  // tell every two key areas apart, are written to the sort file and folded
  // after its sort.
  const bool hashed = s.groupBy != kNoNode && !s.implicitGroup;
  std::optional<exec::GroupTable> groups;
  std::string groupSpec;
  if (hashed) {
    if (s.sortKeyEnd == 0 || s.sortKeyEnd > length) return kErrInternal;
    const char* base = tree.Text(s.sortSpec) ? tree.Text(s.sortSpec) : "";
    try {
      groupSpec = exec::WithExtraKeys(base, {exec::ByteKey(1, s.sortKeyEnd)}, false);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    exec::SortSpec order;
    if (groupSpec != base && exec::ParseSortSpec(groupSpec.c_str(), order) == 0) {
      groups.emplace(tree, s.firstAggregate, length, s.sortKeyEnd, kGroupMemory, order);
      if (!groups->ok()) return kErrMemory;
    }
  }
  // DISTINCT with ORDER BY: a row whose ORDER BY keys and select values
  // both equal an earlier row's would be dropped as its duplicate after the
  // sort, from the same place in the order; it is left out of the sort file
  // at once.
  const bool dropTwins = s.distinct && s.orderBy != kNoNode && s.groupBy == kNoNode &&
                         !s.implicitGroup && !s.tenWayOr &&
                         s.distinctRecordLength > kOrdinalWidth && s.rowPositionOffset > 1;
  // When every ORDER BY column is also a select column, the values alone
  // decide the keys and a repeated row is known before its keys are made.
  bool valuesDecide = dropTwins;
  for (NodeIndex o = s.orderBy; valuesDecide && o != kNoNode; o = tree[o].orderItem.next) {
    const NodeIndex item = tree[o].orderItem.item;
    bool found = false;
    for (NodeIndex i = s.selectList; !found && i != kNoNode; i = tree[i].valueListItem.next) {
      const NodeIndex selected = tree[i].valueListItem.item;
      found = Valid(tree, item) && Valid(tree, selected) &&
              tree[item].kind == NodeKind::ColumnRef && tree[selected].kind == NodeKind::ColumnRef &&
              tree[item].columnRef.table == tree[selected].columnRef.table &&
              tree[item].columnRef.column == tree[selected].columnRef.column;
    }
    valuesDecide = found;
  }
  const std::size_t orderKeys = dropTwins && !valuesDecide ? s.rowPositionOffset - 1 : 0;
  const std::size_t values = dropTwins ? s.distinctRecordLength - kOrdinalWidth : 0;
  std::vector<DistinctItem> items;
  std::optional<exec::DistinctKeys> twins;
  std::optional<exec::KeyWords> twin;
  if (dropTwins) {
    if (int rc = DistinctItems(tree, s, items)) return rc;
    try {
      twins.emplace(orderKeys + values, kDistinctMemory);
      twin.emplace(twins->words());
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    if (items.empty()) std::memcpy(twin->bytes() + orderKeys, "LEM", 3);
  }
  std::uint32_t written = 0;
  std::uint32_t rows = 0;
  // The records of grouped rows waiting for the table; those it leaves go
  // to the file, in their order.
  std::vector<unsigned char> batch;
  bool held[kGroupBatch];
  std::size_t pending = 0;
  // Aggregates without GROUP BY fold their one group as the rows arrive,
  // in their order, as folding the unsorted file would.
  std::optional<exec::OneGroup> one;
  if (s.implicitGroup && s.groupBy == kNoNode) {
    one.emplace(tree, s.firstAggregate, length);
    if (!one->ok()) return kErrMemory;
  }
  if (groups || one) {
    try {
      batch.resize(kGroupBatch * length, 0);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }
  auto addBatch = [&]() -> int {
    if (one) {
      for (std::size_t i = 0; i < pending; ++i)
        if (int rc = one->Add(batch.data() + i * length)) return rc;
      pending = 0;
      return 0;
    }
    if (int rc = groups->Add(batch.data(), pending, held)) return rc;
    for (std::size_t i = 0; i < pending; ++i) {
      if (held[i]) continue;
      if (int rc = out.Append(batch.data() + i * length)) return rc;
      ++written;
    }
    pending = 0;
    return 0;
  };
  cx.rowCount = 0;
  if (dropTwins && valuesDecide && !scanEmpty && !groups && carried.empty() &&
      cx.database.options.rowPositions)
    if (int rc = TwinBlocks(cx, s, items, *twins, *twin, record.data(), sorter.get(), out, rows, written))
      return rc;
  if ((groups || one) && !scanEmpty)
    if (int rc = GroupBlocks(cx, s, length, batch.data(), pending, rows, one ? &*one : nullptr, addBatch)) return rc;
  if (sorter && !dropTwins && !groups && !scanEmpty)
    if (int rc = OrderBlocks(cx, s, carried, static_cast<std::uint32_t>(length), *sorter, rows, written))
      return rc;
  while (!scanEmpty) {
    int rc = NextQualifyingRow(cx, s.fromList, s.where);
    if (rc == kErrNoDataFound) break;
    if (rc != 0) return rc;
    ++cx.currentRow;
    ++cx.rowCount;
    ++rows;
    if (dropTwins) {
      // The DISTINCT record's values, after the ORDER BY keys unless the
      // values decide them.
      if ((rc = DistinctKey(cx, items, twin->bytes() + orderKeys))) return rc;
      if (valuesDecide && twins->Insert(twin->data()) == exec::DistinctKeys::kPresent) continue;
    }
    if (groups || one) {
      // Grouped rows go to the table (or the one group) a batch at a time.
      if ((rc = SortRecord(cx, s, batch.data() + pending * length))) return rc;
      if (++pending == kGroupBatch)
        if ((rc = addBatch())) return rc;
      continue;
    }
    // A sorted record is made in the sort's own place for it.
    unsigned char* place = sorter ? sorter->Reserve() : record.data();
    if (place == nullptr) return kErrOrderBy;
    if ((rc = SortRecord(cx, s, place))) return rc;
    if (!carried.empty()) CarryValues(carried, static_cast<std::uint32_t>(length), place);
    if (dropTwins && !valuesDecide) {
      std::memcpy(twin->bytes(), place, orderKeys);
      if (twins->Insert(twin->data()) == exec::DistinctKeys::kPresent) continue;
    }
    if ((rc = sorter ? sorter->Commit() : out.Append(place))) return rc;
    ++written;
  }
  if ((groups || one) && pending != 0)
    if (int rc = addBatch()) return rc;
  if (one && !one->empty()) {
    // The finished group: there is nothing left to fold.
    if (int rc = out.Append(one->Finish())) return rc;
    *folded = true;
    written = 1;
  }
  if (groups && rows != 0) {
    // Each group as one finished record: its key meets no record of the
    // file, so folding the sorted file leaves it as it is; without such
    // records the file is finished.
    std::uint32_t finished = 0;
    if (int rc = groups->Finish(out, finished, written == 0 ? &file : nullptr)) return rc;
    if (written == 0) *folded = true;
    written += finished;
  }
  if (written == 0 && s.implicitGroup) {
    // Aggregates without GROUP BY answer with one row even over no rows.
    if (int rc = EmptyGroupRecord(cx, s, record.data())) return rc;
    if (int rc = out.Append(record.data())) return rc;
    written = 1;
  }
  if (written == 0) {
    cx.currentRow = -2;
    return 0;
  }
  if (int rc = out.Flush()) return rc;
  std::uint32_t count = written;
  // Without a duplicate window the sorted records are not written to the
  // file: reading the result takes them from the sort in order (see
  // ReadResultBlock).
  const bool inOrder = sorter && !sorter->DropsDuplicates();
  if (inOrder) {
    if (sorter->FinishInOrder(count) != 0) return kErrOrderBy;
  } else if (sorter) {
    if (sorter->Finish(file.handle(), count) != 0) return kErrOrderBy;
  } else if (!s.implicitGroup && !*folded) {
    // Grouped records also order by their whole key area, so that a NULL key
    // and a key whose value reads as zero or blanks form separate runs.
    const std::string spec = s.groupBy != kNoNode
                                 ? groupSpec
                                 : std::string(tree.Text(s.sortSpec) ? tree.Text(s.sortSpec) : "");
    if (exec::SortFile(file.handle(), file.handle(), spec.c_str(), count) != 0) return kErrOrderBy;
  }
  if (int rc = AdoptFinished(cx, file, false, count)) return rc;
  if (inOrder) {
    ParseTree::ResultBlock& b = tree.resultBlock;
    try {
      b.source = std::make_unique<SortedRecords>(std::move(sorter));
    } catch (const std::bad_alloc&) {
      DiscardResultFile(cx);
      return kErrMemory;
    }
    b.sourceFile = cx.tempFile;
    b.sourced = 0;
    b.file = cx.tempFile;
    b.length = static_cast<std::uint32_t>(recordLength);
    b.first = 0;
    b.count = 0;
  }
  if (!carried.empty()) {
    ParseTree::CarriedValues& c = tree.carried;
    c.file = cx.tempFile;
    c.recordLength = carriedLength;
    c.flag = static_cast<std::uint32_t>(length) + 1;
    c.at = std::move(carriedAt);
  }
  return 0;
}

int NextSortRecord(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  Node* select = SelectNode(tree);
  if (select == nullptr) return kErrInternal;
  // What the loop needs of the select, read once rather than per row.
  const NodeIndex having = select->select.having;
  const NodeIndex fromList = select->select.fromList;
  const std::uint32_t positionOffset = select->select.rowPositionOffset;
  const bool positions =
      select->select.groupBy == kNoNode && !select->select.implicitGroup && !cx.tempHoldsRows;
  const std::uint32_t length = positions ? ResultRecordLength(cx, select->select) : 0;
  for (;;) {
    if (cx.currentRow == -2 || cx.currentRow + 1 >= cx.rowCount) {
      cx.currentRow = -2;
      return kErrNoDataFound;
    }
    ++cx.currentRow;
    if (having != kNoNode) {
      if (int rc = Evaluate(cx, having)) return rc;
      if (!IsTrue(tree[having])) continue;
    }
    if (positions) {
      // The record holds the rows' positions: move the tables back onto them.
      const unsigned char* record = CurrentRecord(cx, length);
      if (record == nullptr) return kErrOrderBy;
      const unsigned char* position = record + positionOffset - 1;
      for (NodeIndex i = fromList; i != kNoNode; i = tree[i].tableListItem.next) {
        ISAMTable* table = ItemTable(tree, i);
        if (table == nullptr) return kErrInternal;
        if (position + 4 > record + length) return kErrOrderBy;
        std::uint32_t bookmark = 0;
        std::memcpy(&bookmark, position, 4);
        position += 4;
        if (int rc = ISAMGotoBookmark(*table, bookmark)) return Posted(cx, *table, rc);
      }
    }
    return 0;
  }
}

int ReadRecordValue(ExecContext& cx, Node& node, std::uint32_t position, std::uint32_t width) {
  ParseTree& tree = cx.tree;
  Node* select = SelectNode(tree);
  if (select == nullptr) return kErrInternal;
  const std::uint32_t length = ResultRecordLength(cx, select->select);
  if (cx.tempFile == -1 || cx.currentRow < 0 || position == 0) return kErrInternal;
  if ((node.valueType == kValueInteger || node.valueType == kValueDouble) && width == 8) {
    // A number: its 8 bytes and null byte straight from the record.
    const unsigned char* record = CurrentRecord(cx, length);
    if (record == nullptr || static_cast<std::uint64_t>(position) - 1 + width + 1 > length)
      return kErrOrderBy;
    const unsigned char* field = record + position - 1;
    if (field[8] != ' ' && field[8] != 'N') return kErrOrderBy;
    std::memcpy(&node.value.number, field, 8);
    node.isNull = field[8] == 'N' ? 1 : 0;
    return 0;
  }
  // The field and its null byte: texts straight into the node's buffer
  // (width + 1 bytes, the null byte's place then takes the terminator),
  // other values through a small one.
  const bool text = node.valueType == kValueChar || node.valueType == kValueNumeric;
  char small[32];
  char* field = text ? tree.Text(node.value.offset) : small;
  if (field == nullptr || (!text && width + 1 > sizeof small)) return kErrInternal;
  const unsigned char* record = CurrentRecord(cx, length);
  if (record == nullptr || static_cast<std::uint64_t>(position) - 1 + width + 1 > length)
    return kErrOrderBy;
  std::memcpy(field, record + position - 1, width + 1);
  const char nullByte = field[width];
  if (nullByte != ' ' && nullByte != 'N') return kErrOrderBy;
  switch (node.valueType) {
    case kValueChar:
    case kValueNumeric: {
      field[width] = '\0';
      const bool trim = node.valueType == kValueNumeric || node.sqlType == kSqlVarchar ||
                        node.sqlType == kSqlLongVarchar;
      if (trim) {
        std::size_t n = width;
        while (n > 0 && field[n - 1] == ' ') --n;
        field[n] = '\0';
      }
      break;
    }
    case kValueInteger:
    case kValueDouble:
      if (width < 8) return kErrInternal;
      std::memcpy(&node.value.number, field, 8);
      break;
    case kValueDate:
    case kValueTime:
    case kValueTimestamp: {
      const auto n = static_cast<std::int32_t>(width);
      int rc;
      if (node.valueType == kValueDate)
        rc = ParseDate(field, n, &node.value.date);
      else if (node.valueType == kValueTime)
        rc = ParseTime(field, n, &node.value.time);
      else
        rc = ParseTimestamp(field, n, &node.value.timestamp);
      // NULLs are written as the text of zeros, which is no valid value.
      if (rc != 0 && nullByte != 'N') return kErrOrderBy;
      if (rc != 0) std::memset(&node.value, 0, sizeof node.value);
      break;
    }
    case kValueBinary:
      return kErrInternal;
    default:
      return kErrNotSupported;
  }
  node.isNull = nullByte == 'N' ? 1 : 0;
  return 0;
}

int DistinctRows(ExecContext& cx) { return DistinctRows(cx, kDistinctMemory); }

int DistinctRows(ExecContext& cx, std::size_t memoryBytes, std::int32_t partCount) {
  ParseTree& tree = cx.tree;
  Node* select = SelectNode(tree);
  if (select == nullptr) return kErrInternal;
  const SelectFields s = select->select;
  const std::size_t length = s.distinctRecordLength;
  if (length <= kOrdinalWidth) return kErrInternal;
  const std::size_t keyLength = length - kOrdinalWidth;
  std::vector<DistinctItem> items;
  if (int rc = DistinctItems(tree, s, items)) return rc;
  // Value fields and their null bytes lie together from byte 6 on. Among
  // duplicates the earliest ordinal sorts last, and the last one of each
  // run is the one kept, so a row stays where it was first read.
  const std::string spec = exec::WithExtraKeys(
      tree.Text(s.distinctSpec),
      {exec::ByteKey(kOrdinalWidth + 1, static_cast<std::uint32_t>(keyLength)),
       exec::ByteKey(1, kOrdinalWidth, true)},
      true);

  KeyOrder keyOrder;
  if (int rc = keyOrder.Parse(spec)) return rc;

  TempFile spill;
  if (!spill.Create()) return kErrOrderBy;
  RecordWriter out(spill.handle(), length);
  std::vector<unsigned char> record(length, 0);
  if (!out.ok()) return kErrOrderBy;

  // A row whose value bytes (the sort's duplicate window) were seen before
  // is a duplicate of an earlier row, the one the sort would keep, and is
  // dropped; the set holds the keys of the rows kept. When it has no room
  // for a new key, its keys are written to the spill file as one sorted run
  // and it starts again empty.
  //
  // A held key's ordinal is the number of keys held before it (earlier runs
  // included): keys are numbered in the order their first rows were read
  // and every row counts at least one number, so these ordinals order the
  // kept rows as their row numbers would. A key met again in a later run is
  // a later row's; merging keeps the earliest run's.
  const bool fromFile = cx.tempFile != -1;
  std::optional<exec::DistinctKeys> seen;
  std::vector<std::uint64_t> batch;
  std::vector<std::uint64_t> runs;  // spill records at the end of each run
  std::vector<std::uint32_t> order;
  HeldKeySort heldSort;
  try {
    seen.emplace(keyLength, memoryBytes);
    batch.assign(kDistinctBatch * seen->words(), 0);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  const std::size_t words = seen->words();
  if (items.empty())
    for (std::size_t r = 0; r < kDistinctBatch; ++r)
      std::memcpy(batch.data() + r * words, "LEM", 3);
  std::uint32_t base = 0;      // ordinal of the set's first key
  std::uint64_t spilled = 0;   // records in the spill file
  // Once keys are taken without lookups (collecting), a run drops its
  // repeats after its sort; its keys stay numbered as taken.
  bool collecting = false, checked = false;
  std::uint64_t rowsRead = 0;
  // While each run's first prefix is above the last prefix of the run
  // before it, every key of a run sorts after every key of the runs before
  // (a run is in the order of its prefixes, and unequal prefixes decide),
  // and no key is in two runs: merging them would give the spill file's
  // records as they lie there.
  bool chained = true;
  std::uint64_t lastPrefix = 0;
  auto writeRun = [&]() -> int {
    if (int rc = SortHeldKeys(*seen, keyOrder, order, heldSort)) return rc;
    if (collecting) DropRepeats(*seen, order);
    if (!order.empty()) {
      if (!runs.empty() && keyOrder.Prefix(seen->Key(order.front())) <= lastPrefix) chained = false;
      lastPrefix = keyOrder.Prefix(seen->Key(order.back()));
    }
    for (const std::uint32_t k : order)
      if (int rc = WriteHeldKey(*seen, k, base + k, record.data(), keyLength, out)) return rc;
    spilled += order.size();
    base += seen->size();
    try {
      runs.push_back(spilled);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    seen->Clear();
    return 0;
  };
  auto checkRepeats = [&]() {
    if (checked || rowsRead < kRepeatCheckRows) return;
    // Fewer than one row in 32 was a repeat: looking keys up costs more
    // than sorting the repeats away.
    checked = true;
    if (runs.empty() && (rowsRead - seen->size()) * 32 < rowsRead) {
      collecting = true;
      seen->StopLookups();
    }
  };
  // The keys of up to kDistinctBatch rows are made first and then looked up
  // in their order, their places in the set loaded ahead all at once. The
  // keys stand for `covered` rows.
  auto takeBatch = [&](std::size_t rows, std::uint64_t covered) -> int {
    if (collecting) {
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint64_t* k = batch.data() + r * words;
        if (seen->Append(k)) continue;
        if (seen->size() == 0) return kErrMemory;  // not even one key fits
        if (int rc = writeRun()) return rc;
        if (!seen->Append(k)) return kErrMemory;
      }
      return 0;
    }
    std::uint64_t hashes[kDistinctBatch];
    for (std::size_t r = 0; r < rows; ++r) {
      hashes[r] = seen->Hash(batch.data() + r * words);
      seen->Prefetch(hashes[r]);
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint64_t* k = batch.data() + r * words;
      if (seen->Insert(k, hashes[r]) != exec::DistinctKeys::kFull) continue;
      if (seen->size() == 0) return kErrMemory;  // not even one key fits
      if (int rc = writeRun()) return rc;
      if (seen->Insert(k) != exec::DistinctKeys::kAdded) return kErrMemory;
    }
    rowsRead += covered;
    checkRepeats();
    return 0;
  };
  // The rows [next, got) of the block from read last, then the blocks after
  // it, until no row is left or ISAMNextRows fails (stopped then receives
  // its code; else 0). 0 or the code of taking the keys.
  auto readBlocks = [&](DistinctBlock& from, std::int32_t next, std::int32_t got, int& stopped) -> int {
    stopped = 0;
    for (;;) {
      for (std::int32_t r = next; r < got; r += static_cast<std::int32_t>(kDistinctBatch)) {
        const std::size_t rows = std::min<std::size_t>(kDistinctBatch, static_cast<std::size_t>(got - r));
        for (std::size_t i = 0; i < rows; ++i)
          from.Key(items, r + static_cast<std::int32_t>(i),
                   reinterpret_cast<unsigned char*>(batch.data() + i * words));
        if (int taken = takeBatch(rows, rows)) return taken;
      }
      next = 0;
      if (!from.Step(got, stopped)) return 0;
      cx.currentRow += got;
    }
  };
  // Over one table without WHERE, the rows' values come a block at a time;
  // where the table layer has no such reading, row by row. A big table's
  // parts are read at once, each into a key set of its own; their keys are
  // then taken part after part, each key in the order of its first row,
  // and after each part's keys the rows it left, so that the set numbers
  // its keys as reading every row in order would.
  DistinctBlock block;
  bool allRead = false;
  if (!fromFile && !cx.tempHoldsRows && block.Plan(tree, s, items)) {
    std::vector<DistinctPart> parts;
    if (FillParts(tree, s, items, block.table(), keyLength, memoryBytes,
                  partCount > 0 ? partCount : ISAMRowParts(block.table()), false, parts)) {
      for (DistinctPart& part : parts) {
        const exec::DistinctKeys& keys = *part.keys;
        for (std::uint32_t i = 0; i < keys.size(); i += static_cast<std::uint32_t>(kDistinctBatch)) {
          const std::size_t n = std::min<std::size_t>(kDistinctBatch, keys.size() - i);
          std::memcpy(batch.data(), keys.Key(i), n * words * sizeof(std::uint64_t));
          if (int rc = takeBatch(n, 0)) return rc;
        }
        rowsRead += part.rows;
        checkRepeats();
        cx.currentRow += static_cast<std::int32_t>(part.rows);
        part.keys.reset();
        if (part.done) continue;
        int stopped = 0;
        if (int rc = readBlocks(part.block, part.next, part.got, stopped)) return rc;
        if (stopped != 0) return Posted(cx, *part.table, stopped);
      }
      allRead = true;
    } else {
      // Where the block reading is refused, the rows left are read row by
      // row below.
      int stopped = 0;
      if (int rc = readBlocks(block, 0, 0, stopped)) return rc;
      if (stopped != 0 && stopped != kIsamNotSupported) return Posted(cx, block.table(), stopped);
    }
  }
  std::size_t pending = 0;
  while (!allRead) {
    int rc = fromFile ? NextSortRecord(cx) : NextQualifyingRow(cx, s.fromList, s.where);
    if (rc == kErrNoDataFound) break;
    if (rc != 0) return rc;
    if (!fromFile) ++cx.currentRow;
    unsigned char* k = reinterpret_cast<unsigned char*>(batch.data() + pending * words);
    if ((rc = DistinctKey(cx, items, k))) return rc;
    if (++pending == kDistinctBatch) {
      if ((rc = takeBatch(pending, pending))) return rc;
      pending = 0;
    }
  }
  if (int rc = takeBatch(pending, pending)) return rc;
  cx.currentRow = -2;
  std::uint32_t held = seen->size();
  if (held == 0 && runs.empty()) {
    DiscardResultFile(cx);
    cx.rowCount = 0;
    return 0;  // currentRow stays -2: nothing to fetch
  }

  TempFile result;
  if (!result.Create()) return kErrOrderBy;
  RecordWriter rows(result.handle(), length);
  if (!rows.ok()) return kErrOrderBy;
  std::uint32_t count = 0;
  if (runs.empty()) {
    // Every key is held: the held keys are the result, in reading order for
    // ORDER BY (what both sorts would give), else sorted.
    order.clear();
    if (s.orderBy == kNoNode || collecting) {
      if (int rc = SortHeldKeys(*seen, keyOrder, order, heldSort)) return rc;
    }
    if (collecting) {
      DropRepeats(*seen, order);
      // The first of each key, back in the order taken.
      if (s.orderBy != kNoNode) std::sort(order.begin(), order.end());
      held = static_cast<std::uint32_t>(order.size());
    }
    for (std::uint32_t i = 0; i < held; ++i) {
      const std::uint32_t k = order.empty() ? i : order[i];
      if (int rc = WriteHeldKey(*seen, k, k, record.data(), keyLength, rows)) return rc;
    }
    if (int rc = rows.Flush()) return rc;
    seen.reset();
    heldSort = HeldKeySort();
    spill.Discard();
    DiscardResultFile(cx);
    return AdoptFinished(cx, result, true, held);
  }

  if (held != 0)
    if (int rc = writeRun()) return rc;
  if (int rc = out.Flush()) return rc;
  seen.reset();
  heldSort = HeldKeySort();
  std::vector<std::uint32_t>().swap(order);
  if (chained && runs.size() <= kMostRuns) {
    // The runs follow one another: the spill file is what the merge would
    // write.
    count = static_cast<std::uint32_t>(spilled);
    result.Swap(spill);
  } else if (runs.size() <= kMostRuns) {
    if (int rc = MergeKeyRuns(spill.handle(), runs, length, keyOrder, rows, count)) return rc;
    if (int rc = rows.Flush()) return rc;
  } else {
    // Of equal values the sort keeps the smallest ordinal: the earliest
    // run's, as the merge would.
    if (exec::SortFile(spill.handle(), result.handle(), spec.c_str(), count) != 0)
      return kErrOrderBy;
  }
  spill.Discard();
  if (s.orderBy != kNoNode) {
    const std::string back = OrdinalSpec(static_cast<std::uint32_t>(length));
    if (exec::SortFile(result.handle(), result.handle(), back.c_str(), count) != 0)
      return kErrOrderBy;
  }
  DiscardResultFile(cx);
  return AdoptFinished(cx, result, true, count);
}

int OrUnionRows(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  Node* select = SelectNode(tree);
  if (select == nullptr) return kErrInternal;
  const SelectFields s = select->select;
  const NodeIndex item = s.fromList;
  if (!Valid(tree, item) || tree[item].kind != NodeKind::TableListItem) return kErrInternal;
  const NodeIndex ref = tree[item].tableListItem.table;
  ISAMTable* table = ItemTable(tree, item);
  if (table == nullptr) return kErrInternal;
  const int caseSensitive = ISAMNamesCaseSensitive(cx.database);

  TempFile first;
  if (!first.Create()) return kErrOrderBy;
  RecordWriter out(first.handle(), kUnionRecordLength);
  if (!out.ok()) return kErrOrderBy;
  unsigned char record[kUnionRecordLength];

  std::vector<NodeIndex> disjuncts;
  NodeIndex rest = s.where;
  while (Valid(tree, rest) && tree[rest].kind == NodeKind::BoolOp &&
         tree[rest].boolOp.op == kOpOr) {
    disjuncts.push_back(tree[rest].boolOp.left);
    rest = tree[rest].boolOp.right;
  }
  disjuncts.push_back(rest);

  cx.rowCount = 0;
  for (const NodeIndex disjunct : disjuncts) {
    TableRefFields& t = tree[ref].tableRef;
    t.restrictionCount = 0;
    t.firstRestriction = kNoNode;
    std::uint16_t count = 0;
    NodeIndex firstRestriction = kNoNode;
    int rc = CollectRestrictions(tree, caseSensitive, ref, disjunct, count, firstRestriction);
    if (rc == 0) {
      tree[ref].tableRef.restrictionCount = count;
      tree[ref].tableRef.firstRestriction = firstRestriction;
      rc = StartScan(cx, item);
    }
    tree[ref].tableRef.restrictionCount = 0;
    tree[ref].tableRef.firstRestriction = kNoNode;
    if (rc != 0) return rc;
    cx.currentRow = -1;
    for (;;) {
      rc = NextQualifyingRow(cx, item, disjunct);
      if (rc == kErrNoDataFound) break;
      if (rc != 0) return rc;
      ++cx.currentRow;
      ++cx.rowCount;
      std::uint32_t bookmark = 0;
      if ((rc = ISAMGetBookmark(*table, &bookmark))) return Posted(cx, *table, rc);
      if (!EncodeOrdinal(static_cast<std::uint32_t>(cx.rowCount),
                         reinterpret_cast<char*>(record)))
        return kErrOrderBy;
      std::memcpy(record + kOrdinalWidth, &bookmark, 4);
      if ((rc = out.Append(record))) return rc;
    }
  }
  if (cx.rowCount == 0) {
    cx.currentRow = -2;
    return 0;
  }
  if (int rc = out.Flush()) return rc;
  TempFile second;
  if (!second.Create()) return kErrOrderBy;
  // Same row position twice: one record stays, the one found first (the
  // ordinal descending puts it last of its run, and the last is kept); then
  // back into the order in which the rows were found.
  char byPosition[64];
  std::snprintf(byPosition, sizeof byPosition, "S(%u,4,W,A,1,%u,C,D)DUPO(B%u,%u,4)F(FIX,%u)",
                kOrdinalWidth + 1, kOrdinalWidth, kUnionRecordLength, kOrdinalWidth + 1,
                kUnionRecordLength);
  std::uint32_t count = 0;
  if (exec::SortFile(first.handle(), second.handle(), byPosition, count) != 0) return kErrOrderBy;
  first.Discard();
  const std::string back = OrdinalSpec(kUnionRecordLength);
  if (exec::SortFile(second.handle(), second.handle(), back.c_str(), count) != 0) return kErrOrderBy;
  return AdoptFinished(cx, second, false, count);
}

const unsigned char* ResultRecord(ExecContext& cx, std::uint32_t& length) {
  const Node* select = SelectNode(cx.tree);
  if (select == nullptr || cx.tempFile == -1 || cx.currentRow < 0) return nullptr;
  length = ResultRecordLength(cx, select->select);
  return CurrentRecord(cx, length);
}

const unsigned char* CarriedRecord(ExecContext& cx) {
  const ParseTree::CarriedValues& c = cx.tree.carried;
  if (!CarriesValues(cx) || cx.currentRow < 0) return nullptr;
  const unsigned char* record = CurrentRecord(cx, c.recordLength);
  return record != nullptr && record[c.flag - 1] == 'C' ? record : nullptr;
}

int CarriedText(const unsigned char* field, std::int32_t offset, void* buffer,
                std::int32_t bufferLength, std::int32_t* outLength) {
  // As the table gives a text: from character offset on, terminated,
  // truncated to the buffer.
  std::int32_t length = 0;
  std::memcpy(&length, field, 4);
  if (length < 0) {
    if (outLength) *outLength = -1;
    return 0;
  }
  const char* bytes = reinterpret_cast<const char*>(field + 4);
  const std::int32_t from = offset > 0 ? std::min(offset, length) : 0;
  const std::int32_t part = length - from;
  if (outLength) *outLength = part;
  char* out = static_cast<char*>(buffer);
  if (part < bufferLength) {
    if (out) {
      if (part > 0) std::memcpy(out, bytes + from, static_cast<std::size_t>(part));
      out[part] = '\0';
    }
    return 0;
  }
  if (bufferLength > 0 && out) {
    std::memcpy(out, bytes + from, static_cast<std::size_t>(bufferLength - 1));
    out[bufferLength - 1] = '\0';
  }
  return kIsamTruncated;
}

int GetColumnData(ExecContext& cx, NodeIndex node, std::int32_t offset, std::int16_t cType,
                  void* buffer, std::int32_t bufferLength, std::int32_t* outLength) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, node) || tree[node].kind != NodeKind::ColumnRef ||
      tree[node].columnRef.table == nullptr)
    return kIsamError;
  const ParseTree::CarriedValues& c = tree.carried;
  if (CarriesValues(cx) && cx.currentRow >= 0 && node < c.at.size() && c.at[node] != 0) {
    const Node& n = tree[node];
    const bool text = n.valueType == kValueChar || n.valueType == kValueNumeric;
    const unsigned char* record = CurrentRecord(cx, c.recordLength);
    if (record != nullptr && record[c.flag - 1] == 'C' && cType == (text ? kIsamText : kIsamDouble)) {
      const unsigned char* field = record + c.at[node] - 1;
      if (!text) {
        if (outLength) *outLength = field[8] == 'N' ? -1 : 8;
        if (buffer) std::memcpy(buffer, field, 8);
        return 0;
      }
      return CarriedText(field, offset, buffer, bufferLength, outLength);
    }
  }
  return ISAMGetData(*tree[node].columnRef.table, static_cast<std::int16_t>(tree[node].columnRef.column),
                     offset, cType, buffer, bufferLength, outLength);
}
