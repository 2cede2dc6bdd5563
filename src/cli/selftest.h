#pragma once

#include <QString>
#include <functional>

// The built-in self test: kind detection and a cross-section of the local tool families run on a
// generated sample image, one line per check on standard output, then a summary. Needs no
// network, no AI provider and no window; ffmpeg is only looked for, never run.
namespace SelfTest {

// Runs every check in order and returns the exit status: 0 when all passed, 1 otherwise.
// Needs a GUI application object (the drawing tools use fonts); an off-screen platform will do.
int run();

// Same, writing each line through `print` (with its line feed) instead of standard output.
int run(const std::function<void(const QString &)> &print);

// The process's way in: makes an off-screen GUI application (no display is needed, none is
// opened), runs the checks on standard output and returns the exit status.
int runStandalone(int argc, char **argv);

} // namespace SelfTest
