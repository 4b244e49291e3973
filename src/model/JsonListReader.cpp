/*
 * Parses a JSON array of records in one forward pass over the raw bytes, with one cursor p_
 * between begin_ and end_ that every reader moves forward. read and readElements drive readRun,
 * which sends each element to readObject or readValue. At element level readObject looks member
 * names up in the shared JsonMemberTable and fills the matching slots through readValue,
 * readArray, readString and readNumber; every other value is only checked. The table is cleared
 * before each object element and then handed to the callback, so its contents last only until the
 * next element starts. The first failure stores its message with the byte offset, and every reader
 * then returns false up the chain.
 */
#include "model/JsonListReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace model {
namespace {

// Each nested object or array adds one level of recursion, so with this bound a document nested
// deeper fails with an error instead of running out of stack.
constexpr int kMaxDepth = 256;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point in one to four bytes; for example U+00E9 becomes 0xC3 0xA9 (0xC0|0x03, then
// 0x80|0x29). readString replaces surrogates before it calls this.
void appendUtf8(QByteArray& out, char32_t cp) {
  if (cp < 0x80) {
    out.append(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.append(static_cast<char>(0xC0 | (cp >> 6)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(static_cast<char>(0xE0 | (cp >> 12)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.append(static_cast<char>(0xF0 | (cp >> 18)));
    out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte whose sequence would run past n fails instead of reading beyond the string.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms are caught by comparing against each length's minimum: 0xC0 0x80 decodes to
    // 0, which is below 0x80 for two bytes.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

JsonListReader::JsonListReader(QByteArrayView json, JsonMemberTable& table)
    : begin_(json.data()), p_(json.data()), end_(json.data() + json.size()), table_(table) {}

// Only the first message is kept, so the innermost and most precise reason survives while callers
// return false up the chain; the offset counts bytes from the start of the text, including a
// skipped byte order mark.
bool JsonListReader::fail(const char* what) {
  if (error_.isEmpty()) {
    error_ = QLatin1String(what) + QStringLiteral(" at offset ") + QString::number(p_ - begin_);
  }
  return false;
}

void JsonListReader::skipSpace() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

bool JsonListReader::expect(char c) {
  skipSpace();
  if (p_ >= end_ || *p_ != c) return fail("unexpected character");
  ++p_;
  return true;
}

// An empty array "[]" succeeds without calling the handler. Anything but whitespace after the
// closing bracket fails, even though every element has already been handed on by then.
bool JsonListReader::read(const ElementHandler& onElement) {
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;  // a byte order mark
  if (!expect('[')) return fail("not an array");
  skipSpace();
  if (p_ < end_ && *p_ == ']') {
    ++p_;
  } else if (!readRun(onElement, ']')) {
    return false;
  }
  skipSpace();
  if (p_ != end_) return fail("text after the array");
  return true;
}

bool JsonListReader::readElements(const ElementHandler& onElement) { return readRun(onElement, 0); }

bool JsonListReader::readRun(const ElementHandler& onElement, char close) {
  for (qsizetype index = 0;; ++index) {
    skipSpace();
    if (p_ < end_ && *p_ == '{') {
      // The table is shared by all elements, so clearing it keeps the previous record's members
      // from showing through, and the handler must copy what it needs before it returns.
      table_.clear();
      if (!readObject(nullptr, 1)) return false;
      onElement(index, &table_);
    } else {
      if (!readValue(nullptr, 1)) return false;
      onElement(index, nullptr);
    }
    // Without a closing bracket the run must end exactly at the end of the text: "{},{}" gives
    // elements 0 and 1, and a trailing comma makes the next readValue fail with "expected a
    // value".
    if (close == 0) {
      skipSpace();
      if (p_ == end_) return true;
      if (*p_ != ',') return fail("expected ,");
      ++p_;
      continue;
    }
    const Next next = afterElement(close);
    if (next == Next::failed) return false;
    if (next == Next::closed) return true;
  }
}

// Reads an object. At depth 1 (a list element) the members go into the table; deeper down the
// object's text members go into `out` (when given).
bool JsonListReader::readObject(JsonMember* out, int depth) {
  if (depth > kMaxDepth) return fail("nested too deeply");
  ++p_;  // '{'
  if (out) {
    out->kind = JsonMember::Kind::Object;
    out->texts.clear();
    out->allTexts = true;
  }
  skipSpace();
  if (p_ < end_ && *p_ == '}') {
    ++p_;
    return true;
  }
  for (;;) {
    skipSpace();
    if (p_ >= end_ || *p_ != '"') return fail("expected a member name");
    // keyStart and keyEnd bracket the raw bytes between the quotes, so a plain name is matched
    // without decoding it into a QString.
    const char* keyStart = p_ + 1;
    QString key;
    const bool wantKeyText = out != nullptr;
    // The key text is decoded only inside nested objects, where it becomes a key of texts; at
    // depth 1 out is always nullptr.
    if (!readString(wantKeyText ? &key : nullptr)) return false;
    const char* keyEnd = p_ - 1;
    if (!expect(':')) return false;
    skipSpace();
    if (depth == 1) {
      // Record members, found by the name's bytes (a name written with escapes is decoded first).
      std::string_view name(keyStart, static_cast<size_t>(keyEnd - keyStart));
      QByteArray decoded;
      if (name.find('\\') != std::string_view::npos) {
        const char* resume = p_;
        p_ = keyStart - 1;
        if (!readString(&key)) return false;
        p_ = resume;
        decoded = key.toUtf8();
        name = std::string_view(decoded.constData(), static_cast<size_t>(decoded.size()));
      }
      // A known name gets its slot reset and filled, so when a name appears twice in one object
      // the later value wins. Unknown names are still fully checked.
      const int index = table_.indexOf(name);
      if (index >= 0) {
        if (!readValue(&table_.reset(index), depth + 1)) return false;
      } else if (!readValue(nullptr, depth + 1)) {
        return false;
      }
    } else if (out) {
      // Inside a nested object only text members are kept; any other member turns allTexts false.
      // A repeated text key keeps its last value in the QMap.
      if (p_ < end_ && *p_ == '"') {
        QString value;
        if (!readString(&value)) return false;
        out->texts.insert(key, value);
      } else {
        out->allTexts = false;
        if (!readValue(nullptr, depth + 1)) return false;
      }
    } else if (!readValue(nullptr, depth + 1)) {
      return false;
    }
    // A comma loops back to the member-name check, so a trailing comma as in {"a":1,} fails with
    // "expected a member name".
    const Next next = afterElement('}');
    if (next != Next::more) return next == Next::closed;
  }
}

// Objects, arrays and bracketed runs share this; close picks both the accepted bracket and the
// wording of the error.
JsonListReader::Next JsonListReader::afterElement(char close) {
  skipSpace();
  if (p_ >= end_) {
    fail(close == '}' ? "unterminated object" : "unterminated array");
    return Next::failed;
  }
  if (*p_ == ',') {
    ++p_;
    return Next::more;
  }
  if (*p_ == close) {
    ++p_;
    return Next::closed;
  }
  fail(close == '}' ? "expected , or }" : "expected , or ]");
  return Next::failed;
}

bool JsonListReader::readArray(JsonMember* out, int depth) {
  if (depth > kMaxDepth) return fail("nested too deeply");
  ++p_;  // '['
  if (out) {
    out->kind = JsonMember::Kind::Array;
    out->integers.clear();
    out->allIntegers = true;
  }
  skipSpace();
  if (p_ < end_ && *p_ == ']') {
    ++p_;
    return true;
  }
  for (;;) {
    // An array that is read (a record member's) keeps its elements while all are whole numbers;
    // after the first that is not, the rest are only checked.
    JsonMember element;
    // Example [1, 2.5, 3]: 1 is kept, 2.5 turns allIntegers false and empties integers, and 3 is
    // only checked. 2.0 counts as whole because readNumber gives it an exactInteger, and element
    // is fresh on each pass, so no value carries over.
    const bool keep = out && out->allIntegers;
    if (!readValue(keep ? &element : nullptr, depth + 1)) return false;
    if (keep && element.kind == JsonMember::Kind::Number && element.exactInteger) {
      out->integers.push_back(*element.exactInteger);
    } else if (keep) {
      out->allIntegers = false;
      out->integers.clear();
    }
    const Next next = afterElement(']');
    if (next != Next::more) return next == Next::closed;
  }
}

// Anything that does not start a structure, string or literal goes to readNumber, which reports
// "unexpected character" when it cannot consume even a sign.
bool JsonListReader::readValue(JsonMember* out, int depth) {
  skipSpace();
  if (p_ >= end_) return fail("expected a value");
  switch (*p_) {
    case '{': return readObject(out, depth);
    case '[': return readArray(out, depth);
    case '"':
      if (out) out->kind = JsonMember::Kind::Text;
      return readString(out ? &out->text : nullptr);
    case 't':
      if (out) {
        out->kind = JsonMember::Kind::Bool;
        out->boolean = true;
      }
      return readLiteral("true");
    case 'f':
      if (out) {
        out->kind = JsonMember::Kind::Bool;
        out->boolean = false;
      }
      return readLiteral("false");
    case 'n':
      if (out) out->kind = JsonMember::Kind::Null;
      return readLiteral("null");
    default: return readNumber(out);
  }
}

bool JsonListReader::readLiteral(const char* word) {
  const size_t n = std::strlen(word);
  // The whole word must match, so "nul" at the end or "nulx" fails. With "trueX" the word is read
  // and "X" is left for the caller's next check, which fails.
  if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return fail("unknown literal");
  p_ += n;
  return true;
}

// Numbers as Qt's JSON parser reads them: a digit is needed before or after the point ("1.",
// ".5" and "-.5" are read), no leading zeros, and a value beyond the range of a double fails.
bool JsonListReader::readNumber(JsonMember* out) {
  const char* start = p_;
  if (p_ < end_ && *p_ == '-') ++p_;
  const char* digits = p_;
  // A zero stands alone: "01" fails as a leading zero, while "0", "-0" and "0.5" are accepted.
  if (p_ < end_ && *p_ == '0') {
    ++p_;
    if (p_ < end_ && isDigit(*p_)) return fail("leading zero");
  } else {
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  bool hasDigits = p_ > digits;
  bool integral = true;
  if (p_ < end_ && *p_ == '.') {
    integral = false;
    ++p_;
    const char* fraction = p_;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    hasDigits = hasDigits || p_ > fraction;
  }
  // "-" alone or "-." gives "bad number"; a letter such as "x" where a value was expected gives
  // "unexpected character" because nothing was consumed.
  if (!hasDigits) return fail(p_ == start ? "unexpected character" : "bad number");
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (p_ >= end_ || !isDigit(*p_)) return fail("bad number");
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  // from_chars reads neither "1." nor ".5" nor a leading '-' before '.': give it a tidy copy.
  const char* numberEnd = p_;
  char tidy[64];
  std::string_view text(start, static_cast<size_t>(numberEnd - start));
  // A copy is made only for a point without a digit on one side: "1." becomes "1.0", ".5" becomes
  // "0.5", "-.5" becomes "-0.5" and "1.e5" becomes "1.0e5". All other numbers are parsed in place.
  if (!integral && (text.find(".e") != std::string_view::npos || text.find(".E") != std::string_view::npos ||
                    text.back() == '.' || text.find('.') == (text.front() == '-' ? 1u : 0u))) {
    std::string fixed;
    for (size_t k = 0; k < text.size(); ++k) {
      const bool pointFirst = text[k] == '.' && (k == 0 || text[k - 1] == '-');
      if (pointFirst) fixed += '0';
      fixed += text[k];
      if (text[k] == '.' && (k + 1 == text.size() || !isDigit(text[k + 1]))) fixed += '0';
    }
    // The 64-byte buffer bounds this copy, so a longer number of this irregular kind fails as "bad
    // number".
    if (fixed.size() >= sizeof tidy) return fail("bad number");
    std::memcpy(tidy, fixed.data(), fixed.size());
    text = std::string_view(tidy, fixed.size());
  }
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) return fail("number out of range");
  // The end pointer check ensures from_chars consumed exactly the scanned span.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return fail("bad number");
  // Without a slot the number is only checked.
  if (!out) return true;
  out->kind = JsonMember::Kind::Number;
  out->number = d;
  // Integral text is read exactly into qint64, so 9007199254740993 keeps the last digit that its
  // double, 9007199254740992, loses.
  if (integral) {
    qint64 i = 0;
    const auto ri = std::from_chars(start, numberEnd, i);
    if (ri.ec == std::errc() && ri.ptr == numberEnd) out->exactInteger = i;
  }
  // Otherwise a whole-valued double inside the signed 64-bit range still counts: "1e3" gives 1000
  // and "2.0" gives 2, while "2.5" and "1e19" give none.
  if (!out->exactInteger && std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
      d < 9223372036854775808.0) {
    out->exactInteger = static_cast<qint64>(d);
  }
  return true;
}

bool JsonListReader::readString(QString* out) {
  ++p_;  // opening quote
  const char* start = p_;
  // When no byte is 0x80 or above, Latin-1 and UTF-8 decode alike, so the validation pass is
  // skipped.
  bool ascii = true;
  // Fast path: no escapes.
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      const size_t n = static_cast<size_t>(p_ - start);
      if (!ascii && !isValidUtf8(reinterpret_cast<const unsigned char*>(start), n)) return fail("invalid UTF-8");
      if (out) {
        *out = ascii ? QString::fromLatin1(start, static_cast<qsizetype>(n))
                     : QString::fromUtf8(start, static_cast<qsizetype>(n));
      }
      ++p_;
      return true;
    }
    // At the first backslash the fast path stops, and the bytes scanned so far are copied into
    // scratch_ before the escapes are decoded.
    if (c == '\\') break;
    if (c >= 0x80) ascii = false;
    ++p_;
  }
  if (p_ >= end_) return fail("unterminated string");

  // Escapes: collect the UTF-8 bytes.
  scratch_.clear();
  scratch_.append(start, p_ - start);
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      // Validation runs once on the assembled bytes, so raw multi-byte characters between escapes
      // are checked too.
      if (!isValidUtf8(reinterpret_cast<const unsigned char*>(scratch_.constData()),
                       static_cast<size_t>(scratch_.size()))) {
        return fail("invalid UTF-8");
      }
      if (out) *out = QString::fromUtf8(scratch_);
      ++p_;
      return true;
    }
    if (c != '\\') {
      scratch_.append(static_cast<char>(c));
      ++p_;
      continue;
    }
    ++p_;
    // A backslash as the last byte leaves the loop and fails as an unterminated string.
    if (p_ >= end_) break;
    const char e = *p_++;
    switch (e) {
      case '"': scratch_.append('"'); break;
      case '\\': scratch_.append('\\'); break;
      case '/': scratch_.append('/'); break;
      case 'b': scratch_.append('\b'); break;
      case 'f': scratch_.append('\f'); break;
      case 'n': scratch_.append('\n'); break;
      case 'r': scratch_.append('\r'); break;
      case 't': scratch_.append('\t'); break;
      case 'u': {
        auto hex4 = [this](char32_t* v) {
          if (end_ - p_ < 4) return false;
          char32_t r = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hexValue(p_[k]);
            if (h < 0) return false;
            r = (r << 4) | static_cast<char32_t>(h);
          }
          p_ += 4;
          *v = r;
          return true;
        };
        char32_t cp = 0;
        if (!hex4(&cp)) return fail("bad \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
          const char* save = p_;
          p_ += 2;
          char32_t low = 0;
          if (hex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // When the next escape is not a low surrogate, the cursor goes back so that escape is
            // decoded on its own, and the lone high surrogate becomes U+FFFD.
            p_ = save;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // an unpaired surrogate
        appendUtf8(scratch_, cp);
        break;
      }
      default:
        // Like Qt's parser: an unknown escape stands for the character itself, the escaped byte
        // read as Latin-1.
        appendUtf8(scratch_, static_cast<unsigned char>(e));
        break;
    }
  }
  // Reached when the text ends inside the string or right after a backslash.
  return fail("unterminated string");
}

}  // namespace model
