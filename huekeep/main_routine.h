// The palette tool's main routine: checks the command line, runs one palette
// source and turns its result code into a line of the text window.
#pragma once

#include "palette.h"

// Exit statuses. 0 only when a palette file was written; 1 is the run time's,
// for a failure nobody handled.
constexpr int kExitWritten = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// The usage text, written for a wrong word count (and by --help).
constexpr const char* kUsageLines[] = {
    "Huekeep <0,1> <FileName>",
    "         0 = Save palette from file",
    "         1 = Save palette from clipboard",
};

// The message line for a result code, or null when the table has no row.
const char* MessageFor(ResultCode Code);

int HuekeepMain();
