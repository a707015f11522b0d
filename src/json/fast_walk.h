// The scanner's fast walk over text as services send it: short tokens without white space
// between them, taken with less work per token than Walk spends. Included by scan.h, after
// the Scanner.
#pragma once

namespace corvane::json::detail {

// Walks on from `pos` over the common case: no white space between tokens, strings that close
// before anything in them needs checking, integers and the literals. It stops before anything
// else, or kFastMargin bytes before the end of the text, where Walk goes on: with a value
// expected (`after` false) or just ended (`after` true). What it takes, Walk would take the
// same way, with the same tokens for the sink and the same marks; the errors are Walk's to find,
// except in the keys it takes (Key then reports them).
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Fast(size_t& pos, size_t& depth, bool& after) {
  const char* const p = p_;
  const size_t stop = std::min(n_ - kFastMargin, limit_);
  size_t i = pos;
  size_t d = depth;
  bool a = after;
  while (i < stop) {
    const char c = p[i];
    if (a) {
      if (d == 0) {
        break;
      }
      Mark(i, d, true);
      const char open = open_[d - 1];
      if (c == ',') {
        ++i;
        a = false;
        if (open == '[') {
          sink_.Comma();
        } else if (!FastKey(i, ',')) {
          sink_.Comma();
          if (!Key(i)) {
            return false;
          }
        }
      } else if (c == (open == '{' ? '}' : ']')) {
        sink_.Close(c);
        --d;
        ++i;
      } else {
        break;
      }
      continue;
    }
    Mark(i, d, false);
    if (c == '"') {
      const size_t end = SkipPlainStringBytes(p, i + 1, n_);
      if (end == n_ || p[end] != '"') {
        break;
      }
      sink_.String(std::string_view(p + i, end + 1 - i));
      i = end + 1;
    } else if (IsDigit(c) || c == '-') {
      // Integers only: "0", or a first digit and more; Number takes the rest.
      size_t k = i + (c == '-' ? 1 : 0);
      if (!IsDigit(p[k])) {
        break;
      }
      if (p[k++] != '0') {
        while (k < n_ && IsDigit(p[k])) {
          ++k;
        }
      }
      if (k == n_ || p[k] == '.' || p[k] == 'e' || p[k] == 'E') {
        break;
      }
      sink_.Scalar(std::string_view(p + i, k - i));
      i = k;
    } else if ((c == '{' || c == '[') && d < kMaxDepth) {
      const char next = p[i + 1];
      if (next == (c == '{' ? '}' : ']')) {
        sink_.Empty(c);
        i += 2;
      } else if (IsSpace(next)) {
        break;
      } else {
        open_[d++] = c;
        ++i;
        if (c == '[') {
          sink_.Open(c);
        } else if (!FastKey(i, '{')) {
          sink_.Open(c);
          if (!Key(i)) {
            return false;
          }
        }
        continue;
      }
    } else if ((c == 't' && std::memcmp(p + i, "true", 4) == 0) ||
               (c == 'n' && std::memcmp(p + i, "null", 4) == 0)) {
      sink_.Scalar(std::string_view(p + i, 4));
      i += 4;
    } else if (c == 'f' && std::memcmp(p + i, "false", 5) == 0) {
      sink_.Scalar(std::string_view(p + i, 5));
      i += 5;
    } else {
      break;
    }
    a = true;
  }
  pos = i;
  depth = d;
  after = a;
  return true;
}

// Fast's object key and the colon right after it at `i`, after `before` (the comma or the
// opening brace, also given to the sink); false, with nothing taken, for anything that Key must
// look at.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::FastKey(size_t& i, char before) {
  if (p_[i] != '"') {
    return false;
  }
  const size_t end = SkipPlainStringBytes(p_, i + 1, n_);
  if (end + 1 >= n_ || p_[end] != '"' || p_[end + 1] != ':') {
    return false;
  }
  const std::string_view key(p_ + i, end + 1 - i);
  if constexpr (requires { sink_.CommaWithKey(key); }) {
    // The sink writes the three tokens at once.
    before == ',' ? sink_.CommaWithKey(key) : sink_.OpenWithKey(key);
  } else {
    before == ',' ? sink_.Comma() : sink_.Open(before);
    sink_.String(key);
    sink_.Colon();
  }
  i = end + 2;
  return true;
}

}  // namespace corvane::json::detail
