/*
 * Reads a drawing's title block from a page's words in stages run by Reader. Words are first
 * merged into phrases (same line, close together, similar size), and each phrase is checked for a
 * leading label from a fixed table. read_labelled takes each label's value from its own phrase,
 * from the phrase to its right or from the one below. It keeps the largest-printed value per field
 * and records the label phrases as anchors. mark_block then groups nearby phrases and keeps the
 * groups holding anchors, or else the largest group toward the bottom right. read_unlabelled fills
 * the fields still empty from that group by the shapes of its texts, so read must call the stages
 * in that order.
 */
#include "documents/register/title_block.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <vector>

namespace vanoku::documents {

namespace {

// ---- phrases: words on one line, close together, of one size

struct Phrase {
  // Pointers into the page's words, left to right; the page must outlive the phrase.
  std::vector<const Word*> words;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, size = 0;
  std::string text() const {
    std::string out;
    for (const auto* w : words) out += (out.empty() ? "" : " ") + w->text;
    return out;
  }
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
  double height() const { return std::max(1.0, y1 - y0); }
};

// Words are taken by left edge, so every phrase grows only at its right end. A word joins the
// phrase whose last word it follows most closely, or else starts a new phrase.
std::vector<Phrase> phrases_of(const PageText& page) {
  std::vector<const Word*> words;
  for (const auto& w : page.words) words.push_back(&w);
  std::sort(words.begin(), words.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
  std::vector<Phrase> out;
  for (const auto* w : words) {
    const double h = std::max(1.0, w->y1 - w->y0), cy = (w->y0 + w->y1) / 2;
    Phrase* best = nullptr;
    double best_gap = 0;
    for (auto& p : out) {
      const auto* last = p.words.back();
      const double lh = std::max(1.0, last->y1 - last->y0);
      // Same line: centres within 35% of the smaller height. For example, heights 10 and 8 allow
      // 2.8 points.
      if (std::abs((last->y0 + last->y1) / 2 - cy) > 0.35 * std::min(h, lh)) continue;
      // Sizes must agree within 25%: 10 and 12.4 join, but 10 and 12.6 do not.
      if (std::max(w->size, last->size) > 1.25 * std::min(w->size, last->size)) continue;
      const double gap = w->x0 - last->x1;
      // Allows a slight overlap of 20% of the height and a gap of up to 0.8 of the larger size,
      // which is 8 points for 10-point text.
      if (gap < -0.2 * h || gap > 0.8 * std::max(w->size, last->size)) continue;
      if (!best || gap < best_gap) best = &p, best_gap = gap;
    }
    if (!best) {
      out.push_back(Phrase{{w}, w->x0, w->y0, w->x1, w->y1, w->size});
      continue;
    }
    best->words.push_back(w);
    best->x0 = std::min(best->x0, w->x0), best->y0 = std::min(best->y0, w->y0);
    best->x1 = std::max(best->x1, w->x1), best->y1 = std::max(best->y1, w->y1);
    // A phrase's size is its largest word's size.
    best->size = std::max(best->size, w->size);
  }
  return out;
}

// ---- labels

enum class Field { number, revision, date, title, scale, discipline, status, type };

struct Label {
  const char* text;  // upper case, dots and colons read as spaces
  Field field;
};

// Longer labels first, so "REV DATE" is a date label and not a revision one.
const std::vector<Label> kLabels{
    {"DRAWING NUMBER", Field::number},  {"DRAWING NO", Field::number},      {"DWG NUMBER", Field::number},
    {"DWG NO", Field::number},          {"DRG NO", Field::number},          {"DOCUMENT NUMBER", Field::number},
    {"DOCUMENT NO", Field::number},     {"DOC NUMBER", Field::number},      {"DOC NO", Field::number},
    {"SHEET NUMBER", Field::number},    {"REVISION DATE", Field::date},     {"REV DATE", Field::date},
    {"ISSUE DATE", Field::date},        {"DATE ISSUED", Field::date},       {"DATE", Field::date},
    {"REVISION NO", Field::revision},   {"REVISION", Field::revision},      {"REV NO", Field::revision},
    {"REV", Field::revision},           {"DRAWING TITLE", Field::title},    {"SHEET TITLE", Field::title},
    {"DOCUMENT TITLE", Field::title},   {"TITLE", Field::title},            {"SCALE", Field::scale},
    {"DISCIPLINE", Field::discipline},  {"ISSUE STATUS", Field::status},    {"STATUS", Field::status},
    {"DOCUMENT TYPE", Field::type},     {"DOC TYPE", Field::type},
};

// Upper case with dots, colons and hashes read as spaces, spaces collapsed.
std::string normalised(const std::string& s) {
  std::string out;
  // For example, "Dwg. No.:" becomes "DWG NO": each dot or colon turns into a space, repeated
  // spaces are skipped and the trailing one is trimmed.
  for (char c : s) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == '.' || u == ':' || u == '#') u = ' ';
    if (u == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += u;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Labelled {
  Field field;
  std::string value;  // the text after the label on its own phrase; empty when the label stands alone
  bool colon = false;  // the label ends with a colon: its value stands to its right
};

// The label a phrase starts with (its first one to three words), and what follows it.
std::optional<Labelled> label_of(const Phrase& p) {
  // The longest head is tried first. Three words let a separate ":" word follow a two-word label,
  // as "DWG", "No", ":" normalises to "DWG NO".
  for (std::size_t k = std::min<std::size_t>(3, p.words.size()); k >= 1; --k) {
    std::string head;
    for (std::size_t i = 0; i < k; ++i) head += (i ? " " : "") + p.words[i]->text;
    const auto n = normalised(head);
    for (const auto& l : kLabels) {
      if (n != l.text) continue;
      std::string value;
      for (std::size_t i = k; i < p.words.size(); ++i) value += (value.empty() ? "" : " ") + p.words[i]->text;
      while (!value.empty() && (value.front() == ':' || value.front() == '-' || value.front() == ' ')) value.erase(0, 1);
      // The colon may end the label's last word or be the next word on its own.
      const bool colon = head.back() == ':' || (k < p.words.size() && p.words[k]->text == ":");
      return Labelled{l.field, value, colon};
    }
  }
  return std::nullopt;
}

// ---- shapes of texts

bool has_digit(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
bool has_alpha(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
}

// Either alphanumeric runs joined by - _ . / (as in "A-101" or "S/200/3"), or one to four capitals
// followed by two or more digits and an optional capital (as in "AB1234C").
const std::regex kNumberShape(R"(^[A-Za-z0-9]+(?:[-_./][A-Za-z0-9]+)+$|^[A-Z]{1,4}[0-9]{2,}[A-Z]?$)");
// One or two capitals, one to three digits, or a capital with one to three digits and an optional
// capital: "B", "12", "P03".
const std::regex kRevisionShape(R"(^(?:[A-Z]{1,2}|[0-9]{1,3}|[A-Z][0-9]{1,3}[A-Z]?)$)");
// Paper sizes A0 to A4 fit the revision shape but are excluded from it.
const std::regex kPaperSize(R"(^A[0-4]$)");

// The shape of a text: letters as A, digits as 9, the rest as they are ("A-101" -> "A-999").
std::string shape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += std::isalpha(c) ? 'A' : std::isdigit(c) ? '9' : static_cast<char>(c);
  return out;
}

bool looks_like_number(const std::string& t) {
  // Times (with a colon) and texts that read as dates are not numbers, even when they match the
  // shape.
  if (t.size() < 3 || t.size() > 40 || !has_digit(t)) return false;
  if (t.find(':') != std::string::npos || read_date(t)) return false;
  return std::regex_match(t, kNumberShape);
}

bool looks_like_revision(const std::string& t) {
  return std::regex_match(t, kRevisionShape) && !std::regex_match(t, kPaperSize);
}

std::string revision_format(const std::string& r) {
  if (std::all_of(r.begin(), r.end(), [](unsigned char c) { return std::isalpha(c); })) return "letter";
  if (std::all_of(r.begin(), r.end(), [](unsigned char c) { return std::isdigit(c); })) return "number";
  return "mixed";
}

// ---- dates

int month_named(std::string s) {
  // A name counts when its first three letters are a month's abbreviation and the whole of it
  // appears within the run of full names, so "Sept." and "March" match. Trailing dots and commas
  // are dropped first. The result is 1 to 12, or 0 for no month.
  static const std::array<const char*, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!s.empty() && (s.back() == '.' || s.back() == ',')) s.pop_back();
  if (s.size() < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (s.compare(0, 3, kMonths[i]) == 0 && std::string("JANUARYFEBRUARYMARCHAPRILMAYJUNEJULYAUGUSTSEPTEMBEROCTOBERNOVEMBERDECEMBER").find(s) != std::string::npos)
      return i + 1;
  return 0;
}

std::optional<std::string> iso(int y, int m, int d) {
  // Two-digit years are taken as 20xx: 26 becomes 2026.
  if (y < 100) y += 2000;
  if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The day is checked against the month's length, and 29 February only in leap years: 2024
  // passes, 2100 does not.
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
  return std::string(out);
}

}  // namespace

std::optional<std::string> read_date(const std::string& text, const std::string& date_format) {
  // The four forms are tried in this order: year first, numeric with the same separator twice, day
  // then month name, and month name then day.
  static const std::regex kYearFirst(R"(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$)");
  static const std::regex kNumeric(R"(^(\d{1,2})([-/.])(\d{1,2})\2(\d{2}|\d{4})$)");
  static const std::regex kDayMonthName(R"(^(\d{1,2})(?:st|nd|rd|th)?[ -]([A-Za-z]{3,9})\.?,?[ -](\d{2}|\d{4})$)");
  static const std::regex kMonthNameDay(R"(^([A-Za-z]{3,9})\.? (\d{1,2})(?:st|nd|rd|th)?,? (\d{4})$)");
  std::smatch m;
  if (std::regex_match(text, m, kYearFirst)) return iso(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
  if (std::regex_match(text, m, kNumeric)) {
    const int a = std::stoi(m[1]), b = std::stoi(m[3]), y = std::stoi(m[4]);
    if (m[4].length() == 2 && m[2] == "-") return std::nullopt;  // 12-03-26 reads as a number more often than a date
    // Month first only when a can be a month and either b cannot be (b > 12) or the batch uses
    // MM/DD/YYYY. So "03/15/2026" gives 2026-03-15, while "12/03/2026" gives 2026-03-12, or
    // 2026-12-03 under MM/DD/YYYY.
    const bool month_first = a <= 12 && (b > 12 || date_format == "MM/DD/YYYY");
    return month_first ? iso(y, a, b) : iso(y, b, a);
  }
  if (std::regex_match(text, m, kDayMonthName)) {
    if (int month = month_named(m[2])) return iso(std::stoi(m[3]), month, std::stoi(m[1]));
    return std::nullopt;
  }
  if (std::regex_match(text, m, kMonthNameDay)) {
    if (int month = month_named(m[1])) return iso(std::stoi(m[3]), month, std::stoi(m[2]));
  }
  return std::nullopt;
}

namespace {

// The dates a phrase holds, each read from one to four of its words.
std::vector<std::string> dates_in(const Phrase& p, const std::string& date_format) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < p.words.size(); ++i) {
    std::string run;
    // Runs grow from one to four words, shortest first. On a match, the words used are skipped:
    // for "12 Mar 2026", "12" and "12 Mar" fail, the three-word run matches and the scan resumes
    // after "2026".
    for (std::size_t k = 0; k < 4 && i + k < p.words.size(); ++k) {
      run += (k ? " " : "") + p.words[i + k]->text;
      if (auto d = read_date(run, date_format)) {
        out.push_back(*d);
        i += k;
        break;
      }
    }
  }
  return out;
}

// Holds a page's phrases and their labels index by index for a single read(). The anchors_ field
// is filled by read_labelled and used by mark_block.
class Reader {
 public:
  Reader(const PageText& page, const LearnedPatterns& patterns)
      : page_(page), patterns_(patterns), phrases_(phrases_of(page)) {
    for (const auto& p : phrases_) labels_.push_back(label_of(p));
  }

  TitleBlock read() {
    TitleBlock out;
    std::vector<bool> in_block(phrases_.size(), false);
    std::vector<bool> used(phrases_.size(), false);
    read_labelled(out, used);
    // Set before read_unlabelled, so it records only whether the number came from a label.
    out.labelled = !out.number.empty();
    mark_block(in_block);
    read_unlabelled(out, in_block, used);
    for (std::size_t i = 0; i < phrases_.size(); ++i)
      if (in_block[i]) out.text += (out.text.empty() ? "" : " ") + phrases_[i].text();
    return out;
  }

 private:
  bool is_label(std::size_t i) const { return labels_[i].has_value(); }

  // The phrase right under phrase `i` (or under the box given), overlapping it across; none when the
  // nearest one is a label (an empty cell).
  std::optional<std::size_t> below(double x0, double x1, double bottom, double size) const {
    std::optional<std::size_t> best;
    double best_gap = 0;
    for (std::size_t j = 0; j < phrases_.size(); ++j) {
      const auto& q = phrases_[j];
      const double gap = q.y0 - bottom;
      // A candidate may start up to 0.3 size above the bottom and at most max(3 x size, 1.5 x its
      // own size) below it. It must overlap across with one size of slack and start no more than 3
      // sizes to the left.
      if (gap < -0.3 * size || gap > std::max(3.0 * size, 1.5 * q.size)) continue;
      if (q.x1 < x0 - size || q.x0 > x1 + size || q.x0 < x0 - 3 * size) continue;
      // The smallest gap wins. Gaps within half a point of each other are settled by the left edge
      // closer to x0.
      if (!best || gap < best_gap - 0.5 || (std::abs(gap - best_gap) <= 0.5 && std::abs(q.x0 - x0) < std::abs(phrases_[*best].x0 - x0)))
        best = j, best_gap = gap;
    }
    if (best && is_label(*best)) return std::nullopt;
    return best;
  }

  // The phrase to the right of phrase `i` on its line, unless a label comes first.
  std::optional<std::size_t> right_of(std::size_t i) const {
    const auto& p = phrases_[i];
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < phrases_.size(); ++j) {
      const auto& q = phrases_[j];
      // Only phrases starting at or past p's right edge, within 12 sizes of it, and centred within
      // half the taller height of p's centre.
      if (j == i || q.x0 < p.x1 || q.x0 - p.x1 > 12 * p.size) continue;
      if (std::abs(q.cy() - p.cy()) > 0.5 * std::max(p.height(), q.height())) continue;
      if (!best || q.x0 < phrases_[*best].x0) best = j;
    }
    if (best && is_label(*best)) return std::nullopt;
    return best;
  }

  // size is the printed size of the value, used to choose between several labels for one field.
  struct Found {
    std::string value;
    double size = 0;
    std::vector<std::size_t> phrases;  // the label's and the value's
  };

  // Each field's value by its label; where several labels name one field (a revision table's
  // REV and DATE columns beside the title block's own), the value printed largest wins.
  void read_labelled(TitleBlock& out, std::vector<bool>& used) {
    std::map<Field, Found> found;
    for (std::size_t i = 0; i < phrases_.size(); ++i) {
      if (!labels_[i]) continue;
      const auto& l = *labels_[i];
      Found f;
      f.phrases = {i};
      if (!l.value.empty()) {
        f.value = l.value;
        f.size = phrases_[i].size;
      } else {
        const auto& p = phrases_[i];
        // A label with a colon looks right first, then below. Any other label looks below first,
        // then right.
        auto value = l.colon ? right_of(i) : below(p.x0, p.x1, p.y1, p.size);
        if (!value) value = l.colon ? below(p.x0, p.x1, p.y1, p.size) : right_of(i);
        if (!value) continue;
        // The value counts as under the label when it starts no higher than 0.3 size above the
        // label's bottom; only then does a title run on.
        const bool under = phrases_[*value].y0 >= p.y1 - 0.3 * p.size;
        f.value = phrases_[*value].text();
        f.size = phrases_[*value].size;
        f.phrases.push_back(*value);
        // A title runs on over the lines under it of its size.
        if (l.field == Field::title && under)
          for (auto last = *value; f.phrases.size() < 5;) {
            const auto& q = phrases_[last];
            auto next = below(q.x0, q.x1, q.y1, q.size);
            if (!next || std::abs(phrases_[*next].size - q.size) > 0.2 * q.size || phrases_[*next].y0 - q.y1 > 0.9 * q.size) break;
            f.value += " " + phrases_[*next].text();
            f.phrases.push_back(last = *next);
          }
      }
      // Values that cannot be this field are dropped before they compete.
      if (!fits(l.field, f.value)) continue;
      auto& best = found[l.field];
      // found[l.field] starts with an empty value, so the first fitting value is always kept. A
      // later one replaces it when printed more than half a point larger. For dates of about equal
      // size, the later date wins, since ISO strings compare in date order.
      if (best.value.empty() || f.size > best.size + 0.5 ||
          (l.field == Field::date && std::abs(f.size - best.size) <= 0.5 && date_of(f.value) > date_of(best.value)))
        best = f;
    }
    for (auto& [field, f] : found) {
      // The winning phrases are marked used so that read_unlabelled never takes them again.
      for (auto i : f.phrases) used[i] = true;
      switch (field) {
        case Field::number: out.number = number_in(f.value); break;
        case Field::revision: out.revision = first_word(f.value); break;
        case Field::date: out.revision_date = date_of(f.value); break;
        case Field::title: out.title = f.value; break;
        case Field::scale: out.scale = f.value; break;
        case Field::discipline: out.discipline = f.value; break;
        case Field::status: out.status = f.value; break;
        case Field::type: out.type = f.value; break;
      }
      // The anchor is the label phrase, which is always first in phrases.
      anchors_.push_back(f.phrases.front());
    }
  }

  bool fits(Field field, const std::string& value) const {
    if (value.empty()) return false;
    switch (field) {
      // A number needs a digit or at least three characters; a revision's first word may have at
      // most six.
      case Field::number: return has_digit(value) || value.size() >= 3;
      case Field::revision: return first_word(value).size() <= 6;
      case Field::date: return !date_of(value).empty();
      default: return true;
    }
  }

  std::string date_of(const std::string& value) const {
    // The whole value is read as a date first. Otherwise it is split on spaces and the latest date
    // found in its words is returned, or an empty string. The Words stay in a local vector that is
    // not changed after it is filled, so the pointers into it stay valid for dates_in.
    if (auto d = read_date(value, patterns_.date_format)) return *d;
    Phrase p;
    std::vector<Word> words;
    for (std::size_t a = 0, b; a < value.size(); a = b + 1) {
      b = value.find(' ', a);
      if (b == std::string::npos) b = value.size();
      if (b > a) words.push_back(Word{.text = value.substr(a, b - a)});
    }
    for (const auto& w : words) p.words.push_back(&w);
    auto dates = dates_in(p, patterns_.date_format);
    return dates.empty() ? "" : *std::max_element(dates.begin(), dates.end());
  }

  // With no space, find gives npos and the whole string is returned.
  static std::string first_word(const std::string& v) { return v.substr(0, v.find(' ')); }

  // A labelled number: its number-like word when it has one ("A-101 SHEET 1"), else all of it.
  static std::string number_in(const std::string& v) {
    std::size_t a = 0;
    while (a < v.size()) {
      auto b = v.find(' ', a);
      if (b == std::string::npos) b = v.size();
      if (looks_like_number(v.substr(a, b - a))) return v.substr(a, b - a);
      a = b + 1;
    }
    // With no number-like word, at most the first 100 characters are kept.
    return v.substr(0, 100);
  }

  // The title block: the phrases near one another around the labelled fields, else the largest
  // such group in the bottom-right of the sheet.
  void mark_block(std::vector<bool>& in_block) {
    const std::size_t n = phrases_.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const auto &a = phrases_[i], &b = phrases_[j];
        // Title blocks set their fields in cells side by side: a group reaches far across, little down.
        const double size = std::max(a.size, b.size), across = 10 * size, down = 2 * size;
        // Two phrases join when their boxes touch after being widened by 10 sizes across and 2
        // sizes down. For 10-point text, that bridges gaps of up to 100 points across but only 20
        // down.
        if (a.x1 + across < b.x0 || b.x1 + across < a.x0 || a.y1 + down < b.y0 || b.y1 + down < a.y0) continue;
        parent[root(i)] = root(j);
      }
    std::map<std::size_t, std::size_t> letters;
    // Each group's centre is averaged with each phrase weighted by its character count.
    std::map<std::size_t, std::pair<double, double>> centre;  // sums, weighted by letters
    for (std::size_t i = 0; i < n; ++i) {
      const auto r = root(i);
      const auto k = phrases_[i].text().size();
      letters[r] += k;
      centre[r].first += phrases_[i].cx() * k;
      centre[r].second += phrases_[i].cy() * k;
    }
    std::optional<std::size_t> chosen;
    if (!anchors_.empty()) {
      // Every group holding a labelled field.
      std::set<std::size_t> groups;
      for (auto a : anchors_) groups.insert(root(a));
      // With anchors, each group holding one is taken whole; position plays no part.
      for (std::size_t i = 0; i < n; ++i) in_block[i] = groups.count(root(i)) > 0;
      return;
    } else {
      // Pass 0 wants a centre in the bottom-right quarter. Pass 1 wants x past 70% of the width or
      // y past 75% of the height, which on a 1000 x 700 page means x > 700 or y > 525. In each
      // pass the group with the most characters wins.
      for (int pass = 0; pass < 2 && !chosen; ++pass)
        for (const auto& [r, k] : letters) {
          const double x = centre[r].first / k, y = centre[r].second / k;
          const bool bottom_right = x > page_.width / 2 && y > page_.height / 2;
          const bool edge = x > 0.7 * page_.width || y > 0.75 * page_.height;
          if (!(pass == 0 ? bottom_right : edge)) continue;
          if (!chosen || k > letters[*chosen]) chosen = r;
        }
    }
    // When no group qualifies, in_block stays all false, so nothing is read without labels and
    // text stays empty.
    if (!chosen) return;
    for (std::size_t i = 0; i < n; ++i) in_block[i] = root(i) == *chosen;
  }

