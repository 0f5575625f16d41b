// Checks that shipped style sheets and documents stay inside what the UI engine supports.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zktest {

// Passes when the RCSS file has no problem for the engine (unknown property,
// bad value, unsupported selector or at-rule, broken syntax); otherwise fails
// listing each problem with its file and line.
::testing::AssertionResult rcss_inside_subset(const std::string& path);

// The same for an RML document: its markup, the sheets it links, its inline
// style blocks and its style attributes.
::testing::AssertionResult rml_inside_subset(const std::string& path);

} // namespace zktest
