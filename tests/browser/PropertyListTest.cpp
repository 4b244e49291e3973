/*
 * Tests the property-list reader through readFile on fixture lists located by bundletest::list.
 * One dictionary written in XML and in binary must read to identical typed values, a table of
 * hostile lists must each fail with a given Failure kind and a reason containing an expected
 * fragment, and special paths made in a temporary folder must be refused unless they are regular
 * files. Every assertion message carries the file or path, so a failing row names itself, and
 * failureName turns the Failure kind into text for those messages.
 */
#include "platform/PropertyList.h"

#include "BundleTestSupport.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace plist = platform::PropertyList;
using plist::Failure;

// Gives readable names in assertion messages; the trailing "?" covers a value outside the listed
// enumerators, which a switch over an enum can still receive.
const char* failureName(Failure f) {
  switch (f) {
    case Failure::None: return "None";
    case Failure::Missing: return "Missing";
    case Failure::NotRegularFile: return "NotRegularFile";
    case Failure::TooLarge: return "TooLarge";
    case Failure::Unreadable: return "Unreadable";
    case Failure::Malformed: return "Malformed";
  }
  return "?";
}

// Builds expected dates in UTC so the instant compared does not shift with the machine's time
// zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// plistlib writes the same dictionary in both forms; both must read to the same typed values.
TEST(PropertyList, ReadsEveryValueTypeInBothForms) {
  // Each key names one fixture entry, and expected fixes both value and type: integers as
  // qlonglong, data as QByteArray, containers as QVariantList and QVariantMap. The integer rows
  // step through the binary widths: 200 fits one byte, 40000 needs two, 3000000000 needs four,
  // 1<<62 needs eight, with INT64_MIN and INT64_MAX at the edges. same1 and same2 hold equal
  // strings, so a value reachable from two keys must read into both.
  const struct {
    const char* key;
    QVariant expected;
  } values[] = {
      {"string", QStringLiteral("plain")},
      {"unicode", QStringLiteral("Résumé 📄 – naïve.pdf")},
      {"empty", QString()},
      {"long", QString(300, QLatin1Char('x'))},
      {"same1", QStringLiteral("shared")},
      {"same2", QStringLiteral("shared")},
      {"byte", qlonglong(200)},
      {"short", qlonglong(40000)},
      {"int", qlonglong(3000000000LL)},
      {"big", qlonglong(1LL << 62)},
      {"negative", qlonglong(-42)},
      {"min", qlonglong(INT64_MIN)},
      {"max", qlonglong(INT64_MAX)},
      {"real", 2.5},
      {"yes", true},
      {"no", false},
      {"date", utc(2024, 3, 1, 12, 30, 15)},
      {"old", utc(1990, 1, 2, 3, 4, 5)},
      {"data", QByteArray("\x00\x01" "binary\xff", 9)},
      {"array", QVariantList{qlonglong(1), QStringLiteral("two"), QVariantList{qlonglong(3)}}},
      {"dict", QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("deep"), QStringLiteral("value")}}}}},
  };
  // ASSERT_* returns from the whole test, so a failed read of the XML form also skips the binary
  // form.
  for (const char* form : {"xml", "binary"}) {
    const auto read = plist::readFile(bundletest::list(QStringLiteral("types.%1.plist").arg(QLatin1String(form))));
    ASSERT_TRUE(read.ok()) << form << ": " << read.error.toStdString();
    ASSERT_EQ(read.value.typeId(), QMetaType::QVariantMap) << form;
    const QVariantMap dict = read.value.toMap();
    // The lookup loop below only visits listed keys, so this size check is what catches extra keys
    // the reader might produce.
    EXPECT_EQ(dict.size(), qsizetype(std::size(values))) << form;
    for (const auto& v : values) {
      const QVariant got = dict.value(QString::fromLatin1(v.key));
      // QVariant equality can match numbers of different types, so the type id is checked on its
      // own before the value.
      EXPECT_EQ(got.typeId(), v.expected.typeId()) << form << " " << v.key << ": " << got.typeName();
      EXPECT_EQ(got, v.expected) << form << " " << v.key << ": " << got.toString().toStdString();
    }
  }
}

