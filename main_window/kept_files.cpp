// SPDX-License-Identifier: MIT
#include "kept_files.h"

#include <QStringList>

#include "platform/qt/file_names.h"

namespace klonyx {

namespace {

using Kind = EraseOutcome::Kind;

// "plik", "pliki" or "plików" after `count`, as Polish numerals take them: 1 plik, 2-4 pliki
// (22-24 too, 12-14 not), otherwise plików.
QString Files(int count) {
  // Two remainders are needed because the last digit alone can't tell the teens apart: 22 has
  // units 2 and tens 22, so it takes pliki, while 112 has units 2 but tens 12 and keeps plików.
  // Only the exact count 1 is singular, so 21 also keeps plików.
  const int tens = count % 100;
  const int units = count % 10;
  const char* noun = "plików";
  if (count == 1) {
    noun = "plik";
  } else if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
    noun = "pliki";
  }
  return QString::number(count) + ' ' + QString::fromUtf8(noun);
}

// The system's own words for `reason`, in the locale's encoding.
QString SystemText(SystemReason reason) {
  return QString::fromLocal8Bit(SystemReasonText(reason));
}

// Why files stayed, for one file or for more. The files of one line may come from different groups,
// so the text never speaks of one source for them all.
QString ReasonText(Kind kind, SystemReason reason, bool one) {
  // With no default label, a compiler's switch warning can point at a kind added later without a
  // text. Until it gets one, such a kind yields the empty string.
  switch (kind) {
    case Kind::kChanged:
      return one ? QStringLiteral("zmieniony lub podmieniony od czasu wyszukiwania")
                 : QStringLiteral("zmienione lub podmienione od czasu wyszukiwania");
    case Kind::kDiffers:
      return one ? QStringLiteral("jego treść różni się już od pliku źródłowego")
                 : QStringLiteral("każdy z nich różni się już treścią od swojego pliku źródłowego");
    case Kind::kSourceChanged:
      return one ? QStringLiteral("jego plik źródłowy zmienił się lub zniknął")
                 : QStringLiteral("plik źródłowy każdego z nich zmienił się lub zniknął");
    case Kind::kNotCompared:
      return one ? QStringLiteral("wyszukiwanie nie uznało go za kopię pliku źródłowego")
                 : QStringLiteral(
                       "wyszukiwanie nie uznało żadnego z nich za kopię jego pliku źródłowego");
    case Kind::kHeld:
      return one ? QStringLiteral("inny program ma go otwartego do zapisu lub zablokowanego")
                 : QStringLiteral("inne programy mają je otwarte do zapisu lub zablokowane");
    case Kind::kLinkToSource:
      return one ? QStringLiteral(
                       "jest dowiązaniem symbolicznym do porównanego pliku źródłowego, który "
                       "pozostaje")
                 : QStringLiteral(
                       "każdy z nich jest dowiązaniem symbolicznym do swojego porównanego pliku "
                       "źródłowego, który pozostaje");
    case Kind::kRefused:
      // The wording fits one file or many, so `one` is not consulted. This is the only case that
      // reads `reason`, which is why Add keeps the reason for this kind alone.
      return QStringLiteral("system odmówił usunięcia (%1)").arg(SystemText(reason));
    case Kind::kErased:
    case Kind::kAlreadyGone:
      break;
  }
  return {};
}

// The heading over the files that stayed under the names the program gave them: when the only
// file kept is one of them, when one of several is, and when %1 of several are.
struct LeftUnderOurNames {
  const char* only;
  const char* one_of_them;
  // Heading fills in a number only here, so this text must carry %1 and the other two must not.
  const char* some_of_them;
};
constexpr LeftUnderOurNames kNameTaken{
    "Jego nazwę zajął w tym czasie inny plik, więc pozostał pod nazwą nadaną przez program:",
    "Nazwę jednego z nich zajął w tym czasie inny plik, więc pozostał on pod nazwą nadaną przez "
    "program:",
    "Nazwy %1 z nich zajęły w tym czasie inne pliki, więc pozostały one pod nazwami nadanymi przez "
    "program:"};
constexpr LeftUnderOurNames kNotMovedBack{
    "Nie udało się przywrócić jego nazwy, więc pozostał pod nazwą nadaną przez program:",
    "Nazwy jednego z nich nie udało się przywrócić, więc pozostał on pod nazwą nadaną przez "
    "program:",
    "Nazw %1 z nich nie udało się przywrócić, więc pozostały one pod nazwami nadanymi przez "
    "program:"};

// `kept` counts the files that stayed for whatever reason, `left` those listed under this heading.
// The test on `kept` must come first, since one kept file also means `left` is 1. With 5 kept, a
// list of 1 gets one_of_them and a list of 3 gets some_of_them with 3 filled in.
QString Heading(const LeftUnderOurNames& texts, int kept, std::size_t left) {
  if (kept == 1) return QString::fromUtf8(texts.only);
  if (left == 1) return QString::fromUtf8(texts.one_of_them);
  return QString::fromUtf8(texts.some_of_them).arg(left);
}

}  // namespace

