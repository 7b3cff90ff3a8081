// SPDX-License-Identifier: MIT
#include "file_names.h"

#include <sys/stat.h>

#include <QFile>
#include <optional>

#include "platform/file_system.h"

namespace klonyx {
namespace {

// Translates between the bytes of Linux file names and the text Qt works with. DisplayName and
// FileUrl start from the bytes; FolderPathBytes goes back to them, and where U+FFFD shows that
// bytes were lost it searches the parent folder through OnlyFolderShownAs.
QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), qsizetype(text.size()));
}

// The one folder of `parent` (ending in '/') whose name a dialog shows as `shown`, or nothing.
std::optional<std::string> OnlyFolderShownAs(const std::string& parent, const QString& shown) {
  std::optional<std::string> found;
  int matches = 0;
  ListFolder(parent, Follow::kLinks, [&](std::string_view name, const struct stat* info) {
    if (info == nullptr || !S_ISDIR(info->st_mode)) return;
    if (QFile::decodeName(Bytes(name)) != shown) return;
    ++matches;
    found = std::string(name);
  });
  // Different invalid bytes all decode to U+FFFD, so two folders can look the same; `found` then
  // holds just the last one and must not be used.
  if (matches != 1) return std::nullopt;
  return found;
}

}  // namespace

QString DisplayName(std::string_view bytes) {
  QString text = QFile::decodeName(Bytes(bytes));
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      c = QChar::ReplacementCharacter;
    }
  }
  return text;
}

QUrl FileUrl(std::string_view path) {
  return QUrl::fromEncoded("file://" + Bytes(path).toPercentEncoding("/"));
}

std::string FolderPathBytes(const QString& path) {
  // Text without U+FFFD came from valid names and converts back exactly.
  if (!path.contains(QChar::ReplacementCharacter)) return QFile::encodeName(path).toStdString();
  std::string bytes = path.startsWith(u'/') ? "/" : "";
  const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < names.size(); ++i) {
    std::optional<std::string> name;
    // For an absolute path `bytes` is now the parent, ending in '/', with its own names already
    // looked up. Going from left to right lets one damaged name inside another be found.
    if (names[i].contains(QChar::ReplacementCharacter)) name = OnlyFolderShownAs(bytes, names[i]);
    bytes += name ? *name : QFile::encodeName(names[i]).toStdString();
    if (i + 1 < names.size() || path.endsWith(u'/')) bytes += '/';
  }
  return bytes;
}

}  // namespace klonyx
