// SPDX-License-Identifier: MIT
#include "row_tooltip.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/qt/file_names.h"
#include "search/records.h"

namespace klonyx {

namespace {

// Longer paths cannot name a file; a hand-edited row may hold megabytes.
constexpr qsizetype kLongestPathShown = 4096;

const QLocale& Polish() {
  static const QLocale polish(QLocale::Polish, QLocale::Poland);
  return polish;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A byte count as Polish writes it: digits in threes from ten thousand up ("1536", "12 345"),
// joined by non-breaking spaces. QLocale of Qt 6.4 groups such numbers wrongly ("5347 738").
QString Count(std::uint64_t number) {
  QString digits = QString::number(number);
  if (digits.size() <= 4) return digits;
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar::Nbsp);
  return digits;
}

// "1,5 KiB (1536 B)"; below a kibibyte just "512 B".
QString Size(std::uint64_t bytes) {
  const QString exact = Count(bytes) + QStringLiteral(" B");
  if (bytes < 1024) return exact;
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit + 1 < int(std::size(units))) {
    value /= 1024;
    ++unit;
  }
  return Polish().toString(value, 'f', 1) + u' ' + QLatin1String(units[unit]) +
         QStringLiteral(" (") + exact + u')';
}

// "zajmuje" or "zajmują" after `copies`, as Polish numerals take the verb: "1 zajmuje", "2-4
// zajmują" (22-24 too, 12-14 not), otherwise "zajmuje".
QString Take(std::uint64_t copies) {
  const std::uint64_t tens = copies % 100;
  const std::uint64_t units = copies % 10;
  const bool plural = units >= 2 && units <= 4 && (tens < 12 || tens > 14);
  return plural ? QStringLiteral("zajmują") : QStringLiteral("zajmuje");
}

// The path, escaped, with a chance to wrap after each '/'.
QString PathLine(std::string_view path) {
  // A character takes at most four bytes: enough of them to fill the longest line shown.
  QString shown = klonyx::DisplayName(path.substr(0, size_t(4 * kLongestPathShown)));
  if (shown.size() > kLongestPathShown) {
    shown.truncate(kLongestPathShown);
    shown += QChar(0x2026);  // …
  }
  return shown.toHtmlEscaped().replace(u'/', QStringLiteral("/\u200B"));
}

}  // namespace

QString RowToolTip(std::string_view record, bool source_list) {
  const std::string path = RecordPath(record);
  QStringList lines;
  klonyx::FileIdentity file;
  if (klonyx::StatFile(path, file)) {
    lines << QStringLiteral("Rozmiar : ") + Size(std::uint64_t(file.size));
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(file.modified_seconds);
    lines << QStringLiteral("Zmodyfikowano : ") +
                 modified.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  } else {
    lines << QStringLiteral("Plik nie istnieje");
  }
  if (source_list) {
    const std::string_view count = RecordDuplicateCount(record);
    QString duplicates = QStringLiteral("Powtórki : ") + klonyx::DisplayName(count).toHtmlEscaped();
    // The duplicates matched the source byte for byte, at the size the search found.
    const std::optional<std::uint64_t> copies = Number(count);
    const std::optional<std::uint64_t> size = Number(RecordSizeText(record));
    if (copies && size && (*size == 0 || *copies <= UINT64_MAX / *size)) {
      duplicates += QStringLiteral(", ") + Take(*copies) + u' ' + Size(*copies * *size);
    }
    lines << duplicates;
  }
  // The path may wrap at its folders; the other lines stay whole.
  return QStringLiteral("<html><div>") + PathLine(path) +
         QStringLiteral("</div><div style='white-space:pre'>") +
         lines.join(QStringLiteral("<br>")) + QStringLiteral("</div></html>");
}

}  // namespace klonyx
