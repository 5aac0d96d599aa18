#include "shell/json/parse.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace glintmere::json {

namespace {

// Deeper nesting than any file or payload of ours needs; the same bound serde_json uses.
constexpr std::size_t max_depth = 128;

// nlohmann's exception id for a number that does not fit a double.
constexpr int number_overflow = 406;

// nlohmann's SAX interface reports no positions, so the input iterator records how far the lexer
// has read and whether it has asked for a byte past the end.
struct Progress {
  const char* furthest = nullptr;
  bool reached_end = false;
};

class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, Progress* progress) : at_(at), progress_(progress) {}

  reference operator*() const { return *at_; }
  TrackedIterator& operator++() {
    ++at_;
    progress_->furthest = std::max(progress_->furthest, at_);
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  // The lexer compares only with the end iterator, and only when it wants the next byte.
  bool operator==(const TrackedIterator& other) const {
    const bool equal = at_ == other.at_;
    if (equal) progress_->reached_end = true;
    return equal;
  }

 private:
  const char* at_;
  Progress* progress_;
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// " at line L column C" for the position after `consumed` bytes of `text`.
std::string position_text(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  const std::string_view read = text.substr(0, consumed);
  const auto line = 1 + std::ranges::count(read, '\n');
  const std::size_t line_start = read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

// nlohmann's syntax messages quote the whole offending token after "; last read: "; a token can be
// a megabyte-long string with arbitrary bytes, so the quote is dropped and the rest kept.
std::string syntax_detail(const char* what) {
  std::string message(what);
  // "[json.exception.parse_error.101] parse error at line 1, column 4: <detail>"
  if (const auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
  const std::string_view last_read = "; last read: '";
  if (const auto start = message.find(last_read); start != std::string::npos) {
    const std::string_view expected = "'; expected ";
    const auto tail = message.rfind(expected);
    if (tail != std::string::npos && tail >= start + last_read.size()) {
      message.erase(start, tail + 1 - start);
    } else {
      message.erase(start);
    }
  }
  return message;
}

class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Builder(std::string_view text, const char* begin, const Progress& progress)
      : text_(text), begin_(begin), progress_(progress) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value, true); }
  bool number_unsigned(number_unsigned_t value) override { return put(value, true); }
  // nlohmann reports a number beyond a double's range (1e400) as a parse error, so every double
  // arriving here is finite.
  bool number_float(number_float_t value, const string_t&) override { return put(value, true); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
  bool key(string_t& key) override {
    auto& members = stack_.back()->get_ref<nlohmann::json::object_t&>();
    if (members.find(key) != members.end()) return fail("duplicate field `" + key + "`");
    slot_ = &members[std::move(key)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) override {
    // The lexer counts the end of input as one more byte read.
    if (position > text_.size()) {
      const char* inside = "a value";
      if (!stack_.empty()) inside = stack_.back()->is_array() ? "a list" : "an object";
      error_ = std::string("EOF while parsing ") + inside + position_text(text_, text_.size());
    } else if (error.id == number_overflow) {
      error_ = "number out of range" + position_text(text_, position);
    } else {
      error_ = syntax_detail(error.what()) + position_text(text_, position);
    }
    return false;
  }

  nlohmann::json& root() { return root_; }
  bool root_is_number() const { return root_is_number_; }
  const std::string& error() const { return error_; }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(progress_.furthest - begin_); }

  bool fail(const std::string& what) {
    error_ = what + position_text(text_, consumed());
    return false;
  }

  // Where the next value goes: the root, the end of the open array, or the member just keyed.
  template <class Value>
  nlohmann::json* place(Value&& value) {
    if (stack_.empty()) {
      root_ = std::forward<Value>(value);
      return &root_;
    }
    if (auto* array = stack_.back()->get_ptr<nlohmann::json::array_t*>()) {
      array->emplace_back(std::forward<Value>(value));
      return &array->back();
    }
    *slot_ = std::forward<Value>(value);
    return slot_;
  }

  template <class Value>
  bool put(Value&& value, bool is_number = false) {
    if (stack_.empty()) root_is_number_ = is_number;
    place(std::forward<Value>(value));
    return true;
  }

  bool open(nlohmann::json::value_t kind) {
    if (stack_.size() == max_depth) return fail("recursion limit exceeded");
    // Pointers into an array stay valid: an array only grows while it is the innermost open one.
    stack_.push_back(place(nlohmann::json(kind)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* begin_;
  const Progress& progress_;
  nlohmann::json root_;
  bool root_is_number_ = false;
  std::vector<nlohmann::json*> stack_;
  nlohmann::json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  // RFC 8259 lets a parser ignore a byte order mark; nlohmann skips it, we do not.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");

  const char* begin = text.empty() ? "" : text.data();
  Progress progress{begin, false};
  Builder builder(text, begin, progress);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(TrackedIterator(begin, &progress),
                                       TrackedIterator(begin + text.size(), &progress), &builder,
                                       nlohmann::json::input_format_t::json, /*strict=*/false,
                                       /*ignore_comments=*/false);
  } catch (const std::exception& failure) {
    return std::unexpected(std::string("JSON reader failed: ") + failure.what());
  }
  if (!parsed) return std::unexpected(builder.error());

  // Not strict above, so the lexer stopped right after the value, except that a number is only known
  // to have ended once the byte after it was read.
  auto end = static_cast<std::size_t>(progress.furthest - begin);
  if (builder.root_is_number() && !progress.reached_end) --end;
  const auto rest = std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(),
                                     is_json_white_space);
  if (rest != text.end()) {
    return std::unexpected("trailing characters" +
                           position_text(text, static_cast<std::size_t>(rest - text.begin()) + 1));
  }
  return std::move(builder.root());
}

}  // namespace glintmere::json
