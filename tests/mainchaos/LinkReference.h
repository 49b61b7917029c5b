// The least exchange the board protocol has, made by the test itself over the port the program
// uses, against the same simulator: the current reading's word out, its four bytes back. Measured
// beside a run, its time is what one round trip through the serial path costs under the machine's
// load at that moment, owing nothing to the program's link.
#pragma once

#include <string>

// The mean time of one such exchange over a few of them, in ms; a negative value when the port
// did not open or an answer did not come whole.
double ReferenceRoundTripMs(const std::string& portName);
