// What a connection learns about its coverage folder when it serves
// geometry: the library's tiles (tileref.aft), the primitive tables that live
// only in the tile folders, the feature class schema (fcs), and the tables
// these need, each opened the first time it is needed and kept until the
// connection closes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "isam/vpf_table.h"

struct VpfTile {
  std::int32_t id = 0;   // the tileref.aft row id
  std::string folder;    // the tile folder's path; empty when the coverage has none
};

// One row of the feature class schema: table1.key1 points at table2.key2.
struct VpfSchemaLink {
  std::string table1, key1, table2, key2;  // trailing blanks removed
};

class VpfCoverage {
 public:
  VpfCoverage(std::string directory, VpfReadOptions options);
  VpfCoverage(const VpfCoverage&) = delete;
  VpfCoverage& operator=(const VpfCoverage&) = delete;

  // The tiles in tileref.aft order; empty for an untiled coverage (no
  // tileref.aft in the library, or no tile folder it names in this folder).
  const std::vector<VpfTile>& Tiles();
  // The slot in Tiles() of a tile id, or -1.
  int TileSlot(std::int32_t id);
  // The name a primitive table of the tile folders is served under when the
  // coverage folder has no table of that name (name compared case-blind,
  // with or without its trailing "."): the spelling of the first tile that
  // holds it. Empty when there is none.
  std::string UnionName(const std::string& name);
  // Every such name.
  std::vector<std::string> UnionNames();
  // The feature class schema's rows; empty without a readable fcs.
  const std::vector<VpfSchemaLink>& Schema();
  // A table of a tile folder (slot >= 0) or of the coverage folder (-1),
  // name looked up case-blind, with or without its trailing "."; opened on
  // first request and kept. Null when it is absent or cannot be read.
  const VpfTable* Table(int slot, const std::string& name);

 private:
  void LoadTiles();
  std::string directory_;
  VpfReadOptions options_;
  std::recursive_mutex lock_;
  bool tilesLoaded_ = false;
  std::vector<VpfTile> tiles_;
  std::optional<std::vector<VpfSchemaLink>> schema_;
  std::map<std::pair<int, std::string>, std::unique_ptr<VpfTable>> tables_;
  std::map<std::string, std::string> unionNames_;  // lower-case stem -> spelling
  bool unionNamesLoaded_ = false;
};

// Case-blind name comparison ignoring one trailing "." on either side.
bool VpfSameTableName(const std::string& a, const std::string& b);
// The column of a table by name (case-blind), or -1.
int VpfColumnNamed(const VpfTable& table, const char* name);
