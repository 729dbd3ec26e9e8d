// The coverage knowledge behind tile unions and feature geometry.
#include "isam/vpf_coverage.h"

#include <cctype>
#include <cmath>
#include <new>

#include "isam/vpf_access.h"
#include "platform/env.h"

namespace {

// The primitive tables a tile folder may hold.
constexpr const char* kTilePrimitives[] = {"end", "cnd", "edg", "fac", "rng", "txt", "ebr", "fbr"};

// Gives the key under which tables are compared and cached: "EDG." and "edg" both become "edg".
// Only one trailing dot goes, so "edg.." becomes "edg.".
std::string Stem(const std::string& name) {
  std::string stem = name;
  if (!stem.empty() && stem.back() == '.') stem.pop_back();
  // The cast to unsigned char matters for bytes above 0x7F, because tolower is undefined for
  // negative values other than EOF.
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem;
}

// Copies first because TrimRight works in place and the view points into the table.
std::string Trimmed(std::string_view text) {
  std::string out(text);
  TrimRight(out);
  return out;
}

std::string Join(const std::string& folder, const std::string& leaf) {
  // Both separators are accepted at the end of folder, so a directory given either way does not
  // get a second one.
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + leaf;
  return folder + platform::kPathSeparator + leaf;
}

// The path of a table in folder (exact or case-blind, with or without its
// trailing "."), or empty.
std::string FindTable(const std::string& folder, const std::string& name) {
  // Empty folders do occur: a tile without a folder of its own, or a slot out of range, ends here
  // and simply has no tables.
  if (folder.empty() || name.empty()) return {};
  std::string stem = name;
  if (stem.back() == '.') stem.pop_back();
  std::string found;
  // The dotted spelling is tried first, so if a folder holds both "edg." and "edg", the dotted one
  // is used.
  for (const std::string& candidate : {stem + ".", stem}) {
    if (platform::ResolvePath(Join(folder, candidate), found)) return found;
  }
  return {};
}

// Reduces every failure to null, including the empty path FindTable gives, so its result can be
// passed in directly.
std::unique_ptr<VpfTable> OpenAt(const std::string& path, const VpfReadOptions& options) {
  if (path.empty()) return nullptr;
  std::unique_ptr<VpfTable> table;
  if (VpfOpen(path, 1, table, options) != 0) return nullptr;
  return table;
}

}  // namespace

bool VpfSameTableName(const std::string& a, const std::string& b) { return Stem(a) == Stem(b); }

// The index counts from 0, as VpfGetText and VpfGetDouble want it; VpfColumnType and the other
// describing calls need it plus 1. The first match wins.
int VpfColumnNamed(const VpfTable& table, const char* name) {
  for (std::size_t c = 0; c < table.columns.size(); ++c)
    if (platform::EqualNoCase(table.columns[c].name.c_str(), name)) return static_cast<int>(c);
  return -1;
}

VpfCoverage::VpfCoverage(std::string directory, VpfReadOptions options)
    : directory_(std::move(directory)), options_(options) {}

void VpfCoverage::LoadTiles() {
  // Set before any work, so a missing or unreadable tileref.aft is not looked for again on later
  // calls.
  tilesLoaded_ = true;
  // The library folder is the coverage folder's parent.
  const std::string tileref = Join(Join(Join(directory_, ".."), "tileref"), "tileref.aft");
  std::string path;
  if (!platform::ResolvePath(tileref, path)) return;
  // Opened with default options, not with the connection's options_, and closed when this function
  // returns.
  std::unique_ptr<VpfTable> table = OpenAt(path, {});
  if (!table) return;
  const int idColumn = VpfColumnNamed(*table, "id");
  const int nameColumn = VpfColumnNamed(*table, "tile_name");
  if (idColumn < 0 || nameColumn < 0) return;
  std::vector<VpfTile> tiles;
  bool anyFolder = false;
  for (std::int32_t row = 0; row < table->rowCount; ++row) {
    double id = 0;
    int isNull = 0;
    // A row without an id or without a name is left out entirely, so slots are not the same as row
    // numbers.
    if (VpfGetDouble(*table, idColumn, row, &id, &isNull) != 0 || isNull) continue;
    std::string_view name;
    if (!VpfGetText(*table, nameColumn, row, name, &isNull) || isNull) continue;
    VpfTile tile;
    tile.id = static_cast<std::int32_t>(id);
    // Each part of the name, "/" or "\" between them, found case-blind.
    std::string folder = directory_;
    std::string part;
    bool ok = true;
    const std::string full = Trimmed(name);
    // Runs one step past the last character so that the final part is handled like the others. For
    // "J\M\12" the folder goes from the coverage to J, then M, then 12, each looked up inside the
    // one before.
    for (std::size_t i = 0; i <= full.size() && ok; ++i) {
      if (i == full.size() || full[i] == '/' || full[i] == '\\') {
        if (part == "..") ok = false;  // a tile never lies outside its coverage
        // Empty parts and "." are skipped, so doubled or trailing separators do not change the
        // folder.
        if (!part.empty() && part != ".") {
          std::string found;
          ok = ok && platform::ResolvePath(Join(folder, part), found);
          folder = found;
        }
        part.clear();
      } else {
        part += full[i];
      }
    }
    // A name that resolves to the coverage folder itself, such as ".", counts as no folder, since
    // the coverage's own tables would otherwise pass for the tile's.
    if (ok && folder != directory_) {
      tile.folder = folder;
      anyFolder = true;
    }
    // A tile whose folder was not found is kept with an empty path, so its id still has a slot and
    // Table answers null for it.
    tiles.push_back(std::move(tile));
  }
  // If not one tile has a folder here, the list stays empty and the coverage counts as untiled.
  if (anyFolder) tiles_ = std::move(tiles);
}

