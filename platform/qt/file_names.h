// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace klonyx {

// A file name or path as the window shows it: decoded from the file system's bytes, with the
// replacement character U+FFFD for bytes that are no text and for control characters (line breaks,
// tabs), which would otherwise break the line or vanish. For display only: the bytes stay the name.
QString DisplayName(std::string_view bytes);

// A file: URL naming `path` (an absolute path) by its exact bytes, percent-encoded, so that a name
// that is not valid text still reaches the shell as the file it is.
QUrl FileUrl(std::string_view path);

// The bytes of the folder that `path`, a folder path as a dialog answers it, stands for. A text
// path loses the bytes of a name that is not valid text (each becomes U+FFFD); such a name is
// looked up among the folders of its parent by the form a dialog shows. When no folder or more
// than one shows that form, no pick is sure and the name stays as the text gives it.
std::string FolderPathBytes(const QString& path);

}  // namespace klonyx
