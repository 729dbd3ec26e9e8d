// Counts the bytes live through operator new in the test binary, so a test
// can see the most that one call had allocated at any moment.
#pragma once

#include <cstddef>

namespace allocmeter {

// Starts a measurement: the peak is reset to what is live now.
void Start();
// Bytes above the start's live total at the highest point since Start.
std::size_t Peak();

}  // namespace allocmeter
