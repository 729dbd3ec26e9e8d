// Inside the table layer: what the ISAM operations hand over to the tile
// unions (isam_tile_union.cpp) and to feature geometry
// (isam_feature_geometry.cpp), both served only with the geometry option.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"

class VpfCoverage;

// The coverage record of the database, made on first use.
std::shared_ptr<VpfCoverage> IsamCoverage(ISAMDatabase& database);

// Gives a text value (or NULL) to ISAMGetData's caller from character offset
// on: 0, or kIsamTruncated when the buffer holds only a part.
int IsamPutText(std::string_view text, bool isNull, std::int32_t offset, void* buffer,
                std::int32_t bufferLength, std::int32_t* outLength);

// ---- Tile unions: a primitive table of the tile folders, served from the
// coverage folder under its own name with a first column tile_id.

// 0 with table filled (columns, union), or an ISAM code when name is no
// union table of the database (table left as it was).
int OpenTileUnion(ISAMDatabase& database, const char* name, ISAMTable& table);
std::int32_t TileUnionRowCount(const ISAMTable& table);
int TileUnionGetData(ISAMTable& table, std::int16_t column, std::int32_t offset,
                     std::int16_t cType, void* buffer, std::int32_t bufferLength,
                     std::int32_t* outLength);
int TileUnionRestrict(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                      const std::int16_t* operators, const std::int16_t* cTypes,
                      const void* const* values, const std::int32_t* lengths);
// The union table names of the database (empty when its coverage is untiled).
std::vector<std::string> TileUnionNames(ISAMDatabase& database);

// ---- Feature geometry: a last text column "geometry" of point, line, area
// and text feature tables.

// Adds the column to an opened feature table where it belongs; 0, or an
// ISAM code when memory runs out.
int AttachFeatureGeometry(ISAMDatabase& database, ISAMTable& table);
// The shape of the table's current row as WKT, made when first asked for
// that row; isNull when the row names no shape that can be built.
int FeatureGeometryText(ISAMTable& table, std::string_view& text, bool& isNull);
