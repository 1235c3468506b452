#pragma once

// Checks of a run's options before any work, and the root text of its result
// session.

#include <string>
#include <vector>

#include "cloudscan/cloud_scan_roots.h"
#include "deruravad/run_interface.h"
#include "run/run_records.h"

namespace DP {

// True when the run may go on; otherwise status 2 and the message in the
// result (and on standard error with console output).
bool ValidateRunOptions(const CliOptions& options, DeruravadRunResult* result);
// True when text is not empty.
bool RequirePathOption(const char* name, const std::string& text, DeruravadRunResult* result, bool console);

// "cloud://provider/account/path" for a cloud run (CloudResultRootPath over the roots its options
// give); for a local run the text of its parsed roots (their canonical paths, sorted and distinct, joined
// with ';').
std::string BuildSessionRootPath(const CliOptions& options, const ScanRoots& roots);
// As above for a caller without parsed roots: every root the options' list names, normalised, sorted
// and distinct, joined with ';'; the list unchanged when it names none.
std::string BuildSessionRootPath(const CliOptions& options);
// "cloud://provider/account" and the given cloud root path (escaped as a root's text) for one folder; for
// several folders, or without a given path, what the roots name: "/" for the whole account, a folder's
// path, "/id:<id>" for a folder known by its id alone (CloudScanRootsText).
std::string CloudResultRootPath(const CliOptions& options, const std::vector<CloudScanRoot>& roots);
// The root as an absolute, canonical path; the text unchanged when that fails.
std::string NormalizeScanRootPath(const std::string& root);

}  // namespace DP
