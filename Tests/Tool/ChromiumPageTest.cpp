// The browser check the report's tests rely on: each kind of fault a page can have is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ChromiumPage.h"

namespace {

TEST(ChromiumPage, SeesEachFaultOfAPage)
{
    const std::optional<std::string> browser = KerfixTest::ChromiumPage::Browser();
    if (!browser) GTEST_SKIP() << "chromium is not installed (scripts/install-dependencies.sh installs it)";
    const struct {
        const char* body;
        const char* problem; // how one of the problems found begins; empty: none
    } pages[] = {
        {"<p>fine</p><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">", ""},
        {"<script>console.error('broken')</script>", "console.error: "},
        {"<script>undefinedFunction()</script>", "exception: ReferenceError"},
        {"<img src=\"missing.png\">", "failed load: "},
        {"<img src=\"beside.png\">", "fetched: file://"},
        {"<img src=\"http://192.0.2.1/logo.png\">", "fetched: http://192.0.2.1/logo.png"},
    };
    KerfixTest::TemporaryFolder folder;
    // Found, yet a page that needs it is not self-contained.
    std::ofstream(folder.File("beside.png")) << "GIF89a";
    for (const auto& page : pages) {
        std::ofstream(folder.File("page.html"), std::ios::trunc) << "<!DOCTYPE html><html><body>" << page.body
                                                                 << "</body></html>";
        const KerfixTest::ChromiumPage opened(*browser, folder.File("page.html"), 800, 600);
        const std::string all = ::testing::PrintToString(opened.Problems());
        if (*page.problem == '\0') {
            EXPECT_TRUE(opened.Problems().empty()) << page.body << ": " << all;
            continue;
        }
        EXPECT_TRUE(std::any_of(opened.Problems().begin(), opened.Problems().end(),
                                [&](const std::string& problem) { return problem.rfind(page.problem, 0) == 0; }))
            << page.body << ": " << all;
    }
}

} // namespace
