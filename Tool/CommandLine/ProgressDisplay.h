// Shows a carve's progress. The module reports from its render threads as well as from the
// caller's, so Report only stores the value; a thread of the display's own draws it.
//   bar:      a progress bar with the time left, redrawn in place on a terminal (stderr)
//   machine:  one line per change on stdout, "stage~done~total~eta" (eta in seconds, -1 unknown),
//             at most ten a second, and each stage's last value when it ends
//   none:     nothing
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace KerfixTool {

class ProgressDisplay {
public:
    enum class Style { None, Bar, Machine };

    // `onBrokenOutput` is called once, by the thread that drew, when `output` can no longer be
    // written to (a pipe whose reader is gone); nothing is drawn after that.
    ProgressDisplay(Style style, std::FILE* output, std::function<void()> onBrokenOutput = {});
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Starts a stage; its progress runs from 0 to 1 again.
    void BeginStage(const std::string& name);
    // Any thread; cheap.
    void Report(float fraction) { progress.store(fraction, std::memory_order_relaxed); }
    // Draws the last state and stops drawing.
    void Finish();

private:
    void Draw(bool final);
    void Run();

    Style style;
    std::FILE* output;
    std::function<void()> onBrokenOutput;
    bool broken = false;
    std::atomic<float> progress{0.0f};
    std::mutex mutex;
    std::condition_variable wake;
    std::string stage;
    std::chrono::steady_clock::time_point stageStart;
    float lastDrawn = -1.0f;
    bool finished = false;
    std::thread drawer;
};

} // namespace KerfixTool
