/*
 * Defines pi and the identifiers that tell video and audio media types apart.
 */
#include <plinth.h>

namespace plinth {

const float kPi = 3.14159265358979323846f;
const hubkit::utility::Guid kMediaType_Video("1B7D3C5E-0A64-4E8B-9C1F-2D6A5B8E7F01");
const hubkit::utility::Guid kMediaType_Audio("6C2E9A41-7F3B-4D05-A8E6-3B9C1D7F4A02");

} // namespace plinth