  void read_unlabelled(TitleBlock& out, const std::vector<bool>& in_block, const std::vector<bool>& used) {
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < phrases_.size(); ++i)
      if (in_block[i] && !used[i] && !is_label(i)) free.push_back(i);

    const std::string wanted_shape = shape(patterns_.number_example);
    const Word* number_word = nullptr;
    if (out.number.empty()) {
      double best = 0;
      for (auto i : free)
        for (const auto* w : phrases_[i].words) {
          if (!looks_like_number(w->text)) continue;
          // Scores 10 per point of size, 5 for letters, 5 for a separator and 1000 for the learned
          // shape. For example, "A-101" at 8 points scores 90, or 1090 when the learned example is
          // "B-202" (shape "A-999").
          double score = w->size * 10 + (has_alpha(w->text) ? 5 : 0) +
                         (w->text.find_first_of("-_./") != std::string::npos ? 5 : 0) +
                         (!wanted_shape.empty() && shape(w->text) == wanted_shape ? 1000 : 0);
          if (score > best) best = score, number_word = w, out.number = w->text;
        }
    }
    // When the number came from a label, the first free word with the same text is found so that
    // revision distances can be measured from it.
    if (!number_word)
      for (auto i : free)
        for (const auto* w : phrases_[i].words)
          if (w->text == out.number) number_word = w;