// Hand-made hostile lists: each is refused as malformed (or too large), never read past its end,
// and the reader returns (no endless recursion through a cycle or a 60,000-deep nesting).
TEST(PropertyList, HostileListsAreRefused) {
  const struct {
    const char* file;
    Failure failure;
    const char* error;  // part of the reason, or "" when any reason will do
  } cases[] = {
      {"empty.plist", Failure::Malformed, "empty"},
      {"one-byte.plist", Failure::Malformed, ""},
      {"one-byte-xml.plist", Failure::Malformed, ""},
      {"header-only.plist", Failure::Malformed, "too short"},
      {"other-version.plist", Failure::Malformed, "version"},
      {"truncated-half.plist", Failure::Malformed, ""},
      {"truncated-trailer.plist", Failure::Malformed, ""},
      {"many-objects.plist", Failure::Malformed, "too many objects"},
      {"top-out-of-range.plist", Failure::Malformed, "top object"},
      {"ref-size-zero.plist", Failure::Malformed, "reference size"},
      {"table-past-end.plist", Failure::Malformed, "offset table"},
      {"offset-past-end.plist", Failure::Malformed, "object offset"},
      {"offset-in-header.plist", Failure::Malformed, "object offset"},
      {"string-past-end.plist", Failure::Malformed, "past the end"},
      {"huge-length.plist", Failure::Malformed, "past the end"},
      {"utf16-past-end.plist", Failure::Malformed, "past the end"},
      {"array-past-end.plist", Failure::Malformed, "past the end"},
      {"ref-out-of-range.plist", Failure::Malformed, "reference out of range"},
      {"self-array.plist", Failure::Malformed, "cycle"},
      {"self-dict.plist", Failure::Malformed, "cycle"},
      {"mutual-cycle.plist", Failure::Malformed, "cycle"},
      {"key-not-string.plist", Failure::Malformed, "key is not a string"},
      {"ascii-high-byte.plist", Failure::Malformed, "ASCII"},
      {"date-nan.plist", Failure::Malformed, "date"},
      {"uid.plist", Failure::Malformed, "unsupported"},
      {"shared-expansion.plist", Failure::Malformed, "too many values"},
      {"integer-too-wide.binary.plist", Failure::Malformed, "64 bits"},
      {"integer-too-wide.xml.plist", Failure::Malformed, "integer"},
      {"nested-129.binary.plist", Failure::Malformed, "nested too deeply"},
      {"nested-129.xml.plist", Failure::Malformed, "nested too deeply"},
      {"nested-60000.binary.plist", Failure::Malformed, "nested too deeply"},
      {"nested-60000.xml.plist", Failure::Malformed, "nested too deeply"},
      {"entities.xml.plist", Failure::Malformed, "declarations"},
      {"external-entity.xml.plist", Failure::Malformed, "declarations"},
      {"undeclared-entity.xml.plist", Failure::Malformed, ""},
      {"two-values.xml.plist", Failure::Malformed, "more than one value"},
      {"key-without-value.xml.plist", Failure::Malformed, ""},
      {"unknown-element.xml.plist", Failure::Malformed, "unknown element"},
      {"bad-integer.xml.plist", Failure::Malformed, "integer"},
      {"bad-date.xml.plist", Failure::Malformed, "date"},
      {"bad-data.xml.plist", Failure::Malformed, "data"},
      {"not-a-plist.xml.plist", Failure::Malformed, "not a property list"},
      {"unclosed.xml.plist", Failure::Malformed, ""},
      {"cap-over.xml.plist", Failure::TooLarge, "1 MiB"},
  };
  // An empty expected fragment is contained in every string, so those rows check only the failure
  // kind and the invalid value.
  for (const auto& c : cases) {
    const auto read = plist::readFile(bundletest::list(QString::fromLatin1(c.file)));
    EXPECT_EQ(read.failure, c.failure) << c.file << ": " << failureName(read.failure) << " " << read.error.toStdString();
    // A refused read must carry no partial value, whatever the failure kind.
    EXPECT_FALSE(read.value.isValid()) << c.file;
    EXPECT_TRUE(read.error.contains(QLatin1String(c.error))) << c.file << ": " << read.error.toStdString();
  }

  // The limits themselves are allowed.
  for (const char* file : {"cap-exact.xml.plist", "nested-128.xml.plist", "nested-128.binary.plist", "array-top.xml.plist"}) {
    // These sit exactly at the limits the cases above cross: nested-128 is one level under the
    // refused nested-129 files, cap-exact stays at the cap that cap-over exceeds, and array-top
    // shows a top-level array is accepted as well as a dictionary.
    const auto read = plist::readFile(bundletest::list(QString::fromLatin1(file)));
    EXPECT_TRUE(read.ok()) << file << ": " << read.error.toStdString();
  }
}

// Only a regular file is read: a link (even to a good list), a folder, a FIFO without a writer and
// a device are refused at once, without blocking and without reading.
TEST(PropertyList, ReadsOnlyRegularFiles) {
  testsupport::TempDir dir;
  const QString root = QString::fromStdString(dir.path());
  const QString good = bundletest::list(QStringLiteral("types.binary.plist"));
  // The link points at the good fixture, so a refusal can only come from the path being a link,
  // not from the target's content.
  ASSERT_TRUE(bundletest::makeLink(good, root + "/link.plist"));
  // With no writer, opening this FIFO for reading would block, so the test finishing shows the
  // file type is checked before any blocking open.
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo.plist").constData(), 0600), 0);
  // The good fixture is a control row expecting None; /dev/zero is a device that would yield bytes
  // without end if read, and a missing path must report Missing rather than NotRegularFile.
  const struct {
    QString path;
    Failure failure;
  } cases[] = {
      {good, Failure::None},
      {root + "/link.plist", Failure::NotRegularFile},
      {root + "/fifo.plist", Failure::NotRegularFile},
      {root, Failure::NotRegularFile},
      {QStringLiteral("/dev/zero"), Failure::NotRegularFile},
      {root + "/missing.plist", Failure::Missing},
  };
  for (const auto& c : cases) {
    const auto read = plist::readFile(c.path);
    EXPECT_EQ(read.failure, c.failure) << c.path.toStdString() << ": " << read.error.toStdString();
  }
}

}  // namespace
