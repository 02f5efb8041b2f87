/*
 * Converts between doubles and a field's fixed-point text without the locale. Format takes the
 * shortest scientific form from std::to_chars, moves its decimal point by `digits` and rounds the
 * dropped digits as text. Parse checks the whole text by hand, rebuilds it as plain ASCII for
 * std::from_chars, and works out from the digits themselves whether an out-of-range result means
 * zero or failure.
 */
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

namespace NumberText {

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
    // Carries from the right: "129" becomes "130"; all nines fall through to the prepended 1, so
    // "999" becomes "1000".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

QString Format(double value, int digits, const QString& separator) {
    digits = std::clamp(digits, 0, 18);
    // The shortest text that reads back as `value` holds at most 17 significant digits, so
    // 0.3281 shows as 0.32810000 and not as its binary expansion.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // For 0.3281 this is "3.281e-01": mantissa "3281", exponent -1.
    const std::string scientific(buffer, written.ptr);
    const bool negative = scientific.front() == '-';
    const auto e = scientific.find('e');
    std::string mantissa;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (scientific[i] != '.')
            mantissa += scientific[i];
    }
    int exponent = 0;
    const char* expBegin = scientific.data() + e + 1;
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, scientific.data() + scientific.size(), exponent);

    // value = 0.mantissa * 10^point; `kept` digits of it make value * 10^digits.
    const long point = exponent + 1L;
    // 0.3281 with 8 digits: point 0, kept 8, more than the mantissa's 4, so zeros pad it to
    // "32810000". With 0 digits, 2.5 gives kept 1 and the dropped '5' rounds "2" up to "3"; the
    // sign is added apart, so rounding is away from zero.
    const long kept = point + digits;
    std::string scaled;
    bool roundUp = false;
    if (kept <= 0) {
        scaled = "0";
        // Only the first mantissa digit sits just past the kept ones: 0.005 with 2 digits rounds
        // to "1", shown as 0.01; 0.004 stays "0".
        roundUp = kept == 0 && mantissa.front() >= '5';
    } else if (kept >= static_cast<long>(mantissa.size())) {
        scaled = mantissa + std::string(kept - mantissa.size(), '0');
    } else {
        scaled = mantissa.substr(0, kept);
        roundUp = mantissa[kept] >= '5';
    }
    if (roundUp)
        Increment(scaled);
    // Leading zeros give the whole part at least one digit: "1" with 2 digits becomes "001", split
    // into "0" and "01".
    if (scaled.size() < static_cast<std::size_t>(digits) + 1)
        scaled.insert(0, digits + 1 - scaled.size(), '0');

    std::string whole = scaled.substr(0, scaled.size() - digits);
    const std::string fraction = scaled.substr(scaled.size() - digits);
    const auto firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
    // Checked after rounding, so -0.004 with 2 digits shows "0.00" and not "-0.00".
    const bool zero = scaled.find_first_not_of('0') == std::string::npos;

    QString text = QString::fromLatin1((negative && !zero ? "-" : "") + whole);
    if (digits > 0)
        text += separator + QString::fromLatin1(fraction);
    return text;
}

std::optional<double> Parse(const QString& text, const QString& separator) {
    const QString sep = separator.isEmpty() ? QStringLiteral(".") : separator;
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;

    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::string whole;
    std::string fraction;
    bool sawSeparator = false;
    while (i < end) {
        if (IsDigit(text[i])) {
            (sawSeparator ? fraction : whole) += char(text[i].unicode());
            ++i;
        } else if (!sawSeparator && QStringView(text).mid(i, end - i).startsWith(sep)) {
            sawSeparator = true;
            i += sep.size();
        } else {
            break;
        }
    }
    // A sign alone fails, while a lone separator reads as "0.0".
    if (whole.empty() && fraction.empty() && !sawSeparator)
        return std::nullopt;

    std::string exponent;
    long long exponentValue = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            exponentNegative = text[i] == u'-';
            ++i;
        }
        while (i < end && IsDigit(text[i])) {
            exponent += char(text[i].unicode());
            // Saturates: only the sign of a huge exponent matters below.
            exponentValue = std::min(exponentValue * 10 + (text[i].unicode() - u'0'), 1LL << 40);
            ++i;
        }
        if (exponent.empty())
            return std::nullopt;
        if (exponentNegative) {
            exponent.insert(0, 1, '-');
            exponentValue = -exponentValue;
        }
    }
    if (i != end)
        return std::nullopt;

    // Empty parts become "0", so ".5" becomes "0.5" and "7." becomes "7.0".
    std::string ascii = (whole.empty() ? std::string("0") : whole) + "." +
                        (fraction.empty() ? std::string("0") : fraction);
    if (!exponent.empty())
        ascii += "e" + exponent;
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is a failure.
        const std::string all = whole + fraction;
        const auto lead = all.find_first_not_of('0');
        // The decimal exponent of the first nonzero digit: "12e400" gives 2-0-1+400 = 401 and
        // fails; "0.001e-400" gives 1-3-1-400 = -403 and reads as zero.
        const long long magnitude =
            static_cast<long long>(whole.size()) - static_cast<long long>(lead) - 1 + exponentValue;
        if (magnitude >= 0)
            return std::nullopt;
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace NumberText