    if (out.revision.empty()) {
      double best = 0;
      for (auto i : free) {
        const auto& p = phrases_[i];
        if (p.words.size() != 1 || p.words[0] == number_word) continue;
        const auto& t = p.words[0]->text;
        if (!looks_like_revision(t)) continue;
        // Without a number word the distance is 0, so only size and learned format decide.
        double distance = number_word ? std::hypot(p.cx() - (number_word->x0 + number_word->x1) / 2,
                                                   p.cy() - (number_word->y0 + number_word->y1) / 2)
                                      : 0;
        // Closer and larger wins, and a match with the learned format adds 500. For example, "B"
        // at 8 points, 50 points from the number, scores 958, or 1458 with the learned format.
        double score = 1000 - distance + p.size +
                       (!patterns_.revision_format.empty() && revision_format(t) == patterns_.revision_format ? 500 : 0);
        if (out.revision.empty() || score > best) best = score, out.revision = t;
      }
    }

    if (out.revision_date.empty())
      for (auto i : free)
        for (const auto& d : dates_in(phrases_[i], patterns_.date_format)) out.revision_date = std::max(out.revision_date, d);

    if (out.title.empty()) {
      std::optional<std::size_t> best;
      for (auto i : free) {
        const auto& p = phrases_[i];
        int words = 0;
        for (const auto* w : p.words)
          if (w != number_word && has_alpha(w->text) && !has_digit(w->text) && w->text.size() >= 2) ++words;
        // At least two words of two or more letters with no digits, other than the number word,
        // and they must make up at least half of the phrase's words.
        if (words < 2 || static_cast<std::size_t>(words) * 2 < p.words.size()) continue;
        if (!dates_in(p, patterns_.date_format).empty()) continue;
        // The largest size wins, and sizes within half a point are settled by the longer text.
        if (!best || p.size > phrases_[*best].size + 0.5 ||
            (std::abs(p.size - phrases_[*best].size) <= 0.5 && p.text().size() > phrases_[*best].text().size()))
          best = i;
      }
      if (best) {
        out.title = phrases_[*best].text();
        // Lines of the same size right under it carry on the title.
        for (auto last = *best, lines = std::size_t(1); lines < 4; ++lines) {
          const auto& q = phrases_[last];
          auto next = below(q.x0, q.x1, q.y1, q.size);
          if (!next || !in_block[*next] || used[*next] || std::abs(phrases_[*next].size - q.size) > 0.2 * q.size ||
              phrases_[*next].y0 - q.y1 > 0.9 * q.size)
            break;
          out.title += " " + phrases_[*next].text();
          last = *next;
        }
      }
    }
  }

  const PageText& page_;
  const LearnedPatterns& patterns_;
  // Phrases point into page_.words, so the page must outlive the Reader.
  std::vector<Phrase> phrases_;
  std::vector<std::optional<Labelled>> labels_;
  std::vector<std::size_t> anchors_;  // the label phrase of each labelled field found
};

}  // namespace

TitleBlock read_title_block(const PageText& page, const LearnedPatterns& patterns) {
  // A fresh Reader for each call; none of its state carries over to other pages.
  return Reader(page, patterns).read();
}

}  // namespace vanoku::documents
