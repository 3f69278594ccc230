#pragma once

#include <string>

namespace tarv {

// A double as a script engine writes it: the shortest digits that read back as the same
// value, "1" not "1.0", plain digits up to 21 places, exponent form ("1e+21", "1.5e-7")
// beyond. NaN and the infinities come out as "NaN", "Infinity", "-Infinity".
std::string jsNumberText(double value);

}  // namespace tarv
