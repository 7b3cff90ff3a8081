// SPDX-License-Identifier: MIT
// Every picture the window asks the resources for loads, draws something, and keeps a
// transparent background.
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QTest>

namespace {

// Pixels of `image` that are mostly opaque, and pixels that are fully transparent.
std::pair<int, int> OpaqueAndTransparentPixels(const QImage& image) {
  int opaque = 0;
  int transparent = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = qAlpha(image.pixel(x, y));
      // Faint pixels, with alpha from 1 to 127, count as neither, so the two counts may add up to
      // less than the whole picture.
      if (alpha >= 128) ++opaque;
      if (alpha == 0) ++transparent;
    }
  }
  return {opaque, transparent};
}

}  // namespace

class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryIcon_LoadsAndDrawsAt16Pixels_data() {
    QTest::addColumn<QString>("path");
    for (const char* name :
         {"klonyx.svg", "klonyx-16.png", "klonyx-32.png", "klonyx-48.png", "folder.svg",
          "search.svg", "info.svg", "set-source.svg", "open.svg", "delete.svg"}) {
      // The file name doubles as the row's name, so a failure tells which picture it was.
      QTest::newRow(name) << QStringLiteral(":/icons/") + QString::fromLatin1(name);
    }
  }

  void EveryIcon_LoadsAndDrawsAt16Pixels() {
    QFETCH(QString, path);
    QImageReader reader(path);
    // The reader is asked first because it can say why a picture fails to load.
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(QSize(16, 16));
    QVERIFY(!pixmap.isNull());
    // QIcon may return a pixmap smaller than asked for, so the size is checked as well.
    QCOMPARE(pixmap.size(), QSize(16, 16));
    QVERIFY(!QPixmap(path).isNull());

    const auto [opaque, transparent] = OpaqueAndTransparentPixels(pixmap.toImage());
    // Of 256 pixels, 40 must be mostly opaque, which an empty picture fails, and 8 fully clear,
    // which a filled background fails.
    QVERIFY2(opaque >= 40, qPrintable(QStringLiteral("only %1 opaque pixels").arg(opaque)));
    QVERIFY2(transparent >= 8, qPrintable(QStringLiteral("only %1 clear pixels").arg(transparent)));
  }

  void ApplicationIconPngs_HaveTheirNamedSize_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("16") << QStringLiteral(":/icons/klonyx-16.png") << 16;
    QTest::newRow("32") << QStringLiteral(":/icons/klonyx-32.png") << 32;
    QTest::newRow("48") << QStringLiteral(":/icons/klonyx-48.png") << 48;
  }

  void ApplicationIconPngs_HaveTheirNamedSize() {
    QFETCH(QString, path);
    QFETCH(int, size);
    const QImage image(path);
    // A picture that fails to load has size 0 by 0, so it fails here too.
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
  }
};

// The pixmaps above need the application object this creates before it runs the tests.
QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
