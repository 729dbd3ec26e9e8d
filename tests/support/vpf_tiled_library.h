// A small tiled VPF library for the tests of tile unions and feature
// geometry, written with the project's VPF writer:
//
//   <root>/tileref/tileref.aft   tiles 1 "A/T1" and 2 "b\T2 " (folders a/t1, b/t2)
//   <root>/cov/fcs               which feature column names which primitive
//   <root>/cov/*.pft .lft .ljt .aft .tft   feature tables with tile_id
//   <root>/cov/a/t1/ end. edg. fac. rng. txt.    <root>/cov/b/t2/ end. edg.
//
// Tile 1 holds a square face (2) with a square hole (face 3), a face (4)
// whose ring never closes, a face (5) whose ring starts at a missing edge,
// and a line edge (7); tile 2 a line edge (1) going on from tile 1's edge
// 7, which the join table gives feature 1 of multi.lft together with it.
// kTiledShapes lists every feature's expected geometry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vpf_writer.h"

namespace vpftest {

void WriteTiledLibrary(const std::string& root, ByteOrder order);

struct ExpectedShape {
  const char* table;
  int id;
  const char* wkt;  // nullptr: NULL
};
extern const std::vector<ExpectedShape> kTiledShapes;

}  // namespace vpftest