const std::vector<VpfTile>& VpfCoverage::Tiles() {
  // The lock is recursive because UnionNames and Table call this while they hold it already.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!tilesLoaded_) {
    try {
      LoadTiles();
    } catch (const std::bad_alloc&) {
      // tilesLoaded_ is set by then, so after running out of memory the coverage stays untiled
      // until it is destroyed.
      tiles_.clear();
    }
  }
  return tiles_;
}

int VpfCoverage::TileSlot(std::int32_t id) {
  // If two tiles share an id, the first in tileref.aft order is returned.
  const std::vector<VpfTile>& tiles = Tiles();
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].id == id) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> VpfCoverage::UnionNames() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!unionNamesLoaded_) {
    unionNamesLoaded_ = true;
    for (const char* stem : kTilePrimitives) {
      // A table in the coverage folder itself takes precedence, so it gets no union entry.
      if (!FindTable(directory_, stem).empty()) continue;
      for (const VpfTile& tile : Tiles()) {
        const std::string path = FindTable(tile.folder, stem);
        if (path.empty()) continue;
        const std::size_t cut = path.find_last_of("/\\");
        // Key and spelling may differ: a path ending in "/EDG" is stored as "edg" -> "EDG".
        unionNames_[stem] = cut == std::string::npos ? path : path.substr(cut + 1);
        break;
      }
    }
  }
  std::vector<std::string> names;
  // The map is ordered by stem, so the names come out alphabetically by stem and not in the order
  // of kTilePrimitives.
  for (const auto& [stem, spelling] : unionNames_) names.push_back(spelling);
  return names;
}

std::string VpfCoverage::UnionName(const std::string& name) {
  // Called for its effect of filling unionNames_; the list it returns is dropped.
  UnionNames();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const auto found = unionNames_.find(Stem(name));
  return found == unionNames_.end() ? std::string() : found->second;
}

const std::vector<VpfSchemaLink>& VpfCoverage::Schema() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (schema_) return *schema_;
  // An empty list is put in place first, so every early return below leaves a result that later
  // calls reuse.
  schema_.emplace();
  // Table takes the same lock again, which the recursive mutex allows. The table stays in the
  // cache and is not ours to close.
  const VpfTable* fcs = Table(-1, "fcs");
  if (!fcs) return *schema_;
  const int columns[4] = {VpfColumnNamed(*fcs, "table1"), VpfColumnNamed(*fcs, "table1_key"),
                          VpfColumnNamed(*fcs, "table2"), VpfColumnNamed(*fcs, "table2_key")};
  for (int c : columns)
    if (c < 0) return *schema_;
  for (std::int32_t row = 0; row < fcs->rowCount; ++row) {
    std::string parts[4];
    bool ok = true;
    // All four values are needed: one NULL stops the loop and drops the whole row.
    for (int i = 0; i < 4 && ok; ++i) {
      std::string_view text;
      int isNull = 0;
      ok = VpfGetText(*fcs, columns[i], row, text, &isNull) && !isNull;
      if (ok) parts[i] = Trimmed(text);
    }
    if (ok) schema_->push_back({parts[0], parts[1], parts[2], parts[3]});
  }
  return *schema_;
}

const VpfTable* VpfCoverage::Table(int slot, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The stem is part of the key, so "FCS." and "fcs" share one open table.
  const auto key = std::make_pair(slot, Stem(name));
  const auto found = tables_.find(key);
  // A null entry counts as found too, so a table that was absent once is not searched for again.
  if (found != tables_.end()) return found->second.get();
  std::string folder = directory_;
  // Any negative slot means the coverage folder, but it stays part of the key; -1 is the value to
  // use, so that a table is opened only once.
  if (slot >= 0) {
    const std::vector<VpfTile>& tiles = Tiles();
    // A slot past the end gives an empty folder, which ends as a cached null and not as a read
    // outside the list.
    folder = static_cast<std::size_t>(slot) < tiles.size() ? tiles[static_cast<std::size_t>(slot)].folder
                                                           : std::string();
  }
  std::unique_ptr<VpfTable> table = OpenAt(FindTable(folder, name), options_);
  // Taken before the move empties the pointer. The map owns the table and no code here removes
  // entries, so the address stays good as long as this object lives.
  const VpfTable* result = table.get();
  tables_.emplace(key, std::move(table));
  return result;
}
