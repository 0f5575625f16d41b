// Shared set-up of the UI engine tests: the engine started, its log captured, fonts from Debian's packages.
#pragma once

#include "platform/rml/rml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rmltest {

// Font files of the fonts-dejavu-core and fonts-noto-cjk packages.
inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Faces of the collection, in its order.
inline constexpr int kCjkJapanese = 0;
inline constexpr int kCjkKorean = 1;

class CapturingSystem : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String& message) override
    {
        lines.push_back(message);
        return true;
    }
    bool logged(const std::string& part) const
    {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

class RmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        context = Rml::CreateContext("test", {1280, 720});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }

    // A shown document from a style sheet and body markup, laid out.
    Rml::ElementDocument* document(const std::string& rcss, const std::string& body)
    {
        std::string rml = "<rml><head><style><![CDATA[" + rcss + "]]></style></head><body>" + body + "</body></rml>";
        Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, "test.rml");
        if (doc) {
            doc->Show();
            context->Update();
        }
        return doc;
    }

    CapturingSystem system;
    Rml::Context* context = nullptr;
};

// Skips the test, visibly, when a font file of the system's packages is missing.
#define RMLTEST_NEED_FONT(path)                                                          \
    do {                                                                                 \
        if (!std::filesystem::exists(path))                                              \
            GTEST_SKIP() << "font file " << (path) << " is not installed";               \
    } while (0)

// The plain sheet every layout test starts from: blocks are blocks.
inline const char* const kBase = "body, div { display: block; } body { font-family: DejaVu Sans; font-size: 20px; }\n";

} // namespace rmltest
