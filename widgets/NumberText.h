// Plain conversions between numbers and the text of a numeric field. Pure functions:
// any thread may call them.
#pragma once

#include <QString>

#include <optional>

namespace NumberText {

// Fixed-point text with exactly `digits` decimals (no separator when `digits` is 0), rounded
// half away from zero on the shortest decimal form of `value`, a leading "-" for a negative
// result, no digit grouping, ASCII digits and `separator` between the parts. A result that
// rounds to zero carries no sign. `value` must be finite; `digits` is clamped to 0..18.
QString Format(double value, int digits, const QString& separator);

// Reads optional blanks, an optional sign, digits with at most one `separator` (a separator
// with no digits reads as 0), an optional exponent (E or e, an optionally signed whole number)
// and optional blanks. Anything else, or a number too large for a double, gives nullopt; a
// number too small to hold reads as zero.
std::optional<double> Parse(const QString& text, const QString& separator);

} // namespace NumberText
