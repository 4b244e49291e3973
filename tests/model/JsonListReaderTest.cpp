/*
 * Tests for a streaming JSON list reader that hands each array element to a callback, along with a
 * member table filled for a fixed set of keys. Qt's JSON parser is the reference for which
 * documents are accepted and what values are read. The writer is checked by parsing its output
 * with both Qt and the reader. readList gathers each element's members in key order and marks
 * non-object elements as absent, and expectSameMember compares two members field by field
 * according to their kind.
 */
#include "model/JsonListReader.h"
#include "model/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using model::JsonListReader;
using model::JsonMember;
using model::JsonMemberTable;
using model::JsonWriter;

namespace {

// ok holds the reader's result; elements holds one entry per array element, in document order.
struct ReadResult {
  bool ok = false;
  std::vector<std::optional<std::vector<JsonMember>>> elements;  // nullopt: not an object
};

// elementsOnly selects readElements, which reads a bare run of elements with no enclosing
// brackets; otherwise read parses a whole array.
ReadResult readList(const QByteArray& json, const QStringList& keys, bool elementsOnly = false) {
  JsonMemberTable table(keys);
  ReadResult result;
  JsonListReader reader(json, table);
  // A null record means the element is not an object. Members are copied out during the callback
  // in the order of keys, so index k of each vector matches keys[k].
  const JsonListReader::ElementHandler onElement = [&](qsizetype, const JsonMemberTable* record) {
    if (!record) {
      result.elements.emplace_back(std::nullopt);
      return;
    }
    std::vector<JsonMember> members;
    for (const QString& k : keys) members.push_back(record->get(k.toStdString()));
    result.elements.emplace_back(members);
  };
  result.ok = elementsOnly ? reader.readElements(onElement) : reader.read(onElement);
  return result;
}

// Qt's verdict: a parse without error whose top level is an array. An object or scalar at the top
// level is rejected here as well.
bool qtAcceptsList(const QByteArray& json) {
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
  return e.error == QJsonParseError::NoError && doc.isArray();
}

void expectSameMember(const JsonMember& ours, const JsonMember& qt, const std::string& where) {
  EXPECT_EQ(ours.kind, qt.kind) << where;
  if (ours.kind != qt.kind) return;
  switch (ours.kind) {
    case JsonMember::Kind::Text: EXPECT_EQ(ours.text, qt.text) << where; break;
    case JsonMember::Kind::Bool: EXPECT_EQ(ours.boolean, qt.boolean) << where; break;
    case JsonMember::Kind::Number:
      // NaN never compares equal, so two NaNs count as the same number.
      EXPECT_TRUE(ours.number == qt.number || (std::isnan(ours.number) && std::isnan(qt.number))) << where;
      EXPECT_EQ(ours.exactInteger, qt.exactInteger) << where;
      break;
    case JsonMember::Kind::Object:
      EXPECT_EQ(ours.texts, qt.texts) << where;
      EXPECT_EQ(ours.allTexts, qt.allTexts) << where;
      break;
    case JsonMember::Kind::Array:
      EXPECT_EQ(ours.integers, qt.integers) << where;
      EXPECT_EQ(ours.allIntegers, qt.allIntegers) << where;
      break;
    default: break;
  }
}

}  // namespace

