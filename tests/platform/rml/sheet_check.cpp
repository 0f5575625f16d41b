// Subset checks of shipped UI assets, as gtest assertions.
#include "tests/platform/rml/sheet_check.h"

#include "platform/rml/rml.h"

namespace zktest {
namespace {

::testing::AssertionResult verdict(const Rml::StringList& problems)
{
    // An empty list is the only pass, so whatever problem the engine reports fails the assertion.
    if (problems.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    // Every problem goes on a line of its own, so one failed assertion shows them all.
    for (const auto& p : problems)
        failure << "\n  " << p;
    return failure;
}

} // namespace

::testing::AssertionResult rcss_inside_subset(const std::string& path)
{
    return verdict(Rml::check_style_sheet_file(path));
}

::testing::AssertionResult rml_inside_subset(const std::string& path)
{
    return verdict(Rml::check_document_file(path));
}

} // namespace zktest
