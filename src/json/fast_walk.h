// The scanner's fast walk over text as services send it: short tokens without white space
// between them, found from the structural index with less work per token than Walk spends. Included
// by scan.h, after the Scanner.
#pragma once

namespace corvane::json::detail {

// Walks on from `pos` over the common case: no white space between tokens, strings without
// escapes or control characters, numbers and the literals, each token found from the
// structural index. It stops before anything else, or kFastMargin bytes before the end of the
// text, where Walk goes on: with a value expected (`after` false) or just ended (`after` true).
// What it takes, Walk would take the same way, with the same tokens for the sink and the same
// marks; the errors are Walk's to find, except in the keys it leaves to Key.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Fast(size_t& pos, size_t& depth, bool& after) {
  const char* const p = p_;
  const size_t stop = n_ - kFastMargin;
  size_t i = pos;
  // Spaced text has white space after nearly every token: leave it to Walk before indexing.
  if (i >= stop || IsSpace(p[i]) || IsSpace(p[i + 1])) {
    return true;
  }
  StructuralIndex index(p, i, stop);
  // Passes over the stop at `at`, if the next one is there.
  auto take = [&index](size_t at) {
    if (index.Peek() != at) {
      return false;
    }
    index.Next();
    return true;
  };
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
      const bool comma = c == ',';
      if ((!comma && c != (open == '{' ? '}' : ']')) || !take(i)) {
        break;
      }
      ++i;
      if (!comma) {
        sink_.Close(c);
        --d;
        continue;
      }
      a = false;
      if (open == '[') {
        sink_.Comma();
      } else if (!FastKey(index, i, ',')) {
        sink_.Comma();
        if (!Key(i)) {
          return false;
        }
        break;  // the index stopped at the key
      }
      continue;
    }
    Mark(i, d, false);
    if (c == '"') {
      if (!take(i)) {
        break;
      }
      const size_t end = index.Peek();
      if (end == StructuralIndex::kNone || p[end] != '"') {
        break;
      }
      index.Next();
      sink_.String(std::string_view(p + i, end + 1 - i));
      i = end + 1;
    } else if (c == '{' || c == '[') {
      const char next = p[i + 1];
      if (d == kMaxDepth || IsSpace(next) || !take(i)) {
        break;
      }
      if (next == (c == '{' ? '}' : ']')) {
        index.Next();  // the closing bracket, a stop as well
        sink_.Empty(c);
        i += 2;
      } else {
        open_[d++] = c;
        ++i;
        if (c == '[') {
          sink_.Open(c);
        } else if (!FastKey(index, i, '{')) {
          sink_.Open(c);
          if (!Key(i)) {
            return false;
          }
          break;
        }
        continue;
      }
    } else {
      // A number or a literal runs up to the next stop.
      const size_t end = index.Peek();
      if (end == StructuralIndex::kNone || end == i || !IsScalarToken(p + i, end - i)) {
        break;
      }
      sink_.Scalar(std::string_view(p + i, end - i));
      i = end;
    }
    a = true;
  }
  pos = i;
  depth = d;
  after = a;
  return true;
}

// Fast's object key and the colon right after it at `i`, after `before` (the comma or the
// opening brace, also given to the sink); false for anything that Key must look at, which may
// leave the index anywhere in the key.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::FastKey(StructuralIndex& index, size_t& i, char before) {
  if (p_[i] != '"' || index.Peek() != i) {
    return false;
  }
  index.Next();
  const size_t end = index.Peek();
  if (end == StructuralIndex::kNone || p_[end] != '"' || p_[end + 1] != ':') {
    return false;
  }
  index.Next();
  index.Next();  // the colon, the stop right after the closing mark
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