// An outcome that counts raises count_ and one entry of by_reason_ by one, and adds its path to at
// most one of the two lists. The entries therefore sum to count_, and neither list can outgrow it,
// which Heading relies on.
void KeptFiles::Add(const EraseOutcome& outcome) {
  if (!outcome.Kept()) return;
  ++count_;
  // The reason is blanked for the other kinds so that they share one key. Otherwise two kChanged
  // files with different reasons would give two lines with the same text instead of one line
  // counting 2. Refusals with different reasons do stay apart.
  ++by_reason_[{outcome.kind, outcome.kind == Kind::kRefused ? outcome.reason : SystemReason()}];
  if (outcome.kept_as.empty()) return;
  if (outcome.move_back.fault == NameFault::kNameTaken) {
    kept_aside_.push_back(outcome.kept_as);
  } else {
    // The system's reason is kept beside the path because Message prints it after the name. For a
    // taken name the heading already says why.
    not_moved_back_.emplace_back(outcome.kept_as, outcome.move_back.reason);
  }
}

QString KeptFiles::Message() const {
  if (count_ == 0) return {};
  QStringList lines;
  // After the negated verb the noun is plików for every number above one, so Files is not used
  // here: the heading says "2 plików" where a reason line says "2 pliki".
  lines << (count_ == 1
                ? QStringLiteral("Nie usunięto 1 pliku, pozostał na dysku:")
                : QStringLiteral("Nie usunięto %1 plików, pozostały na dysku:").arg(count_));
  // Lines follow the map's key order, by kind and then by reason, not the order in which files
  // were added.
  for (const auto& [reason, count] : by_reason_) {
    // Singular or plural wording follows this line's own count, not the total.
    lines << QStringLiteral("• %1: %2")
                 .arg(Files(count), ReasonText(reason.first, reason.second, count == 1));
  }
  if (!kept_aside_.empty()) {
    lines << QString();
    lines << Heading(kNameTaken, count_, kept_aside_.size());
    for (const std::string& path : kept_aside_) lines << DisplayName(path);
  }
  if (!not_moved_back_.empty()) {
    lines << QString();
    lines << Heading(kNotMovedBack, count_, not_moved_back_.size());
    for (const auto& [path, reason] : not_moved_back_) {
      // Both values go into one arg call, which replaces the markers in a single pass. With
      // chained calls, a path containing "%2" would have the reason put inside it.
      lines << QStringLiteral("%1 (%2)").arg(DisplayName(path), SystemText(reason));
    }
  }
  return lines.join('\n');
}

QString LeftHiddenMessage(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  QStringList lines;
  // The plural goes through Files, as its noun changes with the number here: 3 paths give "3
  // pliki", 5 give "5 plików".
  lines << (paths.size() == 1
                ? QStringLiteral(
                      "Przerwane usuwanie zostawiło plik pod nazwą nadaną przez program i nie "
                      "udało się przywrócić jego nazwy (jest zajęta lub system odmówił), więc "
                      "pozostał tutaj:")
                : QStringLiteral(
                      "Przerwane usuwanie zostawiło %1 pod nazwami nadanymi przez program i nie "
                      "udało się przywrócić ich nazw (są zajęte lub system odmówił), więc "
                      "pozostały tutaj:")
                      .arg(Files(static_cast<int>(paths.size()))));
  for (const std::string& path : paths) lines << DisplayName(path);
  return lines.join('\n');
}

}  // namespace klonyx
