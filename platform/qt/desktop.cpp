// SPDX-License-Identifier: MIT
#include "desktop.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>

#include "platform/qt/file_names.h"

namespace klonyx {
namespace {

// Qt's own folder browser lists no folder whose name is not valid text, and refuses such a name
// typed into its name box, where it stands with U+FFFD for each byte that is no text. Typed so, a
// name is taken when it stands for exactly one folder by its bytes, as FolderPathBytes finds it.
// The desktop's own browser (GTK, KDE) lists such folders; its answer goes the same way.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class FolderBrowser : public QFileDialog {
 public:
  FolderBrowser(QWidget* owner, const QString& prompt, const QString& start)
      : QFileDialog(owner, prompt, start) {
    if (auto* name_box = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(name_box, &QLineEdit::textEdited, this,
              [this](const QString& text) { last_typed_ = text; });
    }
  }

  // The folder typed into the name box when it was taken as typed (see accept).
  const std::optional<QString>& Typed() const { return typed_; }

  void accept() override {
    if ((typed_ = TypedFolder())) {
      QDialog::accept();
      return;
    }
    const QStringList typed = selectedFiles();
    if (typed.size() == 1 && typed.front().contains(QChar::ReplacementCharacter) &&
        IsFolder(klonyx::FolderPathBytes(typed.front()))) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  // The folder the name box names, exactly as typed. Qt answers with the row selected in its
  // lists when there is one, and its completion may leave the row of another folder selected:
  // typed into a box without the focus, "abc " leaves "abc" selected beside it, and the box then
  // shows both, quoted. So the text last typed counts while the box shows it, or shows it among
  // such names; a folder chosen in the list since shows alone. What Qt gives a meaning of its own
  // ("..", "~", a variable) is left to it.
  std::optional<QString> TypedFolder() const {
    const auto* name_box = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name_box == nullptr) return std::nullopt;
    const QString shown = name_box->text();
    if (const std::optional<QString> folder = FolderNamed(shown)) return folder;
    const QString quoted = u'"' + last_typed_ + u'"';
    if (!shown.startsWith(u'"') || !shown.contains(quoted)) return std::nullopt;
    return FolderNamed(last_typed_);
  }

  std::optional<QString> FolderNamed(const QString& text) const {
    if (text.isEmpty() || text.startsWith(u'~') || text.startsWith(u'$')) return std::nullopt;
    QString path = text.startsWith(u'/') ? text : directory().absolutePath() + u'/' + text;
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
      if (name == QStringLiteral(".") || name == QStringLiteral("..")) return std::nullopt;
    }
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!IsFolder(klonyx::FolderPathBytes(path))) return std::nullopt;
    return path;
  }

  std::optional<QString> typed_;
  QString last_typed_;  // by the user, not by the browser's own completion
};

// Qt's folder browser reads its history, last folder, sidebar and column widths from
// QtProject.conf in the user's configuration folder when it is made, and writes them back there
// when it goes. The program keeps nothing across runs and writes nothing beside itself, so the
// settings of this process lie beneath the null device, where no folder can ever be made: the
// browser finds nothing there and its save fails before any file or folder is created.
void KeepSettingsNowhere() {
  const QString nowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, nowhere);
    }
  }
}

class RealDesktop final : public Desktop {
 public:
  void ShowMessage(QWidget* owner, const QString& text) override {
    QMessageBox::information(owner, QStringLiteral("Informacja"), text);
  }

  void ShowError(const QString& text) override {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  }

  std::optional<QString> BrowseForFolder(QWidget* owner, const QString& prompt,
                                         const QString& initial_folder) override {
    // Without a folder to show (the first use, or one gone since) the browser starts at the top
    // of the tree rather than wherever the program happened to be started.
    const QString start = QFileInfo(initial_folder).isDir() ? initial_folder : QStringLiteral("/");
    KeepSettingsNowhere();
    // As QFileDialog::getExistingDirectory makes it, but for the names typed above.
    FolderBrowser browser(owner, prompt, start);
    browser.setFileMode(QFileDialog::Directory);
    browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    if (browser.exec() != QDialog::Accepted) return std::nullopt;
    if (browser.Typed()) return browser.Typed();
    if (browser.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = browser.selectedFiles().front();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  }

  void Open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

RealDesktop real_desktop;
Desktop* current_desktop = &real_desktop;

}  // namespace

Desktop& Desktop::Current() {
  return *current_desktop;
}

Desktop* Desktop::Install(Desktop* desktop) {
  Desktop* previous = current_desktop;
  current_desktop = desktop != nullptr ? desktop : &real_desktop;
  return previous;
}

QString ExceptionDisplayText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

}  // namespace klonyx
