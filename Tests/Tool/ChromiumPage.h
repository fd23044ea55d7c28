// Opens a page in headless Chromium, as a person's browser would show it, for the report's
// tests: its document after loading, and a screenshot.
#pragma once

#include <optional>
#include <string>

namespace KerfixTest {

class ChromiumPage {
public:
    // The browser on PATH ("chromium" or "chromium-browser"), if there is one.
    static std::optional<std::string> Browser();

    // The document as the browser built it. Empty when the browser failed.
    static std::string DumpDom(const std::string& browser, const std::string& page);
    // Saves a PNG of the page at `width` × `height`; false when the browser failed.
    static bool Screenshot(const std::string& browser, const std::string& page, const std::string& png, int width,
                           int height);
};

} // namespace KerfixTest
