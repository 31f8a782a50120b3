/*
 * Formats numbers, name lists and Eigen arrays as message text. format_number takes the shortest
 * round-trip scientific text from to_chars and rewrites its digits in fixed or exponent notation.
 * format_array splits each cell into integer and fraction strings at four decimals. It then finds
 * the widest of each across all cells and pads every cell so the decimal points line up.
 */
#include "plenix/core/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace plenix {
namespace {

constexpr int kArrayPrecision = 4;

std::string exponent_text(int exponent) {
  std::string digits = std::to_string(std::abs(exponent));
  // The exponent always has at least two digits, so 5 gives "+05" and -12 gives "-12".
  if (digits.size() < 2) digits.insert(0, "0");
  return (exponent < 0 ? "-" : "+") + digits;
}

struct ArrayCell {
  std::string integer;   // sign and integer digits
  std::string fraction;  // digits after the point, trailing zeros dropped
};

ArrayCell array_cell(double value) {
  if (std::isnan(value)) return {"nan", ""};
  if (std::isinf(value)) return {value < 0 ? "-inf" : "inf", ""};
  char buf[64];
  // Rounding to four places turns 1e-5 into "0.0000". That cell is stored with an empty fraction
  // and printed as "0.".
  std::snprintf(buf, sizeof buf, "%.*f", kArrayPrecision, value);
  std::string text = buf;
  const auto point = text.find('.');
  // Fixed notation at four places always prints a point, so the find succeeds for every finite
  // value.
  ArrayCell cell{text.substr(0, point), text.substr(point + 1)};
  while (!cell.fraction.empty() && cell.fraction.back() == '0') cell.fraction.pop_back();
  return cell;
}

bool is_finite_cell(const ArrayCell& cell) { return cell.integer != "nan" && cell.integer.find("inf") == std::string::npos; }

std::string join_row(const std::vector<ArrayCell>& cells, std::size_t int_width, std::size_t frac_width) {
  std::string out = "[";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ' ';
    const ArrayCell& cell = cells[i];
    std::string text = is_finite_cell(cell) ? cell.integer + "." + cell.fraction : cell.integer;
    // Non-finite cells right-align their whole text within the integer column and use no fraction
    // space.
    const std::size_t left = is_finite_cell(cell) ? cell.integer.size() : text.size();
    const std::size_t used_right = is_finite_cell(cell) ? cell.fraction.size() + 1 : 0;
    out += std::string(int_width > left ? int_width - left : 0, ' ');
    out += text;
    // Right padding fills the fraction width plus one for the point. For values 1.5 and 0 the
    // fraction width is 1, so "1.5" gets no padding and "0." gets one space, giving "[1.5 0. ]".
    out += std::string(frac_width + 1 > used_right ? frac_width + 1 - used_right : 0, ' ');
  }
  out += "]";
  return out;
}

}  // namespace

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  char buf[64];
  // Without a precision, to_chars gives the shortest scientific text that reads back exactly; for
  // example, 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  // stoi accepts the explicit plus sign, as in "+03".
  const int exponent = std::stoi(sci.substr(e_pos + 1));

  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  // digits holds the significand without its point, so 1234.5 becomes "12345" with exponent 3.
  for (char c : mantissa)
    if (c != '.') digits += c;

  // Exponent form is used below 1e-4 and from 1e16 upward. For example, 0.00001 has digits "1" and
  // exponent -5, giving "1e-05".
  if (exponent < -4 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + exponent_text(exponent);
  }
  // For negative exponents, -exponent-1 zeros follow "0.". For example, 0.00123 (digits "123",
  // exponent -3) gives "0.00123".
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto int_len = static_cast<std::size_t>(exponent) + 1;
  // Integral values are padded with zeros and given ".0". For example, 1200 has digits "12" and
  // int_len 4, giving "1200.0".
  if (digits.size() <= int_len) return sign + digits + std::string(int_len - digits.size(), '0') + ".0";
  // Otherwise the point goes after int_len digits: 1234.5 gives "1234.5".
  return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

namespace {

std::string quoted_list(const std::vector<std::string>& names, char open, char close) {
  std::string out(1, open);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    // Each name is wrapped in quotes exactly as given; a quote inside a name is not escaped.
    out += "'" + names[i] + "'";
  }
  return out + close;
}

}  // namespace

std::string format_names(const std::vector<std::string>& names) { return quoted_list(names, '[', ']'); }

std::string format_name_set(const std::vector<std::string>& names) { return quoted_list(names, '{', '}'); }

std::string format_numbers(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += format_number(values[i]);
  }
  return out + "]";
}

std::string format_array(const Eigen::Ref<const Eigen::MatrixXd>& values, bool as_matrix) {
  std::vector<std::vector<ArrayCell>> rows(static_cast<std::size_t>(values.rows()));
  std::size_t int_width = 0, frac_width = 0;
  for (Eigen::Index r = 0; r < values.rows(); ++r) {
    for (Eigen::Index c = 0; c < values.cols(); ++c) {
      ArrayCell cell = array_cell(values(r, c));
      if (is_finite_cell(cell)) {
        int_width = std::max(int_width, cell.integer.size());
        frac_width = std::max(frac_width, cell.fraction.size());
      } else {
        // nan and inf widen only the integer column.
        int_width = std::max(int_width, cell.integer.size());
      }
      rows[static_cast<std::size_t>(r)].push_back(std::move(cell));
    }
  }
  // Non-matrix mode prints only the first row. That row holds every value when the call comes from
  // the vector overload's 1xN transpose.
  if (!as_matrix) return join_row(rows.empty() ? std::vector<ArrayCell>{} : rows.front(), int_width, frac_width);
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Each later row starts with a space so that it lines up under the first row, which follows
    // the outer bracket.
    if (r > 0) out += "\n ";
    out += join_row(rows[r], int_width, frac_width);
  }
  return out + "]";
}

std::string format_array(const Eigen::Ref<const Eigen::VectorXd>& values) {
  Eigen::MatrixXd row = values.transpose();
  return format_array(row, false);
}

}  // namespace plenix
