// The folder a benchmark writes its tables to: the one named by argument
// `index` when given (kept afterwards), else a temporary folder removed at
// the end.
#pragma once

#include <memory>
#include <string>

#include "vpf_writer.h"

struct BenchFolder {
  BenchFolder(int argc, char** argv, int index) {
    if (argc > index) {
      path = argv[index];
    } else {
      temp = std::make_unique<vpftest::TempDir>();
      path = temp->path();
    }
  }

  std::unique_ptr<vpftest::TempDir> temp;
  std::string path;
};
