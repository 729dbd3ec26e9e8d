// Conversion of one result value, described by its SQL type, to the C type an
// application asked for (SQLGetData, SQLBindCol). Codes of convert/c_types.h.
#pragma once

#include <cstdint>

// source: the value (null counts as NULL); sourceLength: -1 (SQL_NULL_DATA)
// for NULL, -3 (SQL_NTS) for a terminated text, else bytes (other negative
// lengths count as 0). offset: the retrieval offset for reading character
// and binary values in pieces, advanced here; null reads from the start.
// buffer may be null (only the length is reported); lengthOut may be null.
// An SQL_INTEGER source is 4 bytes, or 8 bytes holding a double: an integer
// value that may lie beyond 32 bits, whose whole part is delivered (its
// digits as text, 1011 for a C type it does not fit).
//
// Returns 0; 1002 when text, bytes or a fraction were cut; 1009 when the C
// type cannot take the value; 1010 for a source type not handled; 1011 when
// the value is outside the C type's range; or the text parsers' codes (1009,
// 1012) unchanged.
int ConvertToC(std::int16_t sourceType, int isUnsigned, const void* source,
               std::int32_t sourceLength, std::int32_t* offset, std::int16_t cType, void* buffer,
               std::int32_t bufferSize, std::int32_t* lengthOut);
