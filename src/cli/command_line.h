// The command line of `orvane`: the command word, its options and the exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/scan.h"

namespace orvane::cli {

inline constexpr std::string_view kUsageLine = "usage: orvane <serve|scan> [options]";

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // no or unknown command word, or the command failed
inline constexpr int kExitUsage = 2;    // an option error

// Runs the program with args (the arguments after the program name) and returns the
// exit status. No arguments: the usage line on standard output, 1. An unknown command
// word (compared case-sensitively): "unknown command: <word>" on standard output, 1. An
// option error: the parser's message and the command's usage on standard error, 2; -h
// or -help: the command's usage on standard output, 0. A failing command: its error on
// standard error, 1. scan_options reach `scan` unchanged.
int Main(const std::vector<std::string>& args, const ScanOptions& scan_options = {});

}  // namespace orvane::cli
