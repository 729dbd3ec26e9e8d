// Small hand-built expression trees and a statement record for the
// evaluation and execution tests. Nodes are typed the way analysis types
// them: comparisons and boolean operators INTEGER, text values with buffers
// in the string store.
#pragma once

#include <cstring>
#include <string>

#include "exec/evaluate.h"
#include "exec_stmt.h"
#include "isam/isam.h"
#include "sql/parse_tree.h"

namespace exectest {

// The statement fields execution works on, with a context over them.
struct Statement : ResultState {
  ParseTree tree;
  ISAMDatabase database;
  ExecContext cx{tree,       database,    nullptr,    errorText,     rowCount,
                 resultKind, catalogMode, currentRow, getDataColumn, getDataOffset,
                 tempFile,   tempHoldsRows};

  Node& operator[](NodeIndex i) { return tree[i]; }

  NodeIndex Alloc(NodeKind kind, std::int16_t valueType = kValueUnknown) {
    const NodeIndex n = AllocNode(tree, kind);
    tree[n].valueType = valueType;
    return n;
  }
  NodeIndex Str(const char* text) {
    const StringOffset s = StoreString(tree, text);
    const NodeIndex n = Alloc(NodeKind::StringLit, kValueChar);
    tree[n].stringLit.text = s;
    tree[n].precision = static_cast<std::uint32_t>(std::strlen(text));
    return n;
  }
  NodeIndex Int(double v) {
    const NodeIndex n = Alloc(NodeKind::NumberLit, kValueInteger);
    tree[n].numberLit.value = v;
    tree[n].precision = 10;
    tree[n].scale = 0;
    return n;
  }
  // A decimal literal; text in the decimal text form ("2.5", ".5", "-3").
  NodeIndex Num(const char* text, std::uint32_t precision, std::int16_t scale) {
    const StringOffset s = StoreString(tree, text);
    const NodeIndex n = Alloc(NodeKind::NumberLit, kValueNumeric);
    tree[n].numberLit.text = s;
    tree[n].precision = precision;
    tree[n].scale = scale;
    return n;
  }
  // A DOUBLE value: a parameter marker holding it (literals are never DOUBLE).
  NodeIndex Dbl(double v) {
    const NodeIndex n = Alloc(NodeKind::Param, kValueDouble);
    tree[n].isNull = 0;
    tree[n].value.number = v;
    return n;
  }
  NodeIndex NullOf(std::int16_t valueType) { return Alloc(NodeKind::NullLit, valueType); }
  // A parameter marker whose value is NULL.
  NodeIndex NullParam(std::int16_t valueType) {
    const NodeIndex n = Alloc(NodeKind::Param, valueType);
    tree[n].isNull = 1;
    return n;
  }
  NodeIndex Date(int y, int m, int d) {
    const NodeIndex n = Alloc(NodeKind::DateLit, kValueDate);
    tree[n].dateLit.date = DateValue{static_cast<std::int16_t>(y), static_cast<std::uint16_t>(m),
                                     static_cast<std::uint16_t>(d)};
    return n;
  }
  NodeIndex Time(int h, int m, int s) {
    const NodeIndex n = Alloc(NodeKind::TimeLit, kValueTime);
    tree[n].timeLit.time = TimeValue{static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m),
                                     static_cast<std::uint16_t>(s)};
    return n;
  }
  NodeIndex Stamp(int y, int mo, int d, int h, int mi, int s, std::uint32_t f) {
    const NodeIndex n = Alloc(NodeKind::TimestampLit, kValueTimestamp);
    tree[n].timestampLit.timestamp =
        TimestampValue{static_cast<std::int16_t>(y), static_cast<std::uint16_t>(mo),
                       static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(h),
                       static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s), f};
    return n;
  }
  NodeIndex Cmp(std::uint16_t op, NodeIndex l, NodeIndex r) {
    const NodeIndex n = Alloc(NodeKind::Comparison, kValueInteger);
    tree[n].comparison.op = op;
    tree[n].comparison.left = l;
    tree[n].comparison.right = r;
    return n;
  }
  NodeIndex Bool(std::uint16_t op, NodeIndex l, NodeIndex r = kNoNode) {
    const NodeIndex n = Alloc(NodeKind::BoolOp, kValueInteger);
    tree[n].boolOp.op = op;
    tree[n].boolOp.left = l;
    tree[n].boolOp.right = r;
    return n;
  }
  NodeIndex List(std::initializer_list<NodeIndex> items) {
    NodeIndex first = kNoNode, last = kNoNode;
    for (NodeIndex item : items) {
      const NodeIndex n = Alloc(NodeKind::ValueListItem);
      tree[n].valueListItem.item = item;
      if (last == kNoNode)
        first = n;
      else
        tree[last].valueListItem.next = n;
      last = n;
    }
    return first;
  }
  // Arithmetic with the result type given; a NUMERIC result gets four
  // scratch buffers of precision + 3 bytes as analysis reserves them.
  NodeIndex Arith(std::uint16_t op, NodeIndex l, NodeIndex r, std::int16_t valueType,
                  std::uint32_t precision = 15, std::int16_t scale = kNoScale) {
    StringOffset scratch[4] = {kNoString, kNoString, kNoString, kNoString};
    if (valueType == kValueNumeric)
      for (StringOffset& s : scratch) s = AllocString(tree, static_cast<std::int32_t>(precision + 3));
    const NodeIndex n = Alloc(NodeKind::Arith, valueType);
    tree[n].arith.op = op;
    tree[n].arith.left = l;
    tree[n].arith.right = r;
    for (int i = 0; i < 4; ++i) tree[n].arith.scratch[i] = scratch[i];
    tree[n].precision = precision;
    tree[n].scale = scale;
    return n;
  }

  int Eval(NodeIndex n) { return Evaluate(cx, n); }
  std::string Text(NodeIndex n) { return ValueText(tree, tree[n]); }
};

// Truth of an evaluated predicate: 'T', 'F' or 'U' (UNKNOWN), or 'E' with an
// error code into *code.
inline char Truth(Statement& s, NodeIndex n, int* code = nullptr) {
  const int rc = s.Eval(n);
  if (code) *code = rc;
  if (rc != 0) return 'E';
  const Node& v = s[n];
  if (v.isNull) return 'U';
  return v.value.number == 1.0 ? 'T' : (v.value.number == 0.0 ? 'F' : '?');
}

}  // namespace exectest