// Each document must be accepted by readList exactly when Qt accepts it. This covers the lenient
// forms Qt takes, such as bare fraction dots, unknown escapes, raw control bytes and a leading
// byte order mark. It also covers the forms Qt rejects, such as leading zeros, out-of-range
// exponents, malformed UTF-8 and trailing text.
TEST(JsonListReader, AcceptsExactlyWhatQtAccepts) {
  const QByteArray documents[] = {
      // Valid.
      "[]",
      " [ ] \n",
      "[{}]",
      "[1, \"two\", null, true, false, [], {}]",
      "[{\"a\":{\"b\":[1,{\"c\":null}]}}]",
      "[-0, 0.5, 1e2, 1E+2, 1e-2, -12.5e3]",
      "[\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"]",
      "[\"caf\xc3\xa9 \xf0\x9f\x98\x80\"]",
      "\t[\r\n{\"k\" : \"v\" } ]",
      // Qt's parser also reads these, so a stored list written this way by hand still loads.
      "[1.]",
      "[.5]",
      "[-.5]",
      "[1.e5]",
      "[\"\\x\\q\"]",
      "[\"a\nb\\u0000\"]",
      "[\"\x01\x7f\"]",
      "[\"\\\xa9\"]",  // an escaped byte reads as Latin-1: "©"
      "[1e308, 5e-324]",
      "\xef\xbb\xbf[1]",
      // Invalid.
      "",
      "{}",
      "\"text\"",
      "[",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[{]",
      "[{\"a\":1,}]",
      "[{\"a\" 1}]",
      "[{a:1}]",
      "[01]",
      "[-01]",
      "[.]",
      "[+1]",
      "[1e]",
      "[1e+]",
      "[-]",
      "[.e1]",
      "[1e309]",
      "[-1e309]",
      "[1e-400]",
      "[nul]",
      "[True]",
      "[\"\\u12\"]",
      "[\"\\uZZZZ\"]",
      "[\"\xff\"]",
      "[\"\xc3\x28\"]",
      "[\"\\\xc3\xa9\"]",  // "\é": "Ã" and a stray continuation byte
      "[\"\xe0\x80\xaf\"]",
      "[\"unterminated]",
      "[] x",
      "[][]",
      "['a']",
  };
  for (const QByteArray& doc : documents) {
    EXPECT_EQ(readList(doc, {"k"}).ok, qtAcceptsList(doc)) << doc.toStdString();
  }
  // Nesting is bounded (Qt's parser has a bound of its own).
  const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
  // Three hundred levels of nested arrays must be refused and one hundred accepted, so the
  // reader's depth bound lies between the two.
  EXPECT_FALSE(readList(deep, {"k"}).ok);
  const QByteArray fine = QByteArray(100, '[') + QByteArray(100, ']');
  EXPECT_TRUE(readList(fine, {"k"}).ok);
}

// A run of elements cut out of an array (a thread's share of a long list) reads as the array made
// of it; an empty run is none.
TEST(JsonListReader, ARunOfElementsReadsAsItsArray) {
  // Each run is read bare with readElements and again wrapped in brackets. Both reads must agree
  // on success, on the element count, on which elements are objects and on the "k" member. Runs
  // with a leading or trailing comma, a missing comma or a stray closing bracket fail both ways.
  const QByteArray runs[] = {
      "1",
      " {\"k\":\"v\"} ,\n2 , [3]\t",
      "{\"k\":\"a,b]\"},{\"k\":\"c\"}",
      "1,",
      ",1",
      "1 2",
      "{\"k\":1}]",
      "{\"k\":1}],[{\"k\":2}",
      "\"unterminated",
  };
  for (const QByteArray& run : runs) {
    const ReadResult asRun = readList(run, {"k"}, true);
    const ReadResult asArray = readList("[" + run + "]", {"k"});
    EXPECT_EQ(asRun.ok, asArray.ok) << run.toStdString();
    if (!asRun.ok || !asArray.ok) continue;
    ASSERT_EQ(asRun.elements.size(), asArray.elements.size()) << run.toStdString();
    for (size_t i = 0; i < asRun.elements.size(); ++i) {
      ASSERT_EQ(asRun.elements[i].has_value(), asArray.elements[i].has_value()) << run.toStdString();
      if (asRun.elements[i]) expectSameMember((*asRun.elements[i])[0], (*asArray.elements[i])[0], run.toStdString());
    }
  }
  // An empty or blank run holds no element and is refused.
  EXPECT_FALSE(readList("", {"k"}, true).ok);
  EXPECT_FALSE(readList("  ", {"k"}, true).ok);
}

