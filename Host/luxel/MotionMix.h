// Where along the motion an export's transition frame is drawn. A transition's two sides are a
// frame or so of the source apart; drawn at its own mix, every frame but the first would be a
// picture in between, no picture the source holds. Drawn here, each frame of the transition
// shows the source picture nearest it, and only the frame (an odd-length transition: the two
// frames) at its middle takes the step between the sides along the motion: the skip or the
// repeat happens there, spread over one or two frames.
#pragma once

#include <cstdint>

namespace luxel {

// The mix at which frame `mix` (0 at the first frame, k / `frames` at the kth) of a transition
// `frames` long is drawn: 0 shows the outgoing picture as it is, 1 the incoming one, anything
// between the picture that far along the motion from one to the other.
float MotionMix(float mix, std::int64_t frames);

} // namespace luxel
