// Writes keys into a shared defaults suite as fast as it can; used to check that concurrent
// writers from several processes lose no entry.
#include "platform/Defaults.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 2;
  platform::Defaults suite(QString::fromLocal8Bit(argv[1]), platform::Defaults::Mode::Shared);
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  const int count = QString::fromLocal8Bit(argv[3]).toInt();
  for (int i = 0; i < count; ++i) suite.setString(prefix + QString::number(i), QStringLiteral("v"));
  return 0;
}
