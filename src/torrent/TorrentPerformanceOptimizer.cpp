#include "torrent/TorrentPerformanceOptimizer.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace torrent {

QString TorrentPerformanceOptimizer::applicationSupportDirectory() {
  const QString path = platform::Paths::applicationSupport();  // created (0755) when missing
  if (!QFileInfo(path).isDir()) {
    platform::dlog(QStringLiteral("⚠️ Failed to create Application Support directory: ") + path);
  }
  return path;
}

QStringList TorrentPerformanceOptimizer::optimizedArguments(const QString& downloadDir, const QString& configDir,
                                                            const QString& outputName, bool redownload) {
  QStringList a;
  a.reserve(kArgumentCount);
  // Peer, file and connection limits.
  a << QStringLiteral("--bt-max-peers=50") << QStringLiteral("--bt-request-peer-speed-limit=50K")
    << QStringLiteral("--bt-max-open-files=50") << QStringLiteral("--bt-detach-seed-only=true")
    << QStringLiteral("--max-connection-per-server=8") << QStringLiteral("--min-split-size=1048576")
    << QStringLiteral("--split=64") << QStringLiteral("--max-concurrent-downloads=4");
  // Timeouts and tracker intervals.
  a << QStringLiteral("--timeout=10") << QStringLiteral("--connect-timeout=10")
    << QStringLiteral("--bt-tracker-connect-timeout=10") << QStringLiteral("--bt-tracker-timeout=30")
    << QStringLiteral("--bt-tracker-interval=180");
  // DHT, local peer discovery and peer exchange.
  a << QStringLiteral("--dht-listen-port=6881-6999") << QStringLiteral("--enable-dht=true")
    << QStringLiteral("--bt-enable-lpd=true") << QStringLiteral("--enable-peer-exchange=true")
    << QStringLiteral("--dht-file-path=") + applicationSupportDirectory() + QStringLiteral("/Dravolin.dat")
    << QStringLiteral("--dht-entry-point=router.bittorrent.com:6881")
    << QStringLiteral("--dht-entry-point=router.utorrent.com:6881")
    << QStringLiteral("--dht-entry-point=dht.transmissionbt.com:6881")
    << QStringLiteral("--dht-entry-point=dht.aelitis.com:6881");
  // Encryption.
  a << QStringLiteral("--bt-require-crypto=false") << QStringLiteral("--bt-min-crypto-level=plain")
    << QStringLiteral("--bt-force-encryption=false");
  // Extra trackers.
  a << QStringLiteral("--bt-tracker=udp://tracker.opentrackr.org:1337/announce")
    << QStringLiteral("--bt-tracker=udp://open.stealth.si:80/announce")
    << QStringLiteral("--bt-tracker=udp://tracker.torrent.eu.org:451/announce")
    << QStringLiteral("--bt-tracker=udp://exodus.desync.com:6969/announce")
    << QStringLiteral("--bt-tracker=udp://open.demonii.com:1337/announce")
    << QStringLiteral("--bt-tracker=udp://tracker.openbittorrent.com:6969/announce");
  // Piece size and priority, disk cache and file allocation.
  a << QStringLiteral("--piece-length=1M") << QStringLiteral("--bt-prioritize-piece=head=32M,tail=32M")
    << QStringLiteral("--disk-cache=64M") << QStringLiteral("--file-allocation=prealloc")
    << QStringLiteral("--no-file-allocation-limit=512K");
  // Speed limits.
  a << QStringLiteral("--max-overall-download-limit=0") << QStringLiteral("--max-download-limit=0")
    << QStringLiteral("--max-overall-upload-limit=50K") << QStringLiteral("--max-upload-limit=50K");
  // Seeding.
  a << QStringLiteral("--seed-ratio=0.0") << QStringLiteral("--seed-time=0") << QStringLiteral("--bt-seed-unverified=false");
  // Torrent metadata.
  a << QStringLiteral("--bt-save-metadata=true") << QStringLiteral("--bt-load-saved-metadata=true")
    << QStringLiteral("--bt-metadata-only=false");
  // Integrity checks.
  a << QStringLiteral("--check-integrity=false") << QStringLiteral("--bt-hash-check-seed=false");
  // Files the user did not select stay where they are: the tool would delete whatever lies at
  // their paths, the user's own files included.
  a << QStringLiteral("--bt-remove-unselected-file=false");
  // Retries and resume.
  a << QStringLiteral("--max-tries=0") << QStringLiteral("--retry-wait=3") << QStringLiteral("--always-resume=true")
    << QStringLiteral("--max-resume-failure-tries=10");
  // Session saving. The control file of a finished download is not kept.
  a << QStringLiteral("--save-session-interval=1") << QStringLiteral("--force-save=false")
    << QStringLiteral("--auto-save-interval=1")
    << QStringLiteral("--save-session=") + applicationSupportDirectory() + QStringLiteral("/Dravolin.session")
    << QStringLiteral("--continue=true") << QStringLiteral("-c") << QStringLiteral("--auto-file-renaming=false");
  // The console readout and logging.
  a << QStringLiteral("--console-log-level=info") << QStringLiteral("--summary-interval=1")
    << QStringLiteral("--human-readable=true") << QStringLiteral("--show-console-readout=true");
  // Existing files are written over only when the user asked to download again; servers'
  // certificates are checked.
  a << (redownload ? QStringLiteral("--allow-overwrite=true") : QStringLiteral("--allow-overwrite=false"))
    << QStringLiteral("--check-certificate=true");
  a << QStringLiteral("--show-files=false") << QStringLiteral("--enable-color=false") << QStringLiteral("--quiet=false")
    << QStringLiteral("--no-conf=true") << QStringLiteral("--log-level=info");
  // The download's own folder and name, then the session files in the given folder.
  a << QStringLiteral("--dir=") + downloadDir << QStringLiteral("--out=") + outputName
    << QStringLiteral("--bt-save-metadata=true") << QStringLiteral("--bt-metadata-only=false")
    << QStringLiteral("--dht-file-path=") + configDir + QStringLiteral("/Dravolin.dat")
    << QStringLiteral("--save-session=") + configDir + QStringLiteral("/Dravolin.session")
    << QStringLiteral("--save-session-interval=1");
  return a;
}

}  // namespace torrent
