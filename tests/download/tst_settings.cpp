#include "download/downloadsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const char *const absent = "<absent>";
}

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void readsUrlsAndDebugRule_data()
    {
        QTest::addColumn<QString>("file"); // the file's text, or <absent> for no file
        QTest::addColumn<QString>("setupUrl");
        QTest::addColumn<QString>("checksumUrl");
        QTest::addColumn<bool>("silenced");

        const QString setup = defaultSetupUrl();
        const QString checksum = defaultChecksumUrl();
        QTest::newRow("no file: defaults, diagnostics kept") << absent << setup << checksum << false;
        QTest::newRow("no keys: defaults, silenced") << "[General]\n" << setup << checksum << true;
        QTest::newRow("only DownloadUrl")
            << "DownloadUrl=http://mirror.test:8080/a/setup.exe\n"
            << "http://mirror.test:8080/a/setup.exe" << checksum << true;
        QTest::newRow("empty DownloadUrl gives the default")
            << "[General]\nDownloadUrl=\nDownloadUrlMd5=http://h.test/x.md5\nDebug=1\n"
            << setup << "http://h.test/x.md5" << false;
        QTest::newRow("Debug 0 silences") << "Debug=0\n" << setup << checksum << true;
        QTest::newRow("Debug 2 silences") << "Debug=2\n" << setup << checksum << true;
        QTest::newRow("Debug true silences") << "Debug=true\n" << setup << checksum << true;
        QTest::newRow("Debug 1 keeps") << "Debug=1\n" << setup << checksum << false;
        QTest::newRow("user and password kept in the URL")
            << "DownloadUrl=http://ann:secret@h.test/s.exe\nDebug=1\n"
            << "http://ann:secret@h.test/s.exe" << checksum << false;
    }

    void readsUrlsAndDebugRule()
    {
        QFETCH(QString, file);
        QFETCH(QString, setupUrl);
        QFETCH(QString, checksumUrl);
        QFETCH(bool, silenced);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("custom.cfg"));
        if (file != QLatin1String(absent)) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.toUtf8());
        }
        const DownloadSettings settings = readDownloadSettings(path);
        QCOMPARE(settings.downloadUrl, QUrl(setupUrl));
        QCOMPARE(settings.md5Url, QUrl(checksumUrl));
        QCOMPARE(settings.silenceDiagnostics, silenced);
    }

    void defaultUrlsAreSeparatePathsOnOneServer()
    {
        const QUrl setup(defaultSetupUrl());
        const QUrl checksum(defaultChecksumUrl());
        QCOMPARE(setup.scheme(), QStringLiteral("http"));
        QCOMPARE(setup.path(), QStringLiteral("/vantoriconnect/PC/QuibWorldLatest.exe"));
        QCOMPARE(checksum.path(), QStringLiteral("/vantoriconnect/PC/QuibWorldLatest.exe.md5"));
        QCOMPARE(setup.host(), checksum.host());
        QVERIFY(!setup.host().isEmpty());
        QCOMPARE(setup.port(), -1);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
