#include "model/number_text.h"

#include <climits>

namespace qv {

int ReadNumber(std::string_view text) {
  // The dialog's text is read as at most 31 characters of the narrow code page.
  text = text.substr(0, 31);
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
  }
  if (negative) return value > INT_MAX ? INT_MIN : int(-value);
  return value > INT_MAX ? INT_MAX : int(value);
}

int ClampGoTo(int n, int count) {
  if (n == 0) return 1;
  // Compared unsigned: a negative number counts as larger than any count.
  if (unsigned(n) > unsigned(count)) return count;
  return n;
}

}  // namespace qv