TEST(JsonListReader, ReadsTheSameValuesAsQt) {
  // The keys cover each member kind: text, numbers, integers, Booleans, null, objects of texts,
  // arrays of integers, escapes, 64-bit extremes and a mixed list. "unknown" appears in the
  // document but not in the table.
  const QStringList keys{"t", "n", "i", "b", "z", "o", "a", "e", "big", "l"};
  const QByteArray doc = R"([
    {"t": "plain", "n": 0.1, "i": 9007199254740993, "b": true, "z": null, "o": {"x": "1", "y": "\u00e9"},
     "a": [1, 2], "e": "line\nbreak \"quoted\" \\ \ud83d\ude00 \u0001", "big": -9223372036854775808,
     "unknown": {"deep": [1, {"x": "y"}]}, "l": [3, 1.0, -7, 9007199254740993]},
    {"n": 1e2, "i": 1.0, "o": {"x": 1}, "big": 9223372036854775808, "t": "caf\u00e9", "e": 5e-324, "l": [1, 2.5, 3]},
    42,
    {"t": "first", "t": "last", "i": -0, "n": -.5, "e": "\x\u0041", "l": [[1], 2]}
  ])";
  const ReadResult ours = readList(doc, keys);
  ASSERT_TRUE(ours.ok);
  // Each reference member is converted through JsonMember::fromJsonValue from Qt's reading, so
  // both sides are compared in the same form.
  const QJsonArray qt = QJsonDocument::fromJson(doc).array();
  ASSERT_EQ(static_cast<qsizetype>(ours.elements.size()), qt.size());
  for (qsizetype e = 0; e < qt.size(); ++e) {
    if (!qt[e].isObject()) {
      EXPECT_FALSE(ours.elements[e].has_value());
      continue;
    }
    ASSERT_TRUE(ours.elements[e].has_value());
    for (int k = 0; k < keys.size(); ++k) {
      expectSameMember((*ours.elements[e])[k], JsonMember::fromJsonValue(qt[e].toObject().value(keys[k])),
                       "element " + std::to_string(e) + " member " + keys[k].toStdString());
    }
  }
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so only an exact integer reading
  // yields this value.
  EXPECT_EQ((*ours.elements[0])[2].exactInteger, 9007199254740993LL) << "integers are read exactly";
  EXPECT_EQ((*ours.elements[3])[0].text, "last") << "a repeated member: the last one counts";
  EXPECT_EQ((*ours.elements[3])[1].number, -0.5);
  EXPECT_EQ((*ours.elements[3])[7].text, "xA");
  // A member name written with escapes is the same name.
  const ReadResult escaped = readList(R"([{"\u0074": "x"}])", keys);
  ASSERT_TRUE(escaped.ok);
  EXPECT_EQ((*escaped.elements[0])[0].text, "x");
}

TEST(JsonWriter, WritesTextThatQtReadsBackTheSame) {
  // Each text is written both as a value and as an object key. Qt must parse it back unchanged,
  // and readList must accept the same output.
  const QString texts[] = {
      "",
      "plain ascii",
      "quote \" backslash \\ slash /",
      QString("controls \b\f\n\r\t ") + QChar(0x01) + QChar(0x1f) + QChar(0x7f) + QChar(0),
      "accents éàü, Arabic العربية, CJK 中文",
      QString::fromUtf8("emoji \xf0\x9f\x98\x80 and \xe2\x82\xac"),
  };
  for (const QString& text : texts) {
    JsonWriter w;
    w.beginArray();
    w.value(text);
    w.beginObject();
    w.key(text);
    w.value(true);
    w.endObject();
    w.endArray();
    QJsonParseError e{};
    const QJsonArray back = QJsonDocument::fromJson(w.text(), &e).array();
    ASSERT_EQ(e.error, QJsonParseError::NoError) << w.text().toStdString();
    EXPECT_EQ(back[0].toString(), text);
    EXPECT_TRUE(back[1].toObject().contains(text));
    const ReadResult ours = readList(w.text(), {"k"});
    ASSERT_TRUE(ours.ok);
  }
  // A lone surrogate cannot be written as UTF-8: it becomes U+FFFD.
  EXPECT_EQ(JsonWriter::quoted(QString(QChar(0xD800)) + "x"), "\"\xef\xbf\xbdx\"");

  JsonWriter n;
  n.beginArray();
  // Eleven values in all, in this order: nine doubles, the most negative 64-bit integer and a
  // null. The indices checked below rely on that order.
  for (double d : {0.0, -0.0, 0.1, 1.0 / 3.0, 1e300, 5e-324, 725760000.0, double(INFINITY), std::nan("")}) n.value(d);
  n.value(static_cast<qint64>(-9223372036854775807LL - 1));
  n.null();
  n.endArray();
  const QJsonArray back = QJsonDocument::fromJson(n.text()).array();
  ASSERT_EQ(back.size(), 11) << n.text().toStdString();
  EXPECT_EQ(back[2].toDouble(), 0.1);
  EXPECT_EQ(back[3].toDouble(), 1.0 / 3.0) << "the shortest text that reads back exactly";
  EXPECT_EQ(back[5].toDouble(), 5e-324);
  EXPECT_EQ(back[6].toDouble(), 725760000.0);
  EXPECT_EQ(back[7].toDouble(), 0.0) << "non-finite numbers are written as 0";
  EXPECT_EQ(back[8].toDouble(), 0.0);
  EXPECT_EQ(back[9].toInteger(), -9223372036854775807LL - 1);
  EXPECT_TRUE(back[10].isNull());
}
