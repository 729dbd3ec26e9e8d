// Message numbers, ISAM codes and the message table.
//
// Every internal routine returns 0 or one of these codes. A code above 1000
// is a message number of the driver; a code of 1000 or below is an ISAM code.
// 1002 (data truncated) and 1054 (option value changed) are a success with
// a warning everywhere.
#pragma once

#include <cstddef>

// ISAM codes.
enum IsamCode : int {
  kIsamOk = 0,
  kIsamNoData = 1,
  kIsamTruncated = 2,
  kIsamNotSupported = 3,
  kIsamError = 4,
  kIsamCommunication = 5,
  kIsamVersionMismatch = 6,
  kIsamParameter = 7,
  kIsamNotVpfTable = 300,
  kIsamReadOnly = 301,
  kIsamPrimitiveTable = 302,
};

// Message numbers.
enum MessageNumber : int {
  kErrMemory = 1001,             // S1001 Memory allocation error
  kErrTruncated = 1002,          // 01004 Data truncated (a warning)
  kErrNotSupported = 1003,       // IM001 Not supported
  kErrCursorName = 1004,         // 34000 Invalid cursor name
  kErrCursorNameInUse = 1005,    // 3C000 Cursor name in use
  kErrConnectionInUse = 1006,    // 08002 Connection in use
  kErrCursorState = 1007,        // 24000 Invaid cursor state
  kErrColumnId = 1008,           // S1002 Invalid column id
  kErrConversion = 1009,         // 07006 Conversion error
  kErrNotCapable = 1010,         // S1C00 Driver not capable
  kErrOutOfRange = 1011,         // 22003 Out of range
  kErrAssignment = 1012,         // 22005 Assignment error
  kErrUnexpectedEnd = 1013,      // 37000 Unexpected end of SQL statement
  kErrTokenTooLarge = 1014,      // Lexical element too large: %s
  kErrExpectedToken = 1015,      // Expected lexical element not found: %s
  kErrMalformedNumber = 1016,    // Malformed number: %s
  kErrExtraToken = 1017,         // Unexpected extra token: %s
  kErrMalformedEscape = 1018,    // Malformed escape clause: %s
  kErrInternal = 1019,           // Internal error
  kErrIsam = 1020,               // ISAM error
  kErrColumnNotFound = 1021,     // Column not found: %s
  kErrParamType = 1022,          // Data type of parameter cannot be determined
  kErrInvalidOperand = 1023,     // Invalid operand for operator: %s
  kErrTableName = 1024,          // Invalid table name: %s
  kErrOrderOrdinal = 1025,       // ORDER BY ordinal greater than select list count
  kErrOrderTooMany = 1026,       // ORDER BY contains too many columns
  kErrOrderExpression = 1027,    // Cannot ORDER BY an expression
  kErrInsertCount = 1028,        // Unequal number of insert columns and insert values
  kErrInsertValue = 1029,        // Insert value must be a simple value
  kErrInValue = 1030,            // Value in an IN expression must be a simple value
  kErrAliasTwice = 1031,         // Table alias used multiple times: %s
  kErrColumnTwice = 1032,        // Column on list multiple times: %s
  kErrColumnName = 1033,         // Invalid column name: %s
  kErrNoSuchType = 1034,         // No such type: %s
  kErrTypeParams = 1035,         // Invalid number of parameters for type: %s
  kErrColumnAmbiguous = 1036,    // Column found in multiple tables: %s
  kErrNoDataFound = 1037,        // No data found
  kErrConnectString = 1038,      // Invalid connection string
  kErrUnableToConnect = 1039,    // 08001 Unable to connect
  kErrParamMissing = 1040,       // 07001 Parameter missing
  kErrDescriptorType = 1041,     // S1091 Descriptor type out of range
  kErrOptionType = 1042,         // S1092 Option type out of range
  kErrInfoType = 1043,           // S1096 Info type out of range
  kErrOrderColumn = 1044,        // Unable to ORDER BY this column: %s
  kErrOrderBy = 1045,            // Unable to do ORDER BY
  kErrGroupTooMany = 1046,       // GROUP BY contains too many columns
  kErrGroupColumn = 1047,        // Unable to GROUP BY this column: %s
  kErrAggregateContext = 1048,   // Aggregate function not allowed in this context: %s
  kErrStarWithGroup = 1049,      // SELECT * not allowed if there is a GROUP BY
  kErrGroupBy = 1050,            // Unable to do GROUP BY
  kErrHavingWithoutGroup = 1051, // HAVING specified without a GROUP BY
  kErrDivisionByZero = 1052,     // 22012 Division by zero
  kErrParamInSelect = 1053,      // Parameter cannot be used in select list
  kErrOptionChanged = 1054,      // 01S02 Option value changed (a warning)
  kErrBufferLength = 1055,       // S1090 Invalid string or buffer length
  kErrFetchType = 1056,          // S1106 Fetch type out of range
  kErrRowValue = 1057,           // S1107 Row value out of range
  kErrArgumentValue = 1058,      // S1009 Invalid argument value
  kErrCursorPosition = 1059,     // S1109 Invalid cursor position
};

// Lines of the setup dialog (no SQLSTATE).
constexpr int kStringSetupCaption = 5000;
constexpr int kStringOverwriteQuestion = 5001;

// The whole line of a number ("SQLSTATE text"), or null when there is none:
// the compiled-in table, which the Windows build has not (its lines are the
// DLL's string table).
const char* MessageLine(int number);

// Copies the line of a number, cut to size - 1 characters and terminated,
// into buffer (empty when the number has no line); returns its length. On
// Windows the line comes from the string table of the driver's module.
std::size_t LoadMessageLine(int number, char* buffer, std::size_t size);
