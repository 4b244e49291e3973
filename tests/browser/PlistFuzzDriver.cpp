// A small deterministic mutation driver for the property-list fuzz target, for builds without a
// coverage-guided fuzzer (g++): every seed file under the given folders is run as it is, then
// through a fixed number of mutated copies made by a seeded generator, so each run does the same
// work. A fault ends the process (the sanitizers, or the target's own checks); a clean run prints
// a summary and exits 0.
//   plist_fuzz [--runs N] FOLDER...
#include "browser/DownloadBundleEntry.h"
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Runs the target on a copy of exactly the input's size, so that the sanitizers see a read one
// byte past its end (a QByteArray's spare capacity would hide it).
void runOne(const QByteArray& input) {
  const auto size = static_cast<size_t>(input.size());
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), input.constData(), size);
  LLVMFuzzerTestOneInput(exact.get(), size);
}

// Bytes each seed may spend on its mutations, so that large seeds get fewer runs.
constexpr qint64 kBytesPerSeed = 48ll << 20;

struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

const uint8_t kBytes[] = {0x00, 0x01, 0x08, 0x09, 0x0F, 0x10, 0x13, 0x14, 0x33, 0x5F,
                          0x6F, 0x7F, 0x80, 0xA0, 0xA1, 0xAF, 0xD1, 0xDF, 0xFF};
const uint64_t kWords[] = {0, 1, 7, 8, 31, 32, 0xFF, 0xFFFF, 1ull << 31, 1ull << 32, 1ull << 60,
                           0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
const char* const kTokens[] = {"<array>", "</array>", "<dict>", "</dict>", "<key>k</key>", "<string>",
                               "<integer>-9223372036854775808</integer>", "<date>", "<data>", "&amp;", "&#0;",
                               "<!DOCTYPE plist [<!ENTITY a \"b\">]>", "&a;", "<![CDATA[", "]]>", "\xff\xfe",
                               "bplist00", "<plist>", "</plist>"};

void mutate(QByteArray& bytes, Random& random, const std::vector<QByteArray>& seeds) {
  const int steps = 1 + static_cast<int>(random.below(4));
  for (int s = 0; s < steps; ++s) {
    const size_t size = static_cast<size_t>(bytes.size());
    const auto at = static_cast<qsizetype>(random.below(size + 1));
    switch (random.below(9)) {
      case 0:  // flip a bit
        if (size) bytes[at % bytes.size()] = static_cast<char>(bytes[at % bytes.size()] ^ (1 << random.below(8)));
        break;
      case 1:  // an interesting byte
        if (size) bytes[at % bytes.size()] = static_cast<char>(kBytes[random.below(sizeof kBytes)]);
        break;
      case 2: {  // an interesting big-endian number, often into the trailer
        const uint64_t word = kWords[random.below(std::size(kWords))];
        const size_t width = 1 + random.below(8);
        size_t place = random.below(2) && size >= 32 ? size - 32 + random.below(32) : static_cast<size_t>(at);
        for (size_t i = 0; i < width && place + i < size; ++i) {
          bytes[static_cast<qsizetype>(place + i)] = static_cast<char>(word >> (8 * (width - 1 - i)));
        }
        break;
      }
      case 3:  // truncate
        bytes.truncate(at);
        break;
      case 4:  // drop a piece
        bytes.remove(at, static_cast<qsizetype>(random.below(64)));
        break;
      case 5: {  // repeat a piece
        const qsizetype length = std::min<qsizetype>(static_cast<qsizetype>(random.below(256)), bytes.size() - at);
        if (length > 0 && bytes.size() + length <= platform::PropertyList::kMaxFileBytes) bytes.insert(at, bytes.mid(at, length));
        break;
      }
      case 6: {  // random bytes
        QByteArray noise(static_cast<qsizetype>(1 + random.below(16)), Qt::Uninitialized);
        for (char& c : noise) c = static_cast<char>(random.next());
        bytes.insert(at, noise);
        break;
      }
      case 7: {  // a piece of another seed
        const QByteArray& other = seeds[random.below(seeds.size())];
        if (other.isEmpty()) break;
        const auto from = static_cast<qsizetype>(random.below(static_cast<size_t>(other.size())));
        bytes.insert(at, other.mid(from, static_cast<qsizetype>(random.below(512))));
        break;
      }
      default:  // an XML token
        bytes.insert(at, kTokens[random.below(std::size(kTokens))]);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  QStringList folders;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
    } else {
      folders << QString::fromLocal8Bit(argv[i]);
    }
  }
  QStringList paths;
  for (const QString& folder : folders) {
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
  }
  paths.sort();  // the same order, and so the same mutations, on every machine
  std::vector<QByteArray> seeds;
  QStringList bundles;
  for (const QString& path : paths) {
    if (path.endsWith(QLatin1String(".download"))) bundles << path;
    if (!QFileInfo(path).isFile()) continue;
    // The files themselves go through the file reader too.
    (void)platform::PropertyList::readFile(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) seeds.push_back(file.readAll());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "plist_fuzz: no seed files found\n");
    return 1;
  }
  for (const QString& bundle : bundles) (void)browser::checkDownloadBundle(bundle);

  long total = 0;
  for (size_t s = 0; s < seeds.size(); ++s) {
    const QByteArray& seed = seeds[s];
    runOne(seed);
    const long budget = std::max<long>(16, static_cast<long>(kBytesPerSeed / std::max<qsizetype>(seed.size(), 1)));
    const long seedRuns = std::min(runs, budget);
    Random random{0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(s + 1) * 0xBF58476D1CE4E5B9ull)};
    for (long r = 0; r < seedRuns; ++r) {
      QByteArray input = seed;
      mutate(input, random, seeds);
      runOne(input);
    }
    total += seedRuns;
  }
  std::printf("plist_fuzz: %zu seeds, %zu bundles, %ld mutated inputs, no faults\n", seeds.size(),
              static_cast<size_t>(bundles.size()), total);
  return 0;
}
