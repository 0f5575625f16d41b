// Runs a built tool for a test, standard output and error into one file.
#pragma once

#include <string>
#include <vector>

namespace rendtest {

// argv[0] is the program's path; no shell is involved. The exit status, or
// -1 when the program could not be started or did not exit.
int run_tool(const std::vector<std::string>& argv, const std::string& output);

} // namespace rendtest
