#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Decimal byte counts as people read them: "Zero KB", "512 bytes", "320 KB", "1.5 MB", "2.25 GB",
// "1.1 TB"; whole kilobytes, one decimal for megabytes, two above, trailing zeros dropped.
struct ByteCountStyle {
  bool countBytes = true;       // below 1 KB: "N bytes" (otherwise at least "1 KB")
  bool capAtGigabytes = false;  // never switch to terabytes
};

QString byteCountText(qint64 bytes, ByteCountStyle style = {});

}  // namespace platform
