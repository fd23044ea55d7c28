// Opens a page in headless Chromium, as a person's browser would show it, for the report's
// tests. The browser is driven over its debugging pipe, so that the test sees what a person
// would miss: console errors, uncaught exceptions, failed loads and anything fetched from
// outside the page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/CommandRunner.h"

namespace KerfixTest {

class ChromiumPage {
public:
    // The browser on PATH ("chromium" or "chromium-browser"), if there is one.
    static std::optional<std::string> Browser();

    // Loads `page` in a fresh browser (own profile, no network services) with a window
    // `width` × `height` CSS pixels. Raises std::runtime_error when the browser fails.
    ChromiumPage(const std::string& browser, const std::string& page, int width, int height);
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    // Since loading: console errors, uncaught exceptions, failed loads and requests for
    // anything but the page itself and data: URLs, one line each.
    const std::vector<std::string>& Problems() const { return problems; }

    // The value of a JavaScript expression evaluated in the page (promises awaited).
    nlohmann::json Evaluate(const std::string& expression);

    // A click of the left mouse button at (x, y) in the window, as a person makes it.
    void Click(double x, double y);

    // Saves a PNG of the page from its top, at the window's width and as tall as the page
    // (at most `maxHeight`).
    void Screenshot(const std::string& png, int maxHeight);

private:
    // Attaches to a new tab, listens for its problems and loads the page in it.
    void Open(int height);
    nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        bool inSession = true);
    // Reads messages until `done` holds for one of them (each event noted on the way).
    nlohmann::json ReadUntil(const std::function<bool(const nlohmann::json&)>& done);
    void Note(const nlohmann::json& event);

    TemporaryFolder profile;
    std::string pageUrl;
    int width = 0;
    int process = -1;
    int toBrowser = -1;
    int fromBrowser = -1;
    std::string received;
    int nextId = 1;
    std::string session;
    std::vector<std::string> problems;
};

} // namespace KerfixTest
