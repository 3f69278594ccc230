#pragma once

#include <string>
#include <string_view>

namespace tarv::drive {

// What names one share of the drive at driveBase in text (a list cell, a pasted line): "s:" and
// its short id for the /s/ and surl forms (the same share whichever of the two is written),
// "l:<shareid>/<uk>" for the shareid and uk form. The first link of the text counts; empty
// when it holds none, and such text is never a duplicate of anything.
std::string shareKeyOf(std::string_view text, std::string_view driveBase);
// The key of the share with these ids, as shareKeyOf names its /share/link form.
std::string shareKeyOfIds(std::string_view shareid, std::string_view uk);

}  // namespace tarv::drive
