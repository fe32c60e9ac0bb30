// What the capture layer tells a user who asks for it (VIDWIN_DEBUG): the
// camera, its formats and the one taken, unplugs and returns, a run's counts.
// scripts/camera-report.sh gathers these lines into a report.
#pragma once

#include <string>

namespace camera {

// One line on standard error, under the program's name, among Qt's warnings:
// quiet unless debugging is asked for.
void Note(const std::string& line);

}  // namespace camera
