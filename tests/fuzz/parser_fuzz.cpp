// libFuzzer target over ParseStatement: every input either parses into a tree
// that can be walked and freed, or fails with one of the parser's messages and
// hands over nothing. Sanitizers catch reads past the counted text, leaks and
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "resources/messages.h"
#include "sql/parse_tree.h"
#include "sql/parser.h"

namespace {

bool ParserMessage(int rc) {
  return rc == kErrMemory || (rc >= kErrUnexpectedEnd && rc <= kErrMalformedEscape);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // The text is exactly the input: no terminator, so any read past the count
  // is an overflow the address sanitizer reports.
  const char* text = reinterpret_cast<const char*>(data);
  char errorArg[256];
  std::memset(errorArg, 'x', sizeof errorArg);
  std::unique_ptr<ParseTree> tree;
  const int rc = ParseStatement(errorArg, nullptr, text, static_cast<std::int32_t>(size), tree);
  if (rc != 0) {
    Check(ParserMessage(rc));
    Check(tree == nullptr);
    Check(std::memchr(errorArg, '\0', sizeof errorArg) != nullptr);
    return 0;
  }
  Check(tree != nullptr && tree->root != kNoNode && tree->root <= tree->lastNode());
  // Walk the whole tree and the marker chain.
  int badReferences = 0;
  const std::string dump = DumpTree(*tree, kNoNode, &badReferences);
  Check(!dump.empty() && badReferences == 0);
  std::uint16_t expected = 1;
  for (NodeIndex p = tree->firstParam; p != kNoNode; p = (*tree)[p].param.next) {
    Check(p <= tree->lastNode() && (*tree)[p].kind == NodeKind::Param);
    Check((*tree)[p].param.number == expected++);
  }
  FreeTree(*tree);
  return 0;
}
