#include "ChromiumPage.h"

#include <filesystem>

#include "Support/CommandRunner.h"
#include "TestClips.h"

namespace KerfixTest {

namespace {

std::vector<std::string> Headless(const std::string& browser)
{
    // As root (CI) the browser's sandbox cannot start.
    return {browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run"};
}

std::string FileUrl(const std::string& page)
{
    return "file://" + std::filesystem::absolute(page).string();
}

} // namespace

std::optional<std::string> ChromiumPage::Browser()
{
    if (auto found = FindProgram("chromium")) return found;
    return FindProgram("chromium-browser");
}

std::string ChromiumPage::DumpDom(const std::string& browser, const std::string& page)
{
    std::vector<std::string> command = Headless(browser);
    command.insert(command.end(), {"--dump-dom", FileUrl(page)});
    const CommandResult result = RunCommand(command);
    return result.exitCode == 0 ? result.out : std::string();
}

bool ChromiumPage::Screenshot(const std::string& browser, const std::string& page, const std::string& png, int width,
                              int height)
{
    std::vector<std::string> command = Headless(browser);
    command.insert(command.end(),
                   {"--screenshot=" + png, "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                    FileUrl(page)});
    return RunCommand(command).exitCode == 0 && std::filesystem::exists(png);
}

} // namespace KerfixTest
