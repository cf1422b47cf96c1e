#pragma once
// A failed assertion's text always reaches the test program's output. GoogleTest prints it to
// standard output, which a test may have redirected at that moment (a capture of what the code
// under test prints, a terminal in its place): the text would then go wherever the capture puts
// it, and the run would show a failed test without a word of why. The test programs' main sets
// this up before any test runs.

namespace quarrytide {

// From now on every failed assertion's text is also written to the descriptor (a copy of standard
// output as it was when the program started) whenever standard output is then something else.
// Called again, it only changes the descriptor: a test's forked child points it at its own pipe.
void echoFailuresTo(int descriptor);

} // namespace quarrytide
