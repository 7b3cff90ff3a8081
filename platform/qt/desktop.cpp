// SPDX-License-Identifier: MIT
#include "desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace klonyx {
namespace {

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
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, prompt, start, QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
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
