// The launcher's record of what ran, read back: each line split into its
// key=value fields, the last lines of a log and its older file.
#pragma once

#include <map>
#include <string>
#include <vector>

using RecordFields = std::map<std::string, std::string>;

// Splits one record line into its fields, quotes and escapes undone; false
// when the line is not a record.
bool ParseRecordLine(const std::string &line, RecordFields &fields);

// The last count records of the log at path, oldest first, taken from
// path.1 too when path holds fewer.
std::vector<RecordFields> LastRecords(const std::string &path, size_t count);

// One record as a person reads it: time, event, outcome and what ran.
std::string DescribeRecord(const RecordFields &record);
