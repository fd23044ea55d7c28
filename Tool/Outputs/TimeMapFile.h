// The time map as a JSON file (`kerfix carve --map out.json`), read back by `kerfix map`:
//   {"kerfix_time_map": 1, "ticks_per_second": 254016000000,
//    "frame_rate": "30000/1001", "sample_rate": "48000/1", "has_video": true,
//    "original_duration": s, "carved_duration": s, (and the same as "..._ticks": n)
//    "removed":  [{"start": s, "duration": s, "start_ticks": n, "duration_ticks": n}, ...],
//    "inserted": [ same ],
//    "video_cuts": [{"kind": "remove"|"insert", "transition": bool, "time": s, "duration": s,
//                    "transition_duration": s, "time_ticks": n, "duration_ticks": n,
//                    "transition_ticks": n, "action": x|null}, ...],
//    "audio_cuts": [ same, with "score" for "action" ]}
// Times are in seconds for reading and in ticks (exact) for tools; ranges are in times of the
// sequence before the carve.
#pragma once

#include <string>

#include "CarveMap.h"

namespace KerfixTool {

class TimeMapFile {
public:
    static std::string Write(const CarveMap& map);
    // Raises ToolError (bad input) saying what is wrong with the file.
    static CarveMap Read(const std::string& path);
};

} // namespace KerfixTool
