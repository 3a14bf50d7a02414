// Numbers typed by the user (the go-to dialog, the batch export's range).
#pragma once

#include <string_view>

namespace qv {

// Reads the go-to dialog's text as a number: its first 31 characters, leading
// blanks, one sign, then decimal digits up to the first other character; no
// leading digits read as 0. Values beyond 32 bits saturate.
int ReadNumber(std::string_view text);

// The go-to target for a number read from the dialog: 1 for 0, `count` when n is
// above `count` taken unsigned (so any negative n), else n.
int ClampGoTo(int n, int count);

}  // namespace qv
